// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/PictureQuality.h"

namespace orvik::test {

QImage smoothGradient(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           qRgb(255 * x / (width - 1), 255 * y / (height - 1),
                                255 - 255 * (x + y) / (width + height - 2)));
    return image;
}

} // namespace orvik::test
