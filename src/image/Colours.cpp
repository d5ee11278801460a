// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/Colours.h"

#include <cmath>
#include <new>

namespace orvik::conversion {

namespace {

float linearOf(float srgb01) {
    return srgb01 <= 0.04045f ? srgb01 / 12.92f : std::pow((srgb01 + 0.055f) / 1.055f, 2.4f);
}

float labF(float t) {
    constexpr float e = 216.0f / 24389.0f;
    constexpr float k = 24389.0f / 27.0f;
    return t > e ? std::cbrt(t) : (k * t + 16.0f) / 116.0f;
}

} // namespace

const std::array<float, 256>& linearOf8Table() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[std::size_t(i)] = linearOf(float(i) / 255.0f);
        return t;
    }();
    return table;
}

Lab labOf(int r, int g, int b) {
    const float lr = linearOf8(r);
    const float lg = linearOf8(g);
    const float lb = linearOf8(b);
    const float x = (0.4124564f * lr + 0.3575761f * lg + 0.1804375f * lb) / 0.95047f;
    const float y = 0.2126729f * lr + 0.7151522f * lg + 0.0721750f * lb;
    const float z = (0.0193339f * lr + 0.1191920f * lg + 0.9503041f * lb) / 1.08883f;
    const float fx = labF(x), fy = labF(y), fz = labF(z);
    return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

std::array<QRgb, 256> shownByValue(const QList<QRgb>& colours) {
    std::array<QRgb, 256> shown{};
    for (std::size_t v = 0; v < shown.size(); ++v)
        shown[v] = colours[qsizetype(v) % colours.size()];
    return shown;
}

QImage allocated(QImage image) {
    if (image.isNull())
        throw std::bad_alloc();
    return image;
}

} // namespace orvik::conversion
