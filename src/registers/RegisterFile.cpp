#include "registers/RegisterFile.h"

#include "link/FieldNumber.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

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
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("no such file");
    if (info.isDir())
        return QStringLiteral("it is a directory");
    // A pipe or a device could block the reader or never end.
    if (!info.isFile())
        return QStringLiteral("it is not a plain file");
    return {};
}

QString systemReason(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// A link that the system itself would not follow for this user: it lies in
// a folder that everyone may write and whose sticky bit keeps each user's
// entries their own (/tmp), and neither this user nor the folder's owner
// made it. Anyone can plant such a link to make a save land elsewhere.
bool isPlantedLink(const struct stat& link, const QByteArray& folderName) {
    struct stat folder {};
    if (::stat(folderName.constData(), &folder) != 0)
        return false;
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return shared && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid;
}

QByteArray folderOf(const QByteArray& name) {
    const qsizetype slash = name.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : name.left(slash);
}

// Links a save follows before it gives up, as many as the system follows.
constexpr int MaxLinksFollowed = 40;

// The file a save to `path` replaces: the path itself, or the end of the
// chain of symbolic links it starts, so that a link stays a link and its
// target gets the content. Only a plain file is replaced, or a missing one
// made: renaming the new file over a pipe or a device would put a plain file
// in its place. Empty, with the reason in `problem`, otherwise.
QString saveTarget(const QString& path, QString& problem) {
    QByteArray current = QFile::encodeName(path);
    for (int links = 0; links <= MaxLinksFollowed; ++links) {
        struct stat st {};
        const bool missing = ::lstat(current.constData(), &st) != 0;
        if (missing && errno != ENOENT) {
            problem = systemReason(errno);
            return {};
        }
        if (!missing && S_ISDIR(st.st_mode)) {
            problem = QStringLiteral("it is a directory");
            return {};
        }
        if (!missing && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            problem = QStringLiteral("it is not a plain file");
            return {};
        }
        if (missing || S_ISREG(st.st_mode)) {
            // A plain file, or none yet. Its name came from the user's or
            // from a link; one that has no text cannot be written by name.
            const QString name = QFile::decodeName(current);
            if (QFile::encodeName(name) == current)
                return name;
            problem = QStringLiteral("it leads to a file whose name is not in the system's "
                                     "encoding of file names");
            return {};
        }
        const QByteArray folder = folderOf(current);
        if (isPlantedLink(st, folder)) {
            problem = QStringLiteral("it is a symbolic link that another user made in a folder "
                                     "shared by all, which the system does not follow");
            return {};
        }
        QByteArray target(qsizetype(st.st_size) + 1, '\0');
        const ssize_t length = ::readlink(current.constData(), target.data(), target.size());
        if (length < 0 || length >= target.size()) {
            problem = systemReason(length < 0 ? errno : EAGAIN);
            return {};
        }
        target.truncate(length);
        current = target.startsWith('/') ? target : folder + '/' + target;
    }
    problem = systemReason(ELOOP);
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
    QFile file(path);
    QByteArray content;
    if (file.open(QIODevice::ReadOnly))
        content = file.read(RegisterFileSize);
    if (file.error() != QFileDevice::NoError)
        return {std::nullopt, file.errorString()};
    return registerTextsFromFile(content);
}

QString saveRegisterFile(const QString& path, const QByteArray& content) {
    // Unbuffered, so that a write cut short (a full disk, a file size limit)
    // shows in the count written and is never committed.
    QString problem;
    const QString target = saveTarget(path, problem);
    if (target.isEmpty())
        return problem;
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    if (const qint64 written = file.write(content); written != content.size())
        return written < 0 ? file.errorString()
                           : QStringLiteral("only %1 of its %2 bytes could be written")
                                 .arg(written)
                                 .arg(content.size());
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace orvik
