// SPDX-License-Identifier: GPL-3.0-or-later
// The fitted picture in the panel's colours: error diffusion, ordered
// dithering and each pixel's nearest colour, and the lightness alone for a
// panel of greys.
#include "image/Conversion.h"

#include "image/Colours.h"
#include "image/EyeBlur.h"
#include "image/NearestColour.h"
#include "image/Refinement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace orvik {

using namespace conversion;

namespace {

float clamp255(float v) {
    return std::min(std::max(v, 0.0f), 255.0f);
}

void ditherNone(const QImage& fitted, NearestColour& nearest, char* out) {
    for (int y = 0; y < fitted.height(); ++y) {
        const QRgb* row = rowOf(fitted, y);
        for (int x = 0; x < fitted.width(); ++x)
            *out++ = char(nearest.exact(row[x]));
    }
}

// Error diffusion (Floyd-Steinberg weights, serpentine) on the sRGB values:
// the eye blends neighbouring dots much as a blur of those values does, so
// an area keeps the original's mean there. (Spread in linear light instead,
// the error measured about three times larger.) A diffusion takes the
// picture a pixel at a time, so that several can go over it side by side:
// while one waits for its nearest colour to be looked up, the others go on.
class Diffusion {
public:
    Diffusion(NearestColour& nearest, char* out, int width)
        : nearest_(nearest), out_(out), width_(width), current_(3 * std::size_t(width + 2)),
          next_(current_.size()) {
        for (QRgb c : nearest.colours())
            shown_.insert(shown_.end(), {float(qRed(c)), float(qGreen(c)), float(qBlue(c))});
    }

    // Row y (from 0, each in turn) goes leftward when `leftward`.
    void startRow(int y, bool leftward) {
        if (y > 0)
            std::swap(current_, next_);
        std::fill(next_.begin(), next_.end(), 0.0f);
        outRow_ = out_ + qsizetype(y) * width_;
        step_ = leftward ? -3 : 3;
        std::fill(std::begin(carried_), std::end(carried_), 0.0f);
    }

    void take(int x, QRgb pixel) {
        const float* here = current_.data() + 3 * (x + 1);
        float* below = next_.data() + 3 * (x + 1);
        const float want[3] = {clamp255(float(qRed(pixel)) + (here[0] + carried_[0])),
                               clamp255(float(qGreen(pixel)) + (here[1] + carried_[1])),
                               clamp255(float(qBlue(pixel)) + (here[2] + carried_[2]))};
        const int value = nearest_(want[0], want[1], want[2]);
        outRow_[x] = char(value);
        const float* colour = shown_.data() + 3 * value;
        for (int k = 0; k < 3; ++k) {
            const float error = want[k] - colour[k];
            carried_[k] = error * (7.0f / 16);
            below[k - step_] += error * (3.0f / 16);
            below[k] += error * (5.0f / 16);
            below[k + step_] += error * (1.0f / 16);
        }
    }

private:
    NearestColour& nearest_;
    char* out_;
    int width_;
    std::vector<float> shown_; // red, green, blue of each value
    // Errors for this row and the next, three a pixel, one pixel of margin
    // each side, and the one carried on to the next pixel in this row (kept
    // apart until it is taken up).
    std::vector<float> current_, next_;
    float carried_[3] = {0, 0, 0};
    char* outRow_ = nullptr;
    int step_ = 3;
};

void ditherDiffusion(const QImage& fitted, std::span<Diffusion> diffusions) {
    const int width = fitted.width();
    for (int y = 0; y < fitted.height(); ++y) {
        const QRgb* row = rowOf(fitted, y);
        const bool leftward = y % 2 == 1;
        for (Diffusion& diffusion : diffusions)
            diffusion.startRow(y, leftward);
        for (int i = 0; i < width; ++i) {
            const int x = leftward ? width - 1 - i : i;
            for (Diffusion& diffusion : diffusions)
                diffusion.take(x, row[x]);
        }
    }
}

// The 8 x 8 ordered matrix: each position's rank from 0 to 63.
const std::array<int, 64>& bayerRanks() {
    static const std::array<int, 64> ranks = [] {
        std::array<int, 64> m{};
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // The bits of x ^ y and y interleaved, reversed.
                const int a = x ^ y;
                m[y * 8 + x] = ((a & 1) << 5) | ((y & 1) << 4) | ((a & 2) << 2) | ((y & 2) << 1) |
                               ((a & 4) >> 1) | ((y & 4) >> 2);
            }
        return m;
    }();
    return ranks;
}

