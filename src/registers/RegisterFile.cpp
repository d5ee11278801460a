// SPDX-License-Identifier: GPL-3.0-or-later
#include "registers/RegisterFile.h"

#include "files/FileNames.h"
#include "files/SaveFile.h"
#include "link/FieldNumber.h"

#include <QFile>

namespace orvik {

namespace {

// The digits of a text that holds a byte in hexadecimal: the blanks around
// them and leading zeros dropped, one digit kept at least.
QString significantDigits(const QString& text) {
    const QString digits = text.trimmed();
    qsizetype zeros = 0;
    while (zeros + 1 < digits.size() && digits[zeros] == QLatin1Char('0'))
        ++zeros;
    return digits.mid(zeros);
}

// A byte of a file as a message shows it: "G", or 0x0a when not printable.
QString shownByte(char c) {
    const auto b = std::uint8_t(c);
    if (b >= 0x21 && b < 0x7f)
        return QStringLiteral("\"%1\"").arg(QLatin1Char(c));
    return QStringLiteral("0x%1").arg(b, 2, 16, QLatin1Char('0'));
}

// Why a path names no file that can be loaded, or nothing when it does.
QString loadProblem(const QString& path) {
    const FileKind kind = fileKind(path);
    if (!kind.exists)
        return QStringLiteral("no such file");
    if (kind.isDirectory)
        return QStringLiteral("it is a directory");
    // A pipe or a device could block the reader or never end.
    if (!kind.isFile)
        return QStringLiteral("it is not a plain file");
    return {};
}

} // namespace

Checked<QByteArray> registerFileContent(const RegisterTexts& texts) {
    const Checked<RegisterValues> values =
        registerValues(texts, QStringLiteral("Nothing was saved."));
    if (!values)
        return {std::nullopt, values.problem};
    QByteArray content;
    content.reserve(RegisterFileSize);
    for (const QString& text : texts) {
        const QString digits = significantDigits(text);
        if (digits.size() == 1)
            content.append('0');
        content.append(digits.toLatin1());
    }
    return {content, {}};
}

Checked<RegisterTexts> registerTextsFromFile(const QByteArray& content) {
    if (content.size() < RegisterFileSize)
        return {std::nullopt,
                QStringLiteral("it holds %1 bytes, and a register file holds %2 hexadecimal "
                               "digits")
                    .arg(content.size())
                    .arg(RegisterFileSize)};
    for (int offset = 0; offset < RegisterFileSize; ++offset) {
        const char c = content[offset];
        if (hexDigitValue(char16_t(static_cast<unsigned char>(c))) < 0)
            return {std::nullopt,
                    QStringLiteral("the byte at offset %1 (%2) is not a hexadecimal digit")
                        .arg(offset)
                        .arg(shownByte(c))};
    }
    RegisterTexts texts;
    for (int index = 0; index < RegisterCount; ++index) {
        const char first = content[2 * index];
        const char second = content[2 * index + 1];
        texts[index] = first == '0' ? QString(QLatin1Char(second))
                                    : QString(QLatin1Char(first)) + QLatin1Char(second);
    }
    return {texts, {}};
}

Checked<RegisterTexts> loadRegisterFile(const QString& path) {
    if (const QString problem = loadProblem(path); !problem.isEmpty())
        return {std::nullopt, problem};
    QFile file;
    if (const QString problem = openFile(file, path, QIODevice::ReadOnly); !problem.isEmpty())
        return {std::nullopt, problem};
    const QByteArray content = file.read(RegisterFileSize);
    if (file.error() != QFileDevice::NoError)
        return {std::nullopt, file.errorString()};
    return registerTextsFromFile(content);
}

QString saveRegisterFile(const QString& path, const QByteArray& content) {
    return saveFileAtomically(path, content);
}

} // namespace orvik
