// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/PictureQuality.h"

#include "image/EyeBlur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace orvik::test {

namespace {

using conversion::BlurRadius;
using conversion::mirroredIndexes;

using Plane = std::vector<double>;

// Blurs in two passes, along the rows into `across` and then down the columns into `out`. With
// radius 4 that takes 9 + 9 products a pixel instead of 81. Entry x + i of the mirrored indexes
// stands for column x + i - BlurRadius, folded back at the edges, so the inner loops need no
// bounds test.
Plane blurred(const Plane& in, int width, int height) {
    const auto k = conversion::blurKernel();
    const auto columns = mirroredIndexes(width);
    const auto rows = mirroredIndexes(height);
    Plane across(in.size()), out(in.size());
    for (int y = 0; y < height; ++y) {
        const double* row = in.data() + std::size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            double s = 0;
            for (int i = 0; i <= 2 * BlurRadius; ++i)
                s += k[i] * row[columns[std::size_t(x + i)]];
            across[std::size_t(y) * width + x] = s;
        }
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double s = 0;
            for (int i = 0; i <= 2 * BlurRadius; ++i)
                s += k[i] * across[rows[std::size_t(y + i)] * width + x];
            out[std::size_t(y) * width + x] = s;
        }
    return out;
}

std::array<Plane, 3> planes(const QImage& image, bool blur) {
    // The row cast below relies on this format: 32 bits a pixel, laid out as QRgb, whatever format
    // the image came in.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const int w = rgb.width(), h = rgb.height();
    std::array<Plane, 3> p{Plane(std::size_t(w) * h), Plane(std::size_t(w) * h),
                           Plane(std::size_t(w) * h)};
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            p[0][std::size_t(y) * w + x] = qRed(row[x]);
            p[1][std::size_t(y) * w + x] = qGreen(row[x]);
            p[2][std::size_t(y) * w + x] = qBlue(row[x]);
        }
    }
    if (blur)
        for (Plane& plane : p)
            plane = blurred(plane, w, h);
    return p;
}

// Linear light of an sRGB value from 0 to 255, interpolated in a table of
// sixteenths (exact at whole values to 1e-6).
double linear(double v) {
    // Built once, on the first call. Entry i holds the value i / 16, so 100.03125 gives at =
    // 1600.5 and the result lies halfway between entries 1600 and 1601.
    static const std::array<double, 4097> table = [] {
        std::array<double, 4097> t{};
        for (int i = 0; i <= 4096; ++i) {
            const double c = i / 16.0 / 255.0;
            t[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    const double at = std::clamp(v, 0.0, 255.0) * 16;
    const int i = std::min(int(at), 4095);
    return table[i] + (table[i + 1] - table[i]) * (at - i);
}

// The cube root, with a straight line near black where the root would be too steep. The branches
// meet at e: k * e is 8, and (8 + 16) / 116 = 6 / 29, which is also the cube root of 216 / 24389.
double labF(double t) {
    constexpr double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
    return t > e ? std::cbrt(t) : (k * t + 16.0) / 116.0;
}

// Each matrix row is divided by its own sum (that of y is 1), so white gives x = y = z = 1, hence
// L = 100 and a = b = 0. Other greys also have three equal values and so no colour, up to
// rounding.
std::array<float, 3> lab(double r, double g, double b) {
    const double lr = linear(r), lg = linear(g), lb = linear(b);
    const double x = (0.4124564 * lr + 0.3575761 * lg + 0.1804375 * lb) / 0.95047;
    const double y = 0.2126729 * lr + 0.7151522 * lg + 0.0721750 * lb;
    const double z = (0.0193339 * lr + 0.1191920 * lg + 0.9503041 * lb) / 1.08883;
    const double fx = labF(x), fy = labF(y), fz = labF(z);
    return {float(116 * fy - 16), float(500 * (fx - fy)), float(200 * (fy - fz))};
}

std::vector<std::array<float, 3>> seenLab(const QImage& image, bool blur) {
    const auto p = planes(image, blur);
    std::vector<std::array<float, 3>> labs(p[0].size());
    for (std::size_t i = 0; i < labs.size(); ++i)
        labs[i] = lab(p[0][i], p[1][i], p[2][i]);
    return labs;
}

// Compares entry by entry over the length of `a`, so `b` must be at least as long; meanDeltaE sees
// to that by comparing the sizes first.
double meanDifference(const std::vector<std::array<float, 3>>& a,
                      const std::vector<std::array<float, 3>>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const float dl = a[i][0] - b[i][0], da = a[i][1] - b[i][1], db = a[i][2] - b[i][2];
        sum += std::sqrt(dl * dl + da * da + db * db);
    }
    return a.empty() ? 0 : sum / double(a.size());
}

} // namespace

double meanDeltaE(const QImage& original, const QImage& converted, bool blur) {
    // Two null images have equal sizes, so they need the second test; without it they would score
    // 0, a perfect match.
    if (original.size() != converted.size() || original.isNull())
        return INFINITY;
    return meanDifference(seenLab(original, blur), seenLab(converted, blur));
}

// Both sides must be at least 2, as the integer divisions use width - 1 and height - 1. In a 3 x 3
// image the middle pixel gets red 127, green 127 and blue 255 - 127 = 128.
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
