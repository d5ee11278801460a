// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/FieldNumber.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace orvik {

namespace {

bool isSkipped(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n';
}

// The text without the characters that are skipped wherever they stand.
std::u16string significant(QStringView text) {
    std::u16string out;
    out.reserve(std::size_t(text.size()));
    for (QChar c : text)
        if (!isSkipped(c))
            out.push_back(c.unicode());
    return out;
}

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// The hexadecimal digits from `i` on; `end` is where the reading stopped.
double readHex(const std::u16string& s, std::size_t i, std::size_t& end) {
    double value = 0;
    for (; i < s.size(); ++i) {
        const int d = hexDigitValue(s[i]);
        if (d < 0)
            break;
        value = value * 16 + d;
    }
    end = i;
    return value;
}

// The power of ten of the first significant digit of a decimal number
// written as [-]digits[.digits][e[+-]digits] (1234.5 gives 3, 0.012 gives
// -2, 5e-7 gives -7), saturated far beyond what a double can hold. Only its
// sign matters to the caller: a number that does not fit a double overflows
// when it is at least 0 and underflows otherwise.
long long decimalMagnitude(const std::string& number) {
    constexpr long long limit = 1'000'000'000;
    std::size_t i = number.front() == '-' ? 1 : 0;
    long long magnitude = 0;
    bool found = false;
    long long integerDigits = 0;
    for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
        if (!found && number[i] != '0') {
            found = true;
            integerDigits = 0;
        }
        if (found)
            ++integerDigits;
    }
    if (found)
        magnitude = std::min(integerDigits, limit) - 1;
    if (i < number.size() && number[i] == '.') {
        long long position = 0;
        for (++i; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
            ++position;
            if (!found && number[i] != '0') {
                found = true;
                magnitude = -std::min(position, limit);
            }
        }
    }
    if (i < number.size() && number[i] == 'e') {
        ++i;
        const bool negativeExponent = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '-' || number[i] == '+'))
            ++i;
        long long exponent = 0;
        for (; i < number.size(); ++i)
            exponent = std::min(exponent * 10 + (number[i] - '0'), limit);
        magnitude += negativeExponent ? -exponent : exponent;
    }
    return magnitude;
}

// The decimal number at the start; `end` is where the reading stopped, 0
// when there is no number.
double readDecimal(const std::u16string& s, std::size_t& end) {
    end = 0;
    std::string number; // plain ASCII, parsed without any locale
    std::size_t i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        if (s[i] == u'-')
            number += '-';
        ++i;
    }
    bool mantissaDigits = false;
    for (; i < s.size() && isDigit(s[i]); ++i, mantissaDigits = true)
        number += char(s[i]);
    if (i < s.size() && s[i] == u'.') {
        number += '.';
        for (++i; i < s.size() && isDigit(s[i]); ++i, mantissaDigits = true)
            number += char(s[i]);
    }
    if (!mantissaDigits)
        return 0;
    // An exponent counts only when at least one digit follows its letter.
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < s.size() && (s[j] == u'+' || s[j] == u'-'))
            exponent += char(s[j++]);
        if (j < s.size() && isDigit(s[j])) {
            for (; j < s.size() && isDigit(s[j]); ++j)
                exponent += char(s[j]);
            number += exponent;
            i = j;
        }
    }
    end = i;
    double value = 0;
    const auto [parsed, error] =
        std::from_chars(number.data(), number.data() + number.size(), value);
    (void)parsed;
    if (error == std::errc::result_out_of_range) {
        // Far too large or far too small for a double: keep the sign, as a
        // reader would, and tell which from the number's magnitude.
        const bool negative = number.front() == '-';
        if (decimalMagnitude(number) < 0)
            return negative ? -0.0 : 0.0;
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    return value;
}

} // namespace

FieldReading readField(QStringView text) {
    const std::u16string s = significant(text);
    if (s.empty())
        return {0, true};
    std::size_t end = 0;
    double value = 0;
    if (s.size() >= 2 && s[0] == u'&' && (s[1] == u'H' || s[1] == u'h')) {
        value = readHex(s, 2, end);
        // "&H" without a digit is no number.
        return {value, end == s.size() && end > 2};
    }
    // "0x" counts only before a digit: "0x" alone, or "0xg", is the 0 that
    // stops at the x.
    if (s.size() >= 3 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X') &&
        hexDigitValue(s[2]) >= 0) {
        value = readHex(s, 2, end);
        return {value, end == s.size()};
    }
    value = readDecimal(s, end);
    return {value, end == s.size()};
}

double fieldNumber(QStringView text) {
    return readField(text).value;
}

double roundHalfEven(double value) {
    // The default floating-point rounding mode rounds halves to even.
    return std::nearbyint(value);
}

std::optional<std::int64_t> wholeInRange(double value, std::int64_t low, std::int64_t high) {
    const double whole = roundHalfEven(value);
    if (!(whole >= double(low) && whole <= double(high)))
        return std::nullopt;
    return std::int64_t(whole);
}

int hexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace orvik
