// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Helpers the emulator's tests share: frames as the host writes them, and
// exchanges written the way the protocol's byte tables show them, e.g.
//   "02 00 11 03 00[14] 41[14] 03 03[06]"
// (bytes written, in hex, each reply in brackets after the byte it answers).

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace simtest {

using Bytes = std::vector<std::uint8_t>;

// STX, address, then the command and parameters with every 3 followed by an
// extra 0, then ETX ETX.
inline Bytes frame(int address, int command, const Bytes& params = {}) {
    Bytes out{2, static_cast<std::uint8_t>(address)};
    auto put = [&](std::uint8_t b) {
        out.push_back(b);
        if (b == 3)
            out.push_back(0);
    };
    put(static_cast<std::uint8_t>(command));
    for (std::uint8_t b : params)
        put(b);
    out.push_back(3);
    out.push_back(3);
    return out;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes address24(std::uint32_t a) {
    return {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(a >> 8),
            static_cast<std::uint8_t>(a >> 16)};
}

inline Bytes blockSize(int width, int height) {
    return {static_cast<std::uint8_t>((width - 1) & 0xFF),
            static_cast<std::uint8_t>((width - 1) >> 8),
            static_cast<std::uint8_t>((height - 1) & 0xFF),
            static_cast<std::uint8_t>((height - 1) >> 8)};
}

inline QString hex(std::uint8_t b) {
    return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
}

// Parses "02 00 11 03 00[14] 41[14]" into the bytes written and, for each,
// the replies expected after it.
struct Exchange {
    Bytes written;
    std::vector<Bytes> repliesAfter;
};

inline Exchange parseExchange(const QString& text) {
    Exchange e;
    for (const QString& token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = token.split(QLatin1Char('['));
        e.written.push_back(static_cast<std::uint8_t>(parts[0].toUInt(nullptr, 16)));
        Bytes replies;
        for (qsizetype i = 1; i < parts.size(); ++i)
            replies.push_back(static_cast<std::uint8_t>(
                QString(parts[i]).remove(QLatin1Char(']')).toUInt(nullptr, 16)));
        e.repliesAfter.push_back(replies);
    }
    return e;
}

// The exchange a trace shows: its rx and tx lines in that notation, noise
// bytes marked with a '~' before them.
inline QString exchangeOfTrace(const QList<QJsonObject>& trace) {
    QString out;
    for (const QJsonObject& line : trace) {
        const QString t = line.value(QStringLiteral("t")).toString();
        const auto b = static_cast<std::uint8_t>(line.value(QStringLiteral("b")).toInt());
        if (t == QStringLiteral("rx") || t == QStringLiteral("noise"))
            out += (out.isEmpty() ? QString() : QStringLiteral(" ")) +
                   (t == QStringLiteral("noise") ? QStringLiteral("~") : QString()) + hex(b);
        else if (t == QStringLiteral("tx"))
            out += QLatin1Char('[') + hex(b) + QLatin1Char(']');
    }
    return out;
}

inline QList<QJsonObject> linesOfType(const QList<QJsonObject>& trace, const QString& type) {
    QList<QJsonObject> out;
    for (const QJsonObject& line : trace)
        if (line.value(QStringLiteral("t")).toString() == type)
            out.append(line);
    return out;
}

} // namespace simtest

namespace simtest {

// The bytes in the exchange notation, without replies.
inline QString bytesText(const Bytes& bytes) {
    QStringList parts;
    for (std::uint8_t b : bytes)
        parts << hex(b);
    return parts.join(QLatin1Char(' '));
}

// A download as the utility sends it: the leading reset, the EEPROM address
// frame, then one data frame with a DC4 awaited after every data byte.
inline QString downloadExchange(std::uint32_t address, const Bytes& data) {
    QString s = QStringLiteral("03 03 ") + bytesText(frame(0, 19, address24(address))) +
                QStringLiteral("[06] 02 00 11");
    for (std::uint8_t b : data)
        s += QLatin1Char(' ') + hex(b) + (b == 3 ? QStringLiteral(" 00") : QString()) +
             QStringLiteral("[14]");
    return s + QStringLiteral(" 03 03[06]");
}

inline const QString kProbe = QStringLiteral("03 03 02 00 12 00 00 00 03 03[06]");

} // namespace simtest
