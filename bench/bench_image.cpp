// SPDX-License-Identifier: GPL-3.0-or-later
// How fast a picture is prepared for the module: the run-length encoding of
// a whole image and the flattening into sending order.
#include "image/Bitmap.h"
#include "image/RunLength.h"

#include <QElapsedTimer>
#include <cstdio>

using namespace orvik;

namespace {

// A 640 x 480 picture at 8 bits: flat bands (long runs) beside noise (no
// runs at all), the two extremes an encoder meets.
BitmapInfo picture() {
    BitmapInfo b;
    b.width = 640;
    b.height = 480;
    b.bitsPerPixel = 8;
    b.rowBytes = 640;
    b.stride = 640;
    b.pixels.resize(640 * 480);
    unsigned noise = 12345;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            noise = noise * 1103515245u + 12345u;
            b.pixels[y * 640 + x] = char(x < 320 ? y / 16 : int(noise >> 24));
        }
    return b;
}

} // namespace

int main() {
    const BitmapInfo b = picture();
    const int rounds = 20;
    QElapsedTimer clock;
    clock.start();
    qsizetype length = 0;
    for (int i = 0; i < rounds; ++i)
        length = compressImage(b)->length;
    const double ms = double(clock.nsecsElapsed()) / 1e6 / rounds;
    std::printf("compressImage 640x480x8 (%lld bytes -> %lld): %.2f ms, %.0f MB/s\n",
                static_cast<long long>(b.pixels.size()), static_cast<long long>(length), ms,
                double(b.pixels.size()) / ms / 1e3);
    clock.restart();
    for (int i = 0; i < rounds; ++i)
        length = sendingOrder(b).size();
    std::printf("sendingOrder: %.2f ms\n", double(clock.nsecsElapsed()) / 1e6 / rounds);
    return 0;
}
