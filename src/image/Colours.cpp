// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/Colours.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace orvik::conversion {

namespace {

// Takes 0 to 1: a straight line near black, a power curve above it. Only the table builders below
// call it, so std::pow runs just while a table is first filled.
float linearOf(float srgb01) {
    return srgb01 <= 0.04045f ? srgb01 / 12.92f : std::pow((srgb01 + 0.055f) / 1.055f, 2.4f);
}

// The two branches meet at e, where both give 6/29 (about 0.2069), so the curve has no jump there.
float labF(float t) {
    constexpr float e = 216.0f / 24389.0f;
    constexpr float k = 24389.0f / 27.0f;
    return t > e ? std::cbrt(t) : (k * t + 16.0f) / 116.0f;
}

// Lab of linear light, with f the function labF or one like it.
template <typename F> Lab labOfLinear(float lr, float lg, float lb, F f) {
    // Dividing by the white point brings white to 1 in x and z, as y's weights already do; greys
    // then get equal fx, fy and fz, so a and b come out near 0.
    const float x = (0.4124564f * lr + 0.3575761f * lg + 0.1804375f * lb) / 0.95047f;
    const float y = 0.2126729f * lr + 0.7151522f * lg + 0.0721750f * lb;
    const float z = (0.0193339f * lr + 0.1191920f * lg + 0.9503041f * lb) / 1.08883f;
    const float fx = f(x), fy = f(y), fz = f(z);
    return {116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

// labF interpolated in a table: within 1e-4 of it, and several times
// quicker than the cube root.
float labFInterpolated(float t) {
    constexpr int Steps = 2048;
    constexpr float Top = 1.125f; // above every X, Y and Z of a colour
    static const std::array<float, Steps + 1> table = [] {
        std::array<float, Steps + 1> f{};
        for (std::size_t i = 0; i < f.size(); ++i)
            f[i] = labF(float(i) * Top / Steps);
        return f;
    }();
    // At t = Top this is 2048; holding i to 2047 keeps i + 1 inside the table, and the fraction of
    // 1 yields the last entry.
    const float at = std::clamp(t, 0.0f, Top) * (Steps / Top);
    const int i = std::min(int(at), Steps - 1);
    return table[std::size_t(i)] +
           (table[std::size_t(i) + 1] - table[std::size_t(i)]) * (at - float(i));
}

// Linear light of an sRGB value from 0 to 255, interpolated between
// sixteenths.
float linearOfValue(float v) {
    static const std::array<float, 4097> table = [] {
        std::array<float, 4097> t{};
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = linearOf(float(i) / 16.0f / 255.0f);
        return t;
    }();
    // 100.5 gives 1608, an entry itself; 255 gives 4080, so entry i + 1 still exists.
    const float at = std::clamp(v, 0.0f, 255.0f) * 16.0f;
    const int i = std::min(int(at), 4095);
    return table[std::size_t(i)] +
           (table[std::size_t(i) + 1] - table[std::size_t(i)]) * (at - float(i));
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

// Components must lie within 0 to 255, as they index the table unchecked; the float overload
// clamps instead.
Lab labOf(int r, int g, int b) {
    return labOfLinear(linearOf8(r), linearOf8(g), linearOf8(b), labF);
}

Lab labOf(float r, float g, float b) {
    return labOfLinear(linearOfValue(r), linearOfValue(g), linearOfValue(b), labFInterpolated);
}

// The colours must not be empty, since their count is the divisor. With 16 colours, value 18 shows
// colour 2.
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
