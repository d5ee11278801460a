// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/Conversion.h"

#include <QImage>

namespace orvik::test {

// How close a converted picture is to its original, as users see it
// (orvik::differenceAsSeen).
inline double meanDeltaE(const QImage& original, const QImage& converted, bool blur = true) {
    return differenceAsSeen(original, converted, blur);
}

// A smooth two-dimensional gradient: red across, green down, blue the other
// way along the diagonal.
QImage smoothGradient(int width, int height);

} // namespace orvik::test
