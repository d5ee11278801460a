// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/Fields.h"

#include "link/FieldNumber.h"

#include <QList>
#include <array>

namespace orvik {

// Turns the text of input fields into values for the module, or into no value and a message. The
// three number fields share one path: fieldNumber reads the text, then wholeInRange rounds it and
// checks the range. An empty field reads as 0, so it passes as address 0. Text goes through
// cp1252Code character by character, and the first one without a code ends the conversion with no
// bytes returned.
Checked<std::uint8_t> deviceAddressField(QStringView text) {
    if (const auto v = wholeInRange(fieldNumber(text), 0, 255))
        return {std::uint8_t(*v), {}};
    return {std::nullopt,
            QStringLiteral("The device address must be a whole number from 0 to 255.")};
}

Checked<std::uint32_t> address24Field(QStringView text, const QString& what) {
    if (const auto v = wholeInRange(fieldNumber(text), 0, MaxAddress24))
        return {std::uint32_t(*v), {}};
    return {std::nullopt,
            QStringLiteral("The %1 must be a whole number from 0 to 16777215.").arg(what)};
}

Checked<std::uint16_t> blockExtentField(QStringView text, const QString& what) {
    // The 1 comes off before rounding, so 2.5 becomes 1.5 and gives 2. An empty field becomes -1
    // and is refused.
    if (const auto v = wholeInRange(fieldNumber(text) - 1, 0, 65535))
        return {std::uint16_t(*v), {}};
    return {std::nullopt, QStringLiteral("The %1 must be from 1 to 65536.").arg(what)};
}

std::optional<std::uint8_t> cp1252Code(char32_t c) {
    // Codes 0x80 to 0x9F; 0 marks the five codes that stand for nothing.
    static constexpr std::array<char16_t, 32> high = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return std::uint8_t(c);
    // The index gives the code: U+20AC at index 0 is 0x80, U+0178 at index 31 is 0x9F.
    for (std::size_t i = 0; i < high.size(); ++i)
        if (high[i] != 0 && high[i] == c)
            return std::uint8_t(0x80 + i);
    return std::nullopt;
}

Checked<QByteArray> textCodes(QStringView text) {
    QByteArray codes;
    codes.reserve(text.size());
    qsizetype position = 0;
    // A surrogate pair becomes one char32_t here, so it advances the position by one, not two.
    for (char32_t c : text.toUcs4()) {
        ++position;
        const auto code = cp1252Code(c);
        if (!code) {
            const QString hex = QString::number(quint32(c), 16).toUpper().rightJustified(4, u'0');
            return {std::nullopt,
                    QStringLiteral("The character \"%1\" (U+%2) at position %3 cannot be sent: "
                                   "the module's character set has no code for it.")
                        .arg(QString::fromUcs4(&c, 1), hex)
                        .arg(position)};
        }
        codes.append(char(*code));
    }
    return {codes, {}};
}

} // namespace orvik
