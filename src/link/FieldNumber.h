// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>
#include <cstdint>
#include <optional>

namespace orvik {

// The number that a text field stands for. Blanks, tabs and line feeds are
// skipped wherever they stand; "&H", or "0x" followed by a hexadecimal digit,
// starts a hexadecimal number; otherwise a decimal number (sign, digits, a
// full stop whatever the locale, digits, exponent) is read up to the first
// character that cannot continue it. A text without a number reads as 0.
double fieldNumber(QStringView text);

// A field's text as it is read: its number, and whether the whole text went
// into it. A text that is blanks alone, or empty, stands for no number at
// all and counts as whole; one whose reading stopped early ("9,600" read as
// 9, "abc" as 0) does not.
struct FieldReading {
    double value = 0;
    bool whole = true;
};
FieldReading readField(QStringView text);

// The value of a hexadecimal digit of either case, -1 for any other
// character.
int hexDigitValue(char16_t c);

// Rounds to the nearest whole number, a half going to the even neighbour.
double roundHalfEven(double value);

// The field number rounded, when it lies within [low, high]; otherwise none
// (this includes numbers too large to hold).
std::optional<std::int64_t> wholeInRange(double value, std::int64_t low, std::int64_t high);

} // namespace orvik
