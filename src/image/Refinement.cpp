// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/Refinement.h"

#include "image/Colours.h"
#include "image/EyeBlur.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace orvik::conversion {

namespace {

constexpr int Reach = 2 * BlurRadius; // how far a changed pixel reaches
constexpr int Taps = 2 * Reach + 1;
constexpr int Tile = 8; // pixels are looked at again a tile at a time
// Each pass takes the picture closer, by less each time: four passes take it
// most of the way (six, 3% further, at half as much time again).
constexpr int Passes = 4;

// The blur applied twice, along one line: the weight with which a change
// at one pixel moves the gradient of the blurred difference at another.
std::array<float, Taps> twiceBlurred() {
    const auto k = blurKernel();
    std::array<float, Taps> twice{};
    for (std::size_t i = 0; i < k.size(); ++i)
        for (std::size_t j = 0; j < k.size(); ++j)
            twice[i + j] += float(k[i] * k[j]);
    return twice;
}

// How much small differences of the sRGB components (0-255) count as the
// eye judges them near a colour: J^T J, J the change of CIELAB by each
// component, as {rr, gg, bb, rg, rb, gb}.
using Weights = std::array<float, 6>;

Weights weightsAt(int r, int g, int b) {
    constexpr int Step = 4;
    const int at[3] = {r, g, b};
    float j[3][3]; // j[k]: CIELAB's change for a unit of component k
    for (int k = 0; k < 3; ++k) {
        int lo[3] = {r, g, b}, hi[3] = {r, g, b};
        lo[k] = std::max(at[k] - Step, 0);
        hi[k] = std::min(at[k] + Step, 255);
        const Lab a = labOf(lo[0], lo[1], lo[2]), z = labOf(hi[0], hi[1], hi[2]);
        const float d = float(hi[k] - lo[k]);
        j[k][0] = (z.l - a.l) / d;
        j[k][1] = (z.a - a.a) / d;
        j[k][2] = (z.b - a.b) / d;
    }
    const auto dot = [&](int p, int q) {
        return j[p][0] * j[q][0] + j[p][1] * j[q][1] + j[p][2] * j[q][2];
    };
    return {dot(0, 0), dot(1, 1), dot(2, 2), dot(0, 1), dot(0, 2), dot(1, 2)};
}

// The weights near each colour, by its components to 5 bits, each found
// when first needed (rr is 0 until then), for each thread.
using WeightsTable = ZeroedTable<Weights>;

const Weights& weightsNear(WeightsTable& table, QRgb colour) {
    const int key = (qRed(colour) >> 3) << 10 | (qGreen(colour) >> 3) << 5 | qBlue(colour) >> 3;
    Weights& weights = table[std::size_t(key)];
    if (weights[0] == 0)
        weights =
            weightsAt(((key >> 10) << 3) + 4, (((key >> 5) & 31) << 3) + 4, ((key & 31) << 3) + 4);
    return weights;
}

} // namespace

