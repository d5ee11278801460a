#include "link/FieldNumber.h"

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

int hexDigit(char16_t c) {
    if (isDigit(c))
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

double readHex(const std::u16string& s, std::size_t i) {
    double value = 0;
    for (; i < s.size(); ++i) {
        const int d = hexDigit(s[i]);
        if (d < 0)
            break;
        value = value * 16 + d;
    }
    return value;
}

double readDecimal(const std::u16string& s) {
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
        }
    }
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    if (error == std::errc::result_out_of_range) {
        // Far too large or far too small: keep the sign, as a reader would.
        const bool negative = number.front() == '-';
        const bool tiny = number.find("e-") != std::string::npos;
        return tiny ? 0.0 : (negative ? -HUGE_VAL : HUGE_VAL);
    }
    return value;
}

} // namespace

double fieldNumber(QStringView text) {
    const std::u16string s = significant(text);
    if (s.size() >= 2 && s[0] == u'&' && (s[1] == u'H' || s[1] == u'h'))
        return readHex(s, 2);
    return readDecimal(s);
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

} // namespace orvik
