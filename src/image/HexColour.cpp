// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/HexColour.h"

#include <algorithm>

namespace orvik {

// Converts between six hex digits and an opaque QRgb; the digit check comes first because toUInt
// in base 16 would also take a 0x prefix, as in "0x12AB".
std::optional<QRgb> colourFromHex(QStringView text) {
    const auto isHexDigit = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    if (text.size() != 6 || !std::all_of(text.begin(), text.end(), isHexDigit))
        return std::nullopt;
    return 0xFF000000u | text.toUInt(nullptr, 16);
}

QString hexOfColour(QRgb colour) {
    return QStringLiteral("%1").arg(colour & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

} // namespace orvik
