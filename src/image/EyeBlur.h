// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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

// The mean distance of the sRGB values of an opaque picture (RGB32) and of
// its panel values (one byte a pixel) shown in the panel's colours, both
// blurred as the eye blurs them.
double blurredDistance(const QImage& original, const QByteArray& values,
                       const QList<QRgb>& colours);

} // namespace orvik::conversion
