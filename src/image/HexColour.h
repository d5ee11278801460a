// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRgb>
#include <QString>
#include <QStringView>
#include <optional>

namespace orvik {

// A colour as it is typed and shown: six hexadecimal digits, RRGGBB, in
// either case. Nothing for any other text, blanks and signs included; the
// colour is opaque.
std::optional<QRgb> colourFromHex(QStringView text);
// "FF8000": the colour's red, green and blue in upper case.
QString hexOfColour(QRgb colour);

} // namespace orvik
