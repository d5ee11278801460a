// SPDX-License-Identifier: GPL-3.0-or-later
// Any text as a field number. The number is never NaN; blanks, tabs and
// line feeds change nothing wherever they stand; a character that cannot
// continue a number changes nothing at the end; rounding gives a whole
// number; and the checked readers keep to their ranges.

#include "FuzzCheck.h"
#include "link/FieldNumber.h"
#include "link/Fields.h"
#include "link/Frame.h"

#include <QString>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

using orvik::fuzz::check;

namespace {

bool same(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether `s` is a decimal number and nothing else: a sign, digits with a
// full stop among or after them (at least one digit), and an exponent with
// at least one digit.
bool isPlainDecimal(const std::string& s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::size_t digits = 0;
    for (; i < s.size() && isDigit(s[i]); ++i)
        ++digits;
    if (i < s.size() && s[i] == '.')
        for (++i; i < s.size() && isDigit(s[i]); ++i)
            ++digits;
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        std::size_t exponentDigits = 0;
        for (; i < s.size() && isDigit(s[i]); ++i)
            ++exponentDigits;
        if (exponentDigits == 0)
            return false;
    }
    return i == s.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvik;
    if (size < 1)
        return 0;
    // The first byte says where a blank goes; the rest is the text, one
    // character a byte, so that every character the reader looks for is near.
    const QString text =
        QString::fromLatin1(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const double value = fieldNumber(text);
    check(!std::isnan(value), "a field number is NaN");

    // A plain decimal number, blanks aside, is the C library's reading of it:
    // too large is infinite, and below the smallest normal double it is 0 or
    // that reading, with its sign either way.
    std::string plain;
    for (const QChar c : text)
        if (c != u' ' && c != u'\t' && c != u'\n')
            plain += char(c.unicode());
    if (isPlainDecimal(plain)) {
        const double expected = std::strtod(plain.c_str(), nullptr);
        check(same(value, expected) || (std::fabs(expected) < DBL_MIN && value == 0 &&
                                        std::signbit(value) == std::signbit(expected)),
              "a decimal number read otherwise than the C library reads it");
    }

    QString spaced = text;
    spaced.insert(data[0] % (text.size() + 1), QLatin1Char(data[0] & 0x80 ? '\t' : ' '));
    check(same(fieldNumber(spaced), value), "a blank changed the number");
    check(same(fieldNumber(text + QLatin1Char('x')), value),
          "a trailing letter changed the number");

    const double whole = roundHalfEven(value);
    check(!std::isfinite(whole) || whole == std::trunc(whole), "rounding gave a fraction");
    check(std::fabs(whole - value) <= 0.5 || !std::isfinite(value), "rounding went too far");
    if (const auto n = wholeInRange(value, -16777216, 16777215))
        check(*n >= -16777216 && *n <= 16777215, "a whole number outside its range");
    if (const auto address = deviceAddress(text))
        check(double(*address) == whole, "a device address is not the rounded number");
    else
        check(!(whole >= 0 && whole <= 255), "a number from 0 to 255 refused as an address");
    if (const auto address = address24Field(text, QStringLiteral("EEPROM address")))
        check(*address <= MaxAddress24 && double(*address) == whole, "a wrong 24-bit address");
    else
        check(!address.problem.isEmpty(), "a 24-bit address refused without a message");
    if (const auto extent = blockExtentField(text, QStringLiteral("block width")))
        check(double(*extent) == roundHalfEven(value - 1), "a wrong block extent");
    else
        check(!extent.problem.isEmpty(), "a block extent refused without a message");
    return 0;
}
