// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/Colours.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRgb>
#include <array>
#include <cstddef>
#include <vector>

namespace orvik::conversion {

// The eye at a normal viewing distance does not see single dithered dots: a
// Gaussian of sigma 1.2 pixels (radius 4, edges mirrored) over each
// component's 0-255 values stands for it.
constexpr int BlurRadius = 4;
constexpr double BlurSigma = 1.2;

// The blur's weights, from -BlurRadius to BlurRadius, adding up to 1.
std::array<double, 2 * BlurRadius + 1> blurKernel();

// Each index from -BlurRadius to n - 1 + BlurRadius mirrored into 0 .. n - 1
// (-1 -> 0, n -> n - 1), at its index plus BlurRadius.
std::vector<std::size_t> mirroredIndexes(int n);

// A picture as the eye sees it at a normal distance: each component of its
// sRGB values blurred, then in CIELAB; a pixel at a time, rows from the top.
using SeenPicture = std::vector<Lab>;
SeenPicture seen(const QImage& opaque);
// A picture in the panel's values (one byte a pixel) shown in its colours.
SeenPicture seen(const QByteArray& values, const QList<QRgb>& colours, int width, int height);

// The mean CIELAB difference (Delta E 1976) of two seen pictures of one size.
double meanDifference(const SeenPicture& a, const SeenPicture& b);

} // namespace orvik::conversion
