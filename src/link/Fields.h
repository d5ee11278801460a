// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "files/Checked.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace orvik {

inline constexpr std::uint32_t MaxAddress24 = 0xFFFFFF;

// The device address field as one byte.
Checked<std::uint8_t> deviceAddressField(QStringView text);
// An EEPROM or display address field as a 24-bit address; `what` names the
// field in the message ("EEPROM address", "display address").
Checked<std::uint32_t> address24Field(QStringView text, const QString& what);
// A block width or height field X as the 16-bit value X - 1 that goes on the
// wire (computed on the decimal value, then rounded); `what` names the field.
Checked<std::uint16_t> blockExtentField(QStringView text, const QString& what);
// The text as codes of the module's single-byte character set (Windows-1252,
// which the module's font was drawn for), one byte a character. A character
// without a code gives a message naming it and its position (from 1).
Checked<QByteArray> textCodes(QStringView text);

// The Windows-1252 code of a character, when it has one.
std::optional<std::uint8_t> cp1252Code(char32_t c);

} // namespace orvik
