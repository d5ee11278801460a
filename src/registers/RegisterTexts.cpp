// SPDX-License-Identifier: GPL-3.0-or-later
#include "registers/RegisterTexts.h"

#include "link/FieldNumber.h"

#include <algorithm>
#include <climits>

namespace orvik {

namespace {

// Space and tab only. Any other white space, such as a line feed, makes strictHexValue refuse the
// text and lenientHexValue stop there.
bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

// Adds a digit to a value, saturating at INT_MAX.
int push(int value, int digit) {
    // Tested before multiplying, as signed overflow is undefined. Once at INT_MAX the value stays
    // there, whatever digits follow.
    if (value > (INT_MAX - digit) / 16)
        return INT_MAX;
    return value * 16 + digit;
}

} // namespace

QString hexText(int value) {
    return QString::number(value, 16).toUpper();
}

std::optional<int> strictHexValue(QStringView text, int max) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    if (begin == end)
        return std::nullopt;
    int value = 0;
    for (qsizetype i = begin; i < end; ++i) {
        const int digit = hexDigitValue(text[i].unicode());
        if (digit < 0)
            return std::nullopt;
        value = push(value, digit);
        // Checked at each digit, on the value and not the length: "100" fails at 256, while "000A"
        // passes as 10.
        if (value > max)
            return std::nullopt;
    }
    return value;
}

int lenientHexValue(QStringView text) {
    int value = 0;
    for (const QChar c : text) {
        // Blanks between digits are passed over too: "1 2" reads as 0x12, 18, where strictHexValue
        // refuses it.
        if (isBlank(c))
            continue;
        const int digit = hexDigitValue(c.unicode());
        if (digit < 0)
            break;
        value = push(value, digit);
    }
    return value;
}

int colourComponent(QStringView text) {
    // The cap keeps the result within what QColor takes: "1FF" is 511 and gives 255.
    return std::min(lenientHexValue(text), 255);
}

} // namespace orvik
