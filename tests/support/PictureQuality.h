// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>

namespace orvik::test {

// How close a converted picture is to its original, as users see it: both
// pictures (the same size, opaque) blurred per channel on their 0-255 values
// by a Gaussian of sigma 1.2 pixels (radius 4, edges mirrored) that stands
// for the eye at a normal distance, unless `blur` is false; then the mean
// over all pixels of the CIELAB (D65) difference, Delta E 1976. Lower is
// closer; 0 for equal pictures, infinity for pictures of different sizes.
// Worked out in double precision apart from the conversion's own colour
// arithmetic, so that it measures the conversion rather than repeats it.
double meanDeltaE(const QImage& original, const QImage& converted, bool blur = true);

// A smooth two-dimensional gradient: red across, green down, blue the other
// way along the diagonal.
QImage smoothGradient(int width, int height);

} // namespace orvik::test