bool refineAsSeen(const QImage& original, const QList<QRgb>& colours, bool grid332, char* values,
                  const std::function<bool()>& stop) {
    const auto stopped = [&] { return stop && stop(); };
    thread_local WeightsTable weightsTable = zeroedTable<Weights>(1 << 15);
    const int width = original.width(), height = original.height();
    const std::size_t w = std::size_t(width), n = w * std::size_t(height);
    const auto twice = twiceBlurred();
    // A change `a` at a pixel changes the squared blurred difference by
    // 2 a.g + self |a|^2, g the pixel's gradient.
    const float self = twice[Reach] * twice[Reach];
    std::vector<std::array<float, 3>> shown(std::size_t(colours.size()));
    for (qsizetype i = 0; i < colours.size(); ++i)
        shown[std::size_t(i)] = {float(qRed(colours[i])), float(qGreen(colours[i])),
                                 float(qBlue(colours[i]))};
    auto* value = reinterpret_cast<std::uint8_t*>(values);
    // The difference, shown minus original, then blurred twice (across,
    // then down): three components a pixel.
    std::vector<float> difference(3 * w), across(3 * n), gradient(3 * n, 0.0f);
    for (int y = 0; y < height; ++y) {
        if (stopped())
            return false;
        const QRgb* row = rowOf(original, y);
        for (int x = 0; x < width; ++x) {
            const auto& c = shown[value[std::size_t(y) * w + std::size_t(x)]];
            difference[3 * std::size_t(x)] = c[0] - float(qRed(row[x]));
            difference[3 * std::size_t(x) + 1] = c[1] - float(qGreen(row[x]));
            difference[3 * std::size_t(x) + 2] = c[2] - float(qBlue(row[x]));
        }
        for (int x = 0; x < width; ++x) {
            float s[3] = {0, 0, 0};
            for (int i = std::max(x - Reach, 0); i <= std::min(x + Reach, width - 1); ++i) {
                const float weight = twice[std::size_t(i - x + Reach)];
                const float* d = &difference[3 * std::size_t(i)];
                s[0] += weight * d[0];
                s[1] += weight * d[1];
                s[2] += weight * d[2];
            }
            std::copy_n(s, 3, &across[3 * (std::size_t(y) * w + std::size_t(x))]);
        }
    }
    for (int y = 0; y < height; ++y)
        for (int j = std::max(y - Reach, 0); j <= std::min(y + Reach, height - 1); ++j) {
            const float weight = twice[std::size_t(j - y + Reach)];
            const float* in = &across[3 * std::size_t(j) * w];
            float* out = &gradient[3 * std::size_t(y) * w];
            for (std::size_t i = 0; i < 3 * w; ++i)
                out[i] += weight * in[i];
        }
    // Tiles to look at in this pass and the next: those within reach of a
    // change.
    const int tilesAcross = (width + Tile - 1) / Tile, tilesDown = (height + Tile - 1) / Tile;
    std::vector<char> dirty(std::size_t(tilesAcross) * std::size_t(tilesDown), 1), next;
    const auto apply = [&](int x, int y, const float change[3]) {
        const int left = std::max(x - Reach, 0), right = std::min(x + Reach, width - 1);
        const int top = std::max(y - Reach, 0), bottom = std::min(y + Reach, height - 1);
        for (int j = top; j <= bottom; ++j) {
            const float down = twice[std::size_t(j - y + Reach)];
            float* out = &gradient[3 * (std::size_t(j) * w)];
            for (int i = left; i <= right; ++i) {
                const float weight = down * twice[std::size_t(i - x + Reach)];
                out[3 * i] += weight * change[0];
                out[3 * i + 1] += weight * change[1];
                out[3 * i + 2] += weight * change[2];
            }
        }
        for (int ty = top / Tile; ty <= bottom / Tile; ++ty)
            for (int tx = left / Tile; tx <= right / Tile; ++tx) {
                const std::size_t t = std::size_t(ty) * std::size_t(tilesAcross) + std::size_t(tx);
                dirty[t] = next[t] = 1;
            }
    };
    // With a table, each colour's difference from each other, by component:
    // towards[k][from * count + to].
    const std::size_t count = grid332 ? 0 : shown.size();
    std::array<std::vector<float>, 3> towards;
    for (int k = 0; k < 3; ++k)
        for (std::size_t from = 0; from < count; ++from)
            for (std::size_t to = 0; to < count; ++to)
                towards[std::size_t(k)].push_back(shown[to][std::size_t(k)] -
                                                  shown[from][std::size_t(k)]);
    std::vector<float> gains(count);
    // The 3-3-2 levels of each component as the panel shows them.
    const auto shownLevel = [](int level, int steps) { return float(level * 255 / steps); };
    for (int pass = 0; pass < Passes; ++pass) {
        next.assign(dirty.size(), 0);
        std::size_t changed = 0;
        for (int y = 0; y < height; ++y) {
            if (stopped())
                return false;
            const QRgb* row = rowOf(original, y);
            const char* dirtyRow = dirty.data() + std::size_t(y / Tile) * std::size_t(tilesAcross);
            for (int x = 0; x < width; ++x) {
                if (!dirtyRow[x / Tile])
                    continue;
                const std::size_t p = std::size_t(y) * w + std::size_t(x);
                const Weights& m = weightsNear(weightsTable, row[x]);
                const float* g = &gradient[3 * p];
                // The gain of a change a: 2 a.(W g) + self a^T W a.
                const float h[3] = {2 * (m[0] * g[0] + m[3] * g[1] + m[4] * g[2]),
                                    2 * (m[3] * g[0] + m[1] * g[1] + m[5] * g[2]),
                                    2 * (m[4] * g[0] + m[5] * g[1] + m[2] * g[2])};
                const float s[6] = {self * m[0],     self * m[1],     self * m[2],
                                    2 * self * m[3], 2 * self * m[4], 2 * self * m[5]};
                const int now = value[p];
                int best = now;
                float bestGain = -1e-3f, change[3] = {0, 0, 0};
                const auto consider = [&](int v, const float a[3]) {
                    const float gain = a[0] * (h[0] + s[0] * a[0] + s[3] * a[1] + s[4] * a[2]) +
                                       a[1] * (h[1] + s[1] * a[1] + s[5] * a[2]) +
                                       a[2] * (h[2] + s[2] * a[2]);
                    if (gain < bestGain) {
                        bestGain = gain;
                        best = v;
                        std::copy_n(a, 3, change);
                    }
                };
                if (grid332) {
                    const int level[3] = {now >> 5, (now >> 2) & 7, now & 3};
                    const int steps[3] = {7, 7, 3};
                    for (int dr = -1; dr <= 1; ++dr)
                        for (int dg = -1; dg <= 1; ++dg)
                            for (int db = -1; db <= 1; ++db) {
                                const int to[3] = {level[0] + dr, level[1] + dg, level[2] + db};
                                float a[3];
                                bool inside = true;
                                for (int k = 0; k < 3; ++k) {
                                    inside = inside && to[k] >= 0 && to[k] <= steps[k];
                                    a[k] = inside ? shownLevel(to[k], steps[k]) -
                                                        shownLevel(level[k], steps[k])
                                                  : 0;
                                }
                                if (inside && (dr || dg || db))
                                    consider(to[0] << 5 | to[1] << 2 | to[2], a);
                            }
                } else {
                    // Every colour's gain at once, then the best.
                    const float* a[3] = {&towards[0][std::size_t(now) * count],
                                         &towards[1][std::size_t(now) * count],
                                         &towards[2][std::size_t(now) * count]};
                    for (std::size_t v = 0; v < count; ++v)
                        gains[v] =
                            a[0][v] * (h[0] + s[0] * a[0][v] + s[3] * a[1][v] + s[4] * a[2][v]) +
                            a[1][v] * (h[1] + s[1] * a[1][v] + s[5] * a[2][v]) +
                            a[2][v] * (h[2] + s[2] * a[2][v]);
                    for (std::size_t v = 0; v < count; ++v)
                        if (gains[v] < bestGain) {
                            bestGain = gains[v];
                            best = int(v);
                        }
                    for (int k = 0; k < 3; ++k)
                        change[k] = a[k][std::size_t(best)];
                }
                if (best != now) {
                    value[p] = std::uint8_t(best);
                    apply(x, y, change);
                    ++changed;
                }
            }
        }
        dirty.swap(next);
        if (changed * 1000 < n)
            break;
    }
    return true;
}

} // namespace orvik::conversion