// Ordered dithering on the 3-3-2 grid: each component moved by up to half
// a grid step either way by the matrix, then the nearest grid point.
void ditherOrderedGrid(const QImage& fitted, NearestColour& nearest, char* out) {
    const auto& ranks = bayerRanks();
    constexpr float spread[3] = {255.0f / 7, 255.0f / 7, 255.0f / 3};
    for (int y = 0; y < fitted.height(); ++y) {
        const QRgb* row = rowOf(fitted, y);
        for (int x = 0; x < fitted.width(); ++x) {
            const float t = (ranks[(y & 7) * 8 + (x & 7)] + 0.5f) / 64.0f - 0.5f;
            const QRgb pixel = row[x];
            *out++ = char(nearest(qRed(pixel) + t * spread[0], qGreen(pixel) + t * spread[1],
                                  qBlue(pixel) + t * spread[2]));
        }
    }
}

// Ordered dithering with a colour table, whose colours lie anywhere: each
// pixel's colour is mixed from a set of table colours whose mean is the
// pixel's (each one the nearest to the colour that makes up what the ones
// before it missed), ordered by lightness; the matrix picks one of the set at
// each position.
void ditherOrderedTable(const QImage& fitted, NearestColour& nearest, char* out) {
    const auto& ranks = bayerRanks();
    std::vector<float> lightness;
    for (QRgb c : nearest.colours())
        lightness.push_back(labOf(qRed(c), qGreen(c), qBlue(c)).l);
    const QList<QRgb>& colours = nearest.colours();
    std::vector<Mix>& mixes = nearest.mixes();
    const auto mixOf = [&](QRgb pixel) -> const Mix& {
        const int key = (qRed(pixel) >> 2) << 12 | (qGreen(pixel) >> 2) << 6 | qBlue(pixel) >> 2;
        Mix& mix = mixes[std::size_t(key)];
        if (mix[0] != NotMixed)
            return mix;
        const float goal[3] = {float(((key >> 12) << 2) + 2), float((((key >> 6) & 63) << 2) + 2),
                               float(((key & 63) << 2) + 2)};
        float missed[3] = {0, 0, 0};
        for (int i = 0; i < MixSize; ++i) {
            const int v = nearest(goal[0] + missed[0], goal[1] + missed[1], goal[2] + missed[2]);
            mix[std::size_t(i)] = std::uint8_t(v);
            missed[0] += goal[0] - qRed(colours[v]);
            missed[1] += goal[1] - qGreen(colours[v]);
            missed[2] += goal[2] - qBlue(colours[v]);
        }
        std::sort(mix.begin(), mix.end(),
                  [&](int a, int b) { return lightness[a] < lightness[b]; });
        return mix;
    };
    for (int y = 0; y < fitted.height(); ++y) {
        const QRgb* row = rowOf(fitted, y);
        for (int x = 0; x < fitted.width(); ++x)
            *out++ = char(mixOf(row[x])[ranks[(y & 7) * 8 + (x & 7)] * MixSize / 64]);
    }
}

// ---- Grey panels -----------------------------------------------------------

// Whether every colour the panel can show is a grey (a black and white or a
// grey-scale panel).
bool showsOnlyGreys(const PanelFormat& format) {
    const QList<QRgb> colours = panelColours(format);
    return std::all_of(colours.begin(), colours.end(),
                       [](QRgb c) { return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c); });
}

