// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/EyeBlur.h"

#include "image/Colours.h"

#include <algorithm>
#include <cmath>

namespace orvik::conversion {

namespace {

// The index of a sample mirrored back into 0 .. n - 1 (-1 -> 0, n -> n - 1).
int mirrored(int i, int n) {
    while (i < 0 || i >= n)
        i = i < 0 ? -i - 1 : 2 * n - i - 1;
    return i;
}

} // namespace

std::array<double, 2 * BlurRadius + 1> blurKernel() {
    std::array<double, 2 * BlurRadius + 1> k{};
    double sum = 0;
    for (int i = -BlurRadius; i <= BlurRadius; ++i)
        sum += k[i + BlurRadius] = std::exp(-i * i / (2 * BlurSigma * BlurSigma));
    for (double& v : k)
        v /= sum;
    return k;
}

std::vector<std::size_t> mirroredIndexes(int n) {
    std::vector<std::size_t> indexes(std::size_t(n) + 2 * BlurRadius);
    for (int i = 0; i < n + 2 * BlurRadius; ++i)
        indexes[std::size_t(i)] = std::size_t(mirrored(i - BlurRadius, n));
    return indexes;
}

// Blurring is linear, so the difference of the two pictures is blurred
// rather than each picture. The rows are blurred across as the blur down needs them, the
// last few kept, so that the work stays in the cache.
double blurredDistance(const QImage& original, const QByteArray& values,
                       const QList<QRgb>& colours) {
    constexpr int Radius = BlurRadius, Taps = 2 * Radius + 1;
    const int width = original.width(), height = original.height();
    const auto k = blurKernel();
    const auto columns = mirroredIndexes(width);
    const auto rows = mirroredIndexes(height);
    const std::array<QRgb, 256> shown = shownByValue(colours);
    const auto* value = reinterpret_cast<const std::uint8_t*>(values.constData());
    const std::size_t w = std::size_t(width);
    // Per component, the last Taps rows blurred across, row y at y % Taps.
    std::vector<float> across(3 * Taps * w);
    const auto acrossRow = [&](int component, int y) {
        return across.data() + (std::size_t(component) * Taps + std::size_t(y % Taps)) * w;
    };
    // A row's differences per component, mirrored Radius beyond each end.
    std::array<std::vector<float>, 3> difference;
    difference.fill(std::vector<float>(w + 2 * Radius));
    std::vector<float> down(w), squares(w);
    const auto blurAcross = [&](int y) {
        const QRgb* row = rowOf(original, y);
        const std::uint8_t* rowValues = value + std::size_t(y) * w;
        for (std::size_t x = 0; x < w; ++x) {
            const QRgb pixel = row[x], panel = shown[rowValues[x]];
            difference[0][x + Radius] = float(qRed(pixel) - qRed(panel));
            difference[1][x + Radius] = float(qGreen(pixel) - qGreen(panel));
            difference[2][x + Radius] = float(qBlue(pixel) - qBlue(panel));
        }
        for (int component = 0; component < 3; ++component) {
            std::vector<float>& d = difference[std::size_t(component)];
            for (std::size_t i = 0; i < Radius; ++i) {
                d[i] = d[columns[i] + Radius];
                d[w + Radius + i] = d[columns[w + Radius + i] + Radius];
            }
            float* out = acrossRow(component, y);
            std::fill_n(out, w, 0.0f);
            for (std::size_t i = 0; i < Taps; ++i) {
                const float weight = float(k[i]);
                const float* in = d.data() + i;
                for (std::size_t x = 0; x < w; ++x)
                    out[x] += weight * in[x];
            }
        }
    };
    double total = 0;
    int blurredRows = 0;
    for (int y = 0; y < height; ++y) {
        while (blurredRows <= std::min(y + Radius, height - 1))
            blurAcross(blurredRows++);
        for (int component = 0; component < 3; ++component) {
            std::fill(down.begin(), down.end(), 0.0f);
            for (std::size_t i = 0; i < Taps; ++i) {
                const float weight = float(k[i]);
                const float* in = acrossRow(component, int(rows[std::size_t(y) + i]));
                for (std::size_t x = 0; x < w; ++x)
                    down[x] += weight * in[x];
            }
            for (std::size_t x = 0; x < w; ++x)
                squares[x] = component == 0 ? down[x] * down[x] : squares[x] + down[x] * down[x];
        }
        // Apart from the sum, and the sum in a local, so that it stays in a
        // register.
        for (float& square : squares)
            square = std::sqrt(square);
        double sum = total;
        for (float distance : squares)
            sum += distance;
        total = sum;
    }
    return total / double(std::max<std::size_t>(w * std::size_t(height), 1));
}

} // namespace orvik::conversion
