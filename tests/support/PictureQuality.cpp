// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/PictureQuality.h"

#include <array>
#include <cmath>
#include <vector>

namespace orvik::test {

namespace {

constexpr int Radius = 4;
constexpr double Sigma = 1.2;

using Plane = std::vector<double>;

// The index of a sample mirrored back into 0 .. n - 1 (-1 -> 0, n -> n - 1).
int mirrored(int i, int n) {
    while (i < 0 || i >= n)
        i = i < 0 ? -i - 1 : 2 * n - i - 1;
    return i;
}

std::array<double, 2 * Radius + 1> kernel() {
    std::array<double, 2 * Radius + 1> k{};
    double sum = 0;
    for (int i = -Radius; i <= Radius; ++i)
        sum += k[i + Radius] = std::exp(-i * i / (2 * Sigma * Sigma));
    for (double& v : k)
        v /= sum;
    return k;
}

Plane blurred(const Plane& in, int width, int height) {
    const auto k = kernel();
    Plane across(in.size()), out(in.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double s = 0;
            for (int i = -Radius; i <= Radius; ++i)
                s += k[i + Radius] * in[std::size_t(y) * width + mirrored(x + i, width)];
            across[std::size_t(y) * width + x] = s;
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double s = 0;
            for (int i = -Radius; i <= Radius; ++i)
                s += k[i + Radius] * across[std::size_t(mirrored(y + i, height)) * width + x];
            out[std::size_t(y) * width + x] = s;
        }
    return out;
}

std::array<Plane, 3> planes(const QImage& image, bool blur) {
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

double linear(double v) {
    v /= 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double labF(double t) {
    constexpr double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
    return t > e ? std::cbrt(t) : (k * t + 16.0) / 116.0;
}

std::array<double, 3> lab(double r, double g, double b) {
    const double lr = linear(r), lg = linear(g), lb = linear(b);
    const double x = (0.4124564 * lr + 0.3575761 * lg + 0.1804375 * lb) / 0.95047;
    const double y = 0.2126729 * lr + 0.7151522 * lg + 0.0721750 * lb;
    const double z = (0.0193339 * lr + 0.1191920 * lg + 0.9503041 * lb) / 1.08883;
    const double fx = labF(x), fy = labF(y), fz = labF(z);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

} // namespace

double meanDeltaE(const QImage& original, const QImage& converted, bool blur) {
    if (original.size() != converted.size() || original.isNull())
        return INFINITY;
    const auto a = planes(original, blur);
    const auto b = planes(converted, blur);
    double sum = 0;
    for (std::size_t i = 0; i < a[0].size(); ++i) {
        const auto p = lab(a[0][i], a[1][i], a[2][i]);
        const auto q = lab(b[0][i], b[1][i], b[2][i]);
        sum += std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                         (p[2] - q[2]) * (p[2] - q[2]));
    }
    return sum / double(a[0].size());
}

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