// The picture in the greys of the same lightness. A grey panel can match
// only the lightness; dithered in colour, the error in hue that no grey can
// take up would pile up and push the lightness off.
QImage lightnessOnly(const QImage& opaque) {
    static const std::array<std::uint8_t, 4096> toSrgb = [] {
        std::array<std::uint8_t, 4096> t{};
        for (int i = 0; i < 4096; ++i) {
            const float v = i / 4095.0f;
            const float e = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
            t[i] = std::uint8_t(std::lround(255 * e));
        }
        return t;
    }();
    QImage grey = allocated(QImage(opaque.size(), QImage::Format_RGB32));
    for (int y = 0; y < opaque.height(); ++y) {
        const QRgb* in = rowOf(opaque, y);
        QRgb* out = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < opaque.width(); ++x) {
            const float luminance = 0.2126729f * linearOf8(qRed(in[x])) +
                                    0.7151522f * linearOf8(qGreen(in[x])) +
                                    0.0721750f * linearOf8(qBlue(in[x]));
            const int v = toSrgb[std::clamp(int(luminance * 4095 + 0.5f), 0, 4095)];
            out[x] = qRgb(v, v, v);
        }
    }
    return grey;
}

// The diffused picture refined as the eye sees it. Diffused alone, a
// colour table's nearest colours judged by eye came closer on photos than
// judged by the components (0.5 to 0.8 of ImageMagick's difference) but
// strayed on flat colours far from every table colour (1.7 on a logo);
// refined, diffusion judged by the components comes as close on photos and
// closer on the logo (0.95). The refinement takes photos much closer (0.75
// to 0.85 of ImageMagick's difference at 8 bits, 0.45 to 0.85 at 4), but can
// stray where no colour is near: the refined picture is kept where it is
// closer as seen. False, the values as they were, when `stop` says so.
bool refineDiffused(const QImage& opaque, const QList<QRgb>& colours, PanelPicture& picture,
                    const std::function<bool()>& stop) {
    QByteArray refined = picture.values;
    if (!refineAsSeen(opaque, colours, picture.format.bitsPerPixel == 8, refined.data(), stop))
        return false;
    const SeenPicture original = seen(opaque);
    if (meanDifference(original, seen(refined, colours, picture.width, picture.height)) <
        meanDifference(original, seen(picture.values, colours, picture.width, picture.height)))
        picture.values = refined;
    return true;
}

} // namespace

