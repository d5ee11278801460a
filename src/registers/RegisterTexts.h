// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace orvik {

// A register value as the register boxes show it: upper-case hexadecimal
// without leading zeros (0 -> "0", 10 -> "A", 240 -> "F0", 255 -> "FF").
QString hexText(int value);

// The value of a text that is a hexadecimal number as a whole (digits of
// either case, blanks around it allowed) and at most `max`; nothing for any
// other text: empty, "G5", "1 2", "100" for a byte.
std::optional<int> strictHexValue(QStringView text, int max = 255);

// The value of the hexadecimal digits a text begins with, blanks skipped
// anywhere: "F0" -> 240, " a 1" -> 161, "1G" -> 1, "G5" -> 0, "" -> 0. It
// never fails; a value too large for an int reads as the largest int.
int lenientHexValue(QStringView text);

// A colour component read from a register text: its lenient value, at most
// 255.
int colourComponent(QStringView text);

} // namespace orvik
