// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QList>
#include <QRgb>
#include <functional>

namespace orvik::conversion {

// Refines a dithered picture (one panel value a byte, rows from the top) so
// that, blurred as the eye blurs it, it comes closer to the original
// (RGB32, the same size): pixel by pixel, a value is changed to another
// where that lowers the squared difference of the two blurred pictures, each
// component's difference weighted as the eye judges it near the original's
// colour (CIELAB), over a few passes. With `grid332` the values are 3-3-2
// colours and each component moves a level at a time; otherwise any of the
// colours may be chosen. `stop`, when given, is asked before each row: once
// it says so the refinement gives up, leaving the values part refined, and
// returns false.
bool refineAsSeen(const QImage& original, const QList<QRgb>& colours, bool grid332, char* values,
                  const std::function<bool()>& stop = {});

} // namespace orvik::conversion