namespace {

// The picture (opaque, the size of `picture`) into `picture`'s values.
void ditherInto(const QImage& opaque, NearestColour& nearest, Dither dither,
                PanelPicture& picture) {
    char* out = picture.values.data();
    switch (dither) {
    case Dither::Diffusion: {
        Diffusion one[] = {{nearest, out, picture.width}};
        ditherDiffusion(opaque, one);
        break;
    }
    case Dither::Ordered:
        if (picture.format.bitsPerPixel == 8)
            ditherOrderedGrid(opaque, nearest, out);
        else
            ditherOrderedTable(opaque, nearest, out);
        break;
    case Dither::None:
        ditherNone(opaque, nearest, out);
        break;
    }
}

// The parts of `whole` dithered apart: `covered`, then the bars above,
// below, left and right of it (those that are not empty); `whole` alone
// where `covered` is null, all of it or none of it.
QList<QRect> partsAround(const QRect& whole, QRect covered) {
    covered = covered.isNull() ? whole : covered & whole;
    if (covered == whole || covered.isEmpty())
        return {whole};
    QList<QRect> parts{covered};
    parts << QRect(whole.left(), whole.top(), whole.width(), covered.top() - whole.top())
          << QRect(whole.left(), covered.bottom() + 1, whole.width(),
                   whole.bottom() - covered.bottom())
          << QRect(whole.left(), covered.top(), covered.left() - whole.left(), covered.height())
          << QRect(covered.right() + 1, covered.top(), whole.right() - covered.right(),
                   covered.height());
    parts.removeIf([](const QRect& part) { return part.isEmpty(); });
    return parts;
}

// The fitted picture as the ditherings take it: RGB32, and for a panel of
// greys its lightness alone.
QImage opaqueFor(const QImage& fitted, const PanelFormat& format) {
    QImage opaque = fitted.format() == QImage::Format_RGB32
                        ? fitted
                        : allocated(fitted.convertToFormat(QImage::Format_RGB32));
    return showsOnlyGreys(format) ? lightnessOnly(opaque) : opaque;
}

// `step` on each part of the picture (partsAround) with the picture's values
// there; false as soon as a step is. The picture and the bars each on their
// own: dithered as one, the diffusion carried the picture's error into the
// rows below it and the refinement, which looks a few pixels around each,
// drew picture colours into the bars on both sides.
template <typename Step>
bool eachPart(const QImage& opaque, QRect covered, PanelPicture& picture, Step step) {
    const QRect whole = opaque.rect();
    for (const QRect& part : partsAround(whole, covered)) {
        if (part == whole)
            return step(opaque, picture);
        PanelPicture piece{picture.format, part.width(), part.height(),
                           QByteArray(qsizetype(part.width()) * part.height(), '\0')};
        const auto rowAt = [&](int y) {
            return picture.values.data() + qsizetype(part.top() + y) * picture.width + part.left();
        };
        for (int y = 0; y < part.height(); ++y)
            std::copy_n(rowAt(y), part.width(), piece.values.data() + qsizetype(y) * part.width());
        if (!step(allocated(opaque.copy(part)), piece))
            return false;
        for (int y = 0; y < part.height(); ++y)
            std::copy_n(piece.values.constData() + qsizetype(y) * part.width(), part.width(),
                        rowAt(y));
    }
    return true;
}

// Diffusion, or dithered on the 3-3-2 grid, the nearest by components
// leaves the smallest error to spread and measures closer; `none`, and
// ordered dithering with a table, judge by eye.
Judge judgeFor(const PanelFormat& format, Dither dither) {
    const bool grid = format.bitsPerPixel == 8;
    return dither == Dither::Diffusion || (grid && dither == Dither::Ordered) ? Judge::ByComponents
                                                                              : Judge::ByEye;
}

// Each part of the picture dithered, not refined.
PanelPicture ditheredParts(const QImage& opaque, const PanelFormat& format, Dither dither,
                           QRect covered) {
    PanelPicture picture{format, opaque.width(), opaque.height(),
                         QByteArray(qsizetype(opaque.width()) * opaque.height(), '\0')};
    NearestColour nearest(format, judgeFor(format, dither));
    eachPart(opaque, covered, picture, [&](const QImage& part, PanelPicture& piece) {
        ditherInto(part, nearest, dither, piece);
        return true;
    });
    return picture;
}

// The diffused picture refined, each part on its own.
bool refinedParts(const QImage& opaque, QRect covered, PanelPicture& picture,
                  const std::function<bool()>& stop) {
    const QList<QRgb> colours = panelColours(picture.format);
    return eachPart(opaque, covered, picture, [&](const QImage& part, PanelPicture& piece) {
        return refineDiffused(part, colours, piece, stop);
    });
}

} // namespace

PanelPicture ditherPicture(const QImage& fitted, const PanelFormat& format, Dither dither,
                           QRect covered) {
    const QImage opaque = opaqueFor(fitted, format);
    PanelPicture picture = ditheredParts(opaque, format, dither, covered);
    if (dither == Dither::Diffusion)
        refinedParts(opaque, covered, picture, {});
    return picture;
}

PanelPicture diffusePicture(const QImage& fitted, const PanelFormat& format, QRect covered) {
    return ditheredParts(opaqueFor(fitted, format), format, Dither::Diffusion, covered);
}

std::optional<PanelPicture> refineDiffusion(const QImage& fitted, PanelPicture diffused,
                                            QRect covered, const std::function<bool()>& stop) {
    if (!refinedParts(opaqueFor(fitted, diffused.format), covered, diffused, stop))
        return std::nullopt;
    return diffused;
}

PanelPicture convertPicture(const QImage& picture, const PanelFormat& format,
                            const ConversionOptions& options) {
    return ditherPicture(fitPicture(picture, format, options), format, options.dither,
                         fittedArea(picture.size(), format, options));
}

} // namespace orvik
