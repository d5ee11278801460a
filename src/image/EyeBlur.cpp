// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/EyeBlur.h"

#include "image/Colours.h"

#include <algorithm>
#include <cmath>

namespace orvik::conversion {

namespace {

// The index of a sample mirrored back into 0 .. n - 1 (-1 -> 0, n -> n - 1).
int mirrored(int i, int n) {
    // One reflection may not be enough when n is smaller than the blur's reach: with n = 2, index
    // -4 becomes 3, then 0. n must be at least 1, as no index is in range for 0 and the loop would
    // not end.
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
    // Dividing by the sum makes up for the tails cut off at the radius, so an area of one colour
    // keeps its value.
    for (double& v : k)
        v /= sum;
    return k;
}

std::vector<std::size_t> mirroredIndexes(int n) {
    std::vector<std::size_t> indexes(std::size_t(n) + 2 * BlurRadius);
    // For n = 10 the table has 18 entries: the first is -4 mirrored to 3, the last 13 mirrored to
    // 6.
    for (int i = 0; i < n + 2 * BlurRadius; ++i)
        indexes[std::size_t(i)] = std::size_t(mirrored(i - BlurRadius, n));
    return indexes;
}

namespace {

// Three planes of sRGB values (red, green, blue), each blurred, then in
// CIELAB.
SeenPicture seenPlanes(std::array<std::vector<float>, 3>& planes, int width, int height) {
    const auto k = blurKernel();
    const auto columns = mirroredIndexes(width);
    const auto rows = mirroredIndexes(height);
    const std::size_t w = std::size_t(width), n = w * std::size_t(height);
    std::vector<float> across(n);
    // The blur is split into a pass along the rows into across and a pass down the columns back
    // into the plane, which takes 18 products a sample instead of 81. The planes passed in are
    // overwritten.
    for (std::vector<float>& plane : planes) {
        for (std::size_t y = 0; y < std::size_t(height); ++y) {
            const float* in = plane.data() + y * w;
            float* out = across.data() + y * w;
            for (std::size_t x = 0; x < w; ++x) {
                float s = 0;
                // Entry x + i of the table stands for column x + i - BlurRadius, so the weights
                // lie centred on x and no edge test is needed here.
                for (std::size_t i = 0; i < k.size(); ++i)
                    s += float(k[i]) * in[columns[x + i]];
                out[x] = s;
            }
        }
        for (std::size_t y = 0; y < std::size_t(height); ++y) {
            float* out = plane.data() + y * w;
            // The plane still holds its unblurred values, which across has replaced as the source,
            // so the row is cleared before sums are added to it.
            std::fill_n(out, w, 0.0f);
            // Taking the weights outside and the pixels inside reads and writes whole rows in
            // memory order, rather than jumping a row for each sample.
            for (std::size_t i = 0; i < k.size(); ++i) {
                const float weight = float(k[i]);
                const float* in = across.data() + rows[y + i] * w;
                for (std::size_t x = 0; x < w; ++x)
                    out[x] += weight * in[x];
            }
        }
    }
    // The conversion waits for all three planes, because each Lab value needs the blurred red,
    // green and blue of its pixel.
    SeenPicture labs(n);
    for (std::size_t i = 0; i < n; ++i)
        labs[i] = labOf(planes[0][i], planes[1][i], planes[2][i]);
    return labs;
}

// The planes of a picture whose pixel i has the colour colourAt(i).
template <typename ColourAt> SeenPicture seenColours(int width, int height, ColourAt colourAt) {
    const std::size_t n = std::size_t(width) * std::size_t(height);
    std::array<std::vector<float>, 3> planes{std::vector<float>(n), std::vector<float>(n),
                                             std::vector<float>(n)};
    for (std::size_t i = 0; i < n; ++i) {
        const QRgb c = colourAt(i);
        planes[0][i] = float(qRed(c));
        planes[1][i] = float(qGreen(c));
        planes[2][i] = float(qBlue(c));
    }
    return seenPlanes(planes, width, height);
}

} // namespace

SeenPicture seen(const QImage& opaque) {
    const std::size_t w = std::size_t(opaque.width());
    return seenColours(opaque.width(), opaque.height(),
                       [&](std::size_t i) { return rowOf(opaque, int(i / w))[i % w]; });
}

SeenPicture seen(const QByteArray& values, const QList<QRgb>& colours, int width, int height) {
    // With 256 entries, every possible byte is a valid index. values must hold at least width *
    // height bytes, which is not checked here.
    const std::array<QRgb, 256> shown = shownByValue(colours);
    const auto* value = reinterpret_cast<const std::uint8_t*>(values.constData());
    return seenColours(width, height, [&](std::size_t i) { return shown[value[i]]; });
}

double meanDifference(const SeenPicture& a, const SeenPicture& b) {
    double total = 0;
    // The root is taken for each pixel before averaging, so this is a mean of distances, not a
    // root mean square. b must have at least as many pixels as a; an empty a gives 0.
    for (std::size_t i = 0; i < a.size(); ++i)
        total += std::sqrt(distance2(a[i], b[i]));
    return a.empty() ? 0 : total / double(a.size());
}

} // namespace orvik::conversion
