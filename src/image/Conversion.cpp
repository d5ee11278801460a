// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/Conversion.h"

#include "files/FileNames.h"
#include "image/RunLength.h"

#include <QImageReader>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <span>
#include <vector>

namespace orvik {

namespace {

// ---- Colours --------------------------------------------------------------

float linearOf(float srgb01) {
    return srgb01 <= 0.04045f ? srgb01 / 12.92f : std::pow((srgb01 + 0.055f) / 1.055f, 2.4f);
}

// Linear light of each 8-bit sRGB value, as linearOf gives it.
float linearOf8(int component) {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[std::size_t(i)] = linearOf(float(i) / 255.0f);
        return t;
    }();
    return table[std::size_t(component)];
}

struct Lab {
    float l, a, b;
};

float labF(float t) {
    constexpr float e = 216.0f / 24389.0f;
    constexpr float k = 24389.0f / 27.0f;
    return t > e ? std::cbrt(t) : (k * t + 16.0f) / 116.0f;
}

// CIELAB (D65 white) of a colour given as 8-bit sRGB components.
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

float distance2(const Lab& p, const Lab& q) {
    const float dl = p.l - q.l, da = p.a - q.a, db = p.b - q.b;
    return dl * dl + da * da + db * db;
}

// A value rounded to the nearest whole number, halves away from zero, as
// std::lround does for values this small, without a call into the library.
int rounded(float v) {
    const int whole = int(v); // towards zero
    const float fraction = v - float(whole);
    return whole + (fraction >= 0.5f ? 1 : 0) - (fraction <= -0.5f ? 1 : 0);
}

// The 3-3-2 level (0 to `steps`) nearest to a component from 0 to 255.
int level(float component, int steps) {
    return std::clamp(rounded(component * float(steps) / 255.0f), 0, steps);
}

float clamp255(float v) {
    return std::min(std::max(v, 0.0f), 255.0f);
}

// The colour shown for each byte value (values beyond the colours wrap
// round, as the panel's index does).
std::array<QRgb, 256> shownByValue(const QList<QRgb>& colours) {
    std::array<QRgb, 256> shown{};
    for (std::size_t v = 0; v < shown.size(); ++v)
        shown[v] = colours[qsizetype(v) % colours.size()];
    return shown;
}

enum class Judge { ByEye, ByComponents };

// The mixes of table colours that ordered dithering picks from, one per
// colour to 6 bits a component (see ditherOrderedTable).
constexpr int MixSize = 16;
using Mix = std::array<std::uint8_t, MixSize>;
constexpr std::uint8_t NotMixed = 0xFF;

// What the nearest colours of one set of panel colours, judged one way,
// have been found to be: kept from one conversion to the next, as a window
// converts the same picture for the same panel again at each changed choice
// and most answers are then ready. Every answer is computed once, when it
// is first asked for.
struct NearestAnswers {
    NearestAnswers(const QList<QRgb>& colours, Judge judge) : colours(colours), judge(judge) {}

    const QList<QRgb> colours;
    const Judge judge;
    // By the wanted colour's components to 6 bits; -1 until found.
    std::vector<std::int16_t> cells = std::vector<std::int16_t>(1 << 18, -1);
    // By exact 8-bit components, hashed.
    std::vector<QRgb> exactKeys = std::vector<QRgb>(1 << 16, 0xFFFFFFFF);
    std::vector<std::uint8_t> exactValues = std::vector<std::uint8_t>(1 << 16, 0);
    // By the colour's components to 6 bits, made when ordered dithering
    // first needs them; NotMixed in the first place until made.
    std::vector<Mix> mixes;
};

// The answers for these colours and judge: the ones kept from an earlier
// conversion, else new ones. The last few are kept for each thread, so that
// conversions on different threads share nothing.
std::shared_ptr<NearestAnswers> answersFor(const QList<QRgb>& colours, Judge judge) {
    constexpr std::size_t Kept = 4;
    thread_local std::vector<std::shared_ptr<NearestAnswers>> kept; // the latest last
    const auto found = std::find_if(kept.begin(), kept.end(), [&](const auto& answers) {
        return answers->judge == judge && answers->colours == colours;
    });
    if (found != kept.end()) {
        std::rotate(found, found + 1, kept.end());
        return kept.back();
    }
    if (kept.size() == Kept)
        kept.erase(kept.begin());
    kept.push_back(std::make_shared<NearestAnswers>(colours, judge));
    return kept.back();
}

// Finds the panel colour nearest to a wanted colour, given as sRGB components
// from 0 to 255 (clamped), judged either as the eye judges (the smallest
// CIELAB difference) or by the components alone (the smallest distance of
// the sRGB values; on the 3-3-2 grid each component's nearest level).
// Answers are looked up by the wanted colour's components to 6 bits, each
// cell's answer computed once for the colours and judge.
class NearestColour {
public:
    NearestColour(const PanelFormat& format, Judge judge)
        : answers_(answersFor(panelColours(format), judge)), colours_(answers_->colours),
          grid332_(format.bitsPerPixel == 8), judge_(judge) {
        labs_.reserve(colours_.size());
        for (QRgb c : colours_)
            labs_.push_back(labOf(qRed(c), qGreen(c), qBlue(c)));
    }

    const QList<QRgb>& colours() const { return colours_; }

    int operator()(float r, float g, float b) {
        if (judge_ == Judge::ByComponents && grid332_)
            return (level(r, 7) << 5) | (level(g, 7) << 2) | level(b, 3);
        const int key = (bits6(r) << 12) | (bits6(g) << 6) | bits6(b);
        std::int16_t& answer = cells_[key];
        if (answer < 0)
            answer = std::int16_t(search(((key >> 12) << 2) + 2, (((key >> 6) & 63) << 2) + 2,
                                         ((key & 63) << 2) + 2));
        return answer;
    }

    // The nearest to exact 8-bit components.
    int exact(QRgb rgb) {
        rgb &= 0xFFFFFF;
        const std::size_t slot = (rgb * 2654435761u) >> 16 & 0xFFFF;
        if (answers_->exactKeys[slot] != rgb) {
            answers_->exactKeys[slot] = rgb;
            answers_->exactValues[slot] = std::uint8_t(search(qRed(rgb), qGreen(rgb), qBlue(rgb)));
        }
        return answers_->exactValues[slot];
    }

    // The ordered dithering's mixes, kept with the answers.
    std::vector<Mix>& mixes() {
        if (answers_->mixes.empty())
            answers_->mixes.assign(1 << 18, Mix{NotMixed});
        return answers_->mixes;
    }

private:
    static int bits6(float v) { return std::clamp(int(v), 0, 255) >> 2; }

    int search(int r, int g, int b) const {
        const Lab want = labOf(r, g, b);
        int best = 0;
        float bestDistance = INFINITY;
        const auto consider = [&](int v) {
            const QRgb c = colours_[v];
            const float dr = float(r - qRed(c)), dg = float(g - qGreen(c)),
                        db = float(b - qBlue(c));
            const float d = judge_ == Judge::ByEye ? distance2(want, labs_[std::size_t(v)])
                                                   : dr * dr + dg * dg + db * db;
            if (d < bestDistance) {
                bestDistance = d;
                best = v;
            }
        };
        if (!grid332_) {
            for (int v = 0; v < int(colours_.size()); ++v)
                consider(v);
            return best;
        }
        // The 3-3-2 colours form a grid: the nearest lies next to the grid
        // point that each component alone is nearest to.
        const int r0 = level(float(r), 7), g0 = level(float(g), 7), b0 = level(float(b), 3);
        for (int ri = std::max(r0 - 1, 0); ri <= std::min(r0 + 1, 7); ++ri)
            for (int gi = std::max(g0 - 1, 0); gi <= std::min(g0 + 1, 7); ++gi)
                for (int bi = std::max(b0 - 1, 0); bi <= std::min(b0 + 1, 3); ++bi)
                    consider((ri << 5) | (gi << 2) | bi);
        return best;
    }

    std::shared_ptr<NearestAnswers> answers_;
    std::int16_t* cells_ = answers_->cells.data();
    const QList<QRgb>& colours_;
    std::vector<Lab> labs_;
    bool grid332_;
    Judge judge_;
};

// ---- Dithering -------------------------------------------------------------

const QRgb* rowOf(const QImage& image, int y) {
    return reinterpret_cast<const QRgb*>(image.constScanLine(y));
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
    QImage grey(opaque.size(), QImage::Format_RGB32);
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

// ---- Fitting ---------------------------------------------------------------

QImage composited(const QImage& picture, QRgb background) {
    if (!picture.hasAlphaChannel())
        return picture.convertToFormat(QImage::Format_RGB32);
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    QImage result(source.size(), QImage::Format_RGB32);
    const int br = qRed(background), bg = qGreen(background), bb = qBlue(background);
    for (int y = 0; y < source.height(); ++y) {
        const QRgb* in = rowOf(source, y);
        QRgb* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            const QRgb p = in[x];
            const int a = qAlpha(p);
            const auto mix = [a](int c, int b) { return (c * a + b * (255 - a) + 127) / 255; };
            out[x] = a == 255 ? (p | 0xFF000000)
                              : qRgb(mix(qRed(p), br), mix(qGreen(p), bg), mix(qBlue(p), bb));
        }
    }
    return result;
}

QImage scaledTo(const QImage& image, QSize size) {
    if (image.size() == size)
        return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QSize atLeastOne(QSize size) {
    return {std::max(size.width(), 1), std::max(size.height(), 1)};
}

QString problemFor(const QString& path, const QString& reason) {
    return QStringLiteral("Cannot read %1: %2").arg(shownFileName(path), reason);
}

} // namespace

QString fitName(Fit fit) {
    switch (fit) {
    case Fit::Contain:
        return QStringLiteral("contain");
    case Fit::Cover:
        return QStringLiteral("cover");
    case Fit::Stretch:
        return QStringLiteral("stretch");
    }
    return {};
}

QString ditherName(Dither dither) {
    switch (dither) {
    case Dither::Diffusion:
        return QStringLiteral("diffusion");
    case Dither::Ordered:
        return QStringLiteral("ordered");
    case Dither::None:
        return QStringLiteral("none");
    }
    return {};
}

std::optional<Fit> fitFromName(const QString& name) {
    for (Fit fit : AllFits)
        if (fitName(fit) == name)
            return fit;
    return std::nullopt;
}

std::optional<Dither> ditherFromName(const QString& name) {
    for (Dither dither : AllDithers)
        if (ditherName(dither) == name)
            return dither;
    return std::nullopt;
}

bool isConvertibleSize(QSize size, int bitsPerPixel) {
    return size.width() >= 1 && size.height() >= 1 && size.height() <= MaxConvertedHeight &&
           qint64(size.width()) * bitsPerPixel <= MaxBitmapRowBits;
}

Checked<QImage> readPicture(const QString& path) {
    const FileKind kind = fileKind(path);
    if (!kind.exists)
        return {std::nullopt, problemFor(path, QStringLiteral("no such file"))};
    if (kind.isDirectory)
        return {std::nullopt, problemFor(path, QStringLiteral("it is a directory"))};
    // A pipe or a device could block the reader or never end.
    if (!kind.isFile)
        return {std::nullopt, problemFor(path, QStringLiteral("it is not a plain file"))};
    if (kind.size == 0)
        return {std::nullopt, problemFor(path, QStringLiteral("the file is empty"))};
    QFile file;
    if (const QString problem = openFile(file, path, QIODevice::ReadOnly); !problem.isEmpty())
        return {std::nullopt, problemFor(path, problem)};
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) {
        QString reason = reader.errorString();
        if (reader.error() == QImageReader::UnsupportedFormatError)
            reason = QStringLiteral("not a picture in a format the utility reads");
        return {std::nullopt, problemFor(path, reason)};
    }
    return {image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                          : QImage::Format_RGB32),
            {}};
}

QStringList pictureNameFilters() {
    QStringList filters;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        filters << QStringLiteral("*.") + QString::fromLatin1(format);
    return filters;
}

QImage fitPicture(const QImage& picture, const PanelFormat& format,
                  const ConversionOptions& options) {
    const QImage opaque = composited(picture, options.background);
    const QSize own = opaque.size();
    if (!options.size) {
        const QSize panel(format.width, format.height);
        if (own.width() <= panel.width() && own.height() <= panel.height())
            return opaque;
        return scaledTo(opaque, atLeastOne(own.scaled(panel, Qt::KeepAspectRatio)));
    }
    const QSize size = *options.size;
    switch (options.fit) {
    case Fit::Stretch:
        return scaledTo(opaque, size);
    case Fit::Cover: {
        // The largest centred part of the picture with the size's aspect ratio.
        const QSize part = atLeastOne(size.scaled(own, Qt::KeepAspectRatio));
        const QImage cropped =
            opaque.copy((own.width() - part.width()) / 2, (own.height() - part.height()) / 2,
                        part.width(), part.height());
        return scaledTo(cropped, size);
    }
    case Fit::Contain:
        break;
    }
    const QSize inner = atLeastOne(own.scaled(size, Qt::KeepAspectRatio));
    const QImage scaled = scaledTo(opaque, inner);
    QImage canvas(size, QImage::Format_RGB32);
    canvas.fill(options.background | 0xFF000000);
    const int left = (size.width() - inner.width()) / 2;
    const int top = (size.height() - inner.height()) / 2;
    for (int y = 0; y < inner.height(); ++y)
        std::copy_n(rowOf(scaled, y), inner.width(),
                    reinterpret_cast<QRgb*>(canvas.scanLine(top + y)) + left);
    return canvas;
}

namespace measure {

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

// Each index from -Radius to n - 1 + Radius mirrored into 0 .. n - 1.
std::vector<std::size_t> mirroredIndexes(int n) {
    std::vector<std::size_t> indexes(std::size_t(n) + 2 * Radius);
    for (int i = 0; i < n + 2 * Radius; ++i)
        indexes[std::size_t(i)] = std::size_t(mirrored(i - Radius, n));
    return indexes;
}

Plane blurred(const Plane& in, int width, int height) {
    const auto k = kernel();
    const auto columns = mirroredIndexes(width);
    const auto rows = mirroredIndexes(height);
    Plane across(in.size()), out(in.size());
    for (int y = 0; y < height; ++y) {
        const double* row = in.data() + std::size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            double s = 0;
            for (int i = 0; i <= 2 * Radius; ++i)
                s += k[i] * row[columns[std::size_t(x + i)]];
            across[std::size_t(y) * width + x] = s;
        }
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double s = 0;
            for (int i = 0; i <= 2 * Radius; ++i)
                s += k[i] * across[rows[std::size_t(y + i)] * width + x];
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

// Linear light of an sRGB value from 0 to 255, interpolated in a table of
// sixteenths (exact at whole values to 1e-6).
double linear(double v) {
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

double labF(double t) {
    constexpr double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
    return t > e ? std::cbrt(t) : (k * t + 16.0) / 116.0;
}

std::array<float, 3> lab(double r, double g, double b) {
    const double lr = linear(r), lg = linear(g), lb = linear(b);
    const double x = (0.4124564 * lr + 0.3575761 * lg + 0.1804375 * lb) / 0.95047;
    const double y = 0.2126729 * lr + 0.7151522 * lg + 0.0721750 * lb;
    const double z = (0.0193339 * lr + 0.1191920 * lg + 0.9503041 * lb) / 1.08883;
    const double fx = labF(x), fy = labF(y), fz = labF(z);
    return {float(116 * fy - 16), float(500 * (fx - fy)), float(200 * (fy - fz))};
}

std::vector<std::array<float, 3>> seenLab(const QImage& image, bool blur) {
    const auto p = measure::planes(image, blur);
    std::vector<std::array<float, 3>> labs(p[0].size());
    for (std::size_t i = 0; i < labs.size(); ++i)
        labs[i] = measure::lab(p[0][i], p[1][i], p[2][i]);
    return labs;
}

double meanDifference(const std::vector<std::array<float, 3>>& a,
                      const std::vector<std::array<float, 3>>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const float dl = a[i][0] - b[i][0], da = a[i][1] - b[i][1], db = a[i][2] - b[i][2];
        sum += std::sqrt(dl * dl + da * da + db * db);
    }
    return a.empty() ? 0 : sum / double(a.size());
}

} // namespace measure

namespace {

// The mean distance of the sRGB values of a picture and of its panel values
// shown in the panel's colours, both blurred as in differenceAsSeen:
// blurring is linear, so their difference is blurred rather than each
// picture. The rows are blurred across as the blur down needs them, the
// last few kept, so that the work stays in the cache.
double blurredDistance(const QImage& original, const QByteArray& values,
                       const QList<QRgb>& colours) {
    constexpr int Radius = measure::Radius, Taps = 2 * Radius + 1;
    const int width = original.width(), height = original.height();
    const auto k = measure::kernel();
    const auto columns = measure::mirroredIndexes(width);
    const auto rows = measure::mirroredIndexes(height);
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

// With a colour table, error diffusion judged by eye comes much closer on
// photos (0.5 to 0.8 of ImageMagick's difference) but can go astray on flat
// colours far from every table colour (1.7 on a logo), where judging by the
// components stays at ImageMagick's. Both are made, side by side; the one
// closer to the original once blurred as the eye blurs is kept.
void ditherDiffusionJudgedBoth(const QImage& opaque, NearestColour& byEye, PanelPicture& picture) {
    QByteArray byComponents(picture.values.size(), '\0');
    NearestColour nearest(picture.format, Judge::ByComponents);
    Diffusion both[] = {{byEye, picture.values.data(), picture.width},
                        {nearest, byComponents.data(), picture.width}};
    ditherDiffusion(opaque, both);
    const QList<QRgb>& colours = nearest.colours();
    if (byComponents != picture.values && blurredDistance(opaque, byComponents, colours) <
                                              blurredDistance(opaque, picture.values, colours))
        picture.values = byComponents;
}

} // namespace

PanelPicture ditherPicture(const QImage& fitted, const PanelFormat& format, Dither dither) {
    QImage opaque = fitted.format() == QImage::Format_RGB32
                        ? fitted
                        : fitted.convertToFormat(QImage::Format_RGB32);
    if (showsOnlyGreys(format))
        opaque = lightnessOnly(opaque);
    PanelPicture picture;
    picture.format = format;
    picture.width = opaque.width();
    picture.height = opaque.height();
    picture.values = QByteArray(qsizetype(picture.width) * picture.height, '\0');
    // Dithered on the 3-3-2 grid, the nearest by components leaves the
    // smallest error to spread and measures closer; `none` judges by eye.
    const bool grid = format.bitsPerPixel == 8;
    NearestColour nearest(format,
                          grid && dither != Dither::None ? Judge::ByComponents : Judge::ByEye);
    char* out = picture.values.data();
    switch (dither) {
    case Dither::Diffusion:
        if (grid) {
            Diffusion one[] = {{nearest, out, picture.width}};
            ditherDiffusion(opaque, one);
        } else {
            ditherDiffusionJudgedBoth(opaque, nearest, picture);
        }
        break;
    case Dither::Ordered:
        if (format.bitsPerPixel == 8)
            ditherOrderedGrid(opaque, nearest, out);
        else
            ditherOrderedTable(opaque, nearest, out);
        break;
    case Dither::None:
        ditherNone(opaque, nearest, out);
        break;
    }
    return picture;
}

PanelPicture convertPicture(const QImage& picture, const PanelFormat& format,
                            const ConversionOptions& options) {
    return ditherPicture(fitPicture(picture, format, options), format, options.dither);
}

QImage panelImage(const PanelPicture& picture) {
    const QList<QRgb> colours = panelColours(picture.format);
    const std::array<QRgb, 256> shown = shownByValue(colours);
    QImage image(picture.width, picture.height, QImage::Format_RGB32);
    const auto* value = reinterpret_cast<const std::uint8_t*>(picture.values.constData());
    for (int y = 0; y < picture.height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < picture.width; ++x)
            row[x] = shown[*value++];
    }
    return image;
}

BitmapInfo panelBitmap(const PanelPicture& picture) {
    const int depth = picture.format.bitsPerPixel;
    BitmapInfo bitmap;
    bitmap.width = std::int16_t(picture.width);
    bitmap.height = picture.height;
    bitmap.bitsPerPixel = std::int16_t(depth);
    bitmap.stride = computeStride(bitmap.width, bitmap.bitsPerPixel);
    bitmap.rowBytes = computeRowBytes(bitmap.width, bitmap.bitsPerPixel);
    bitmap.pixels = QByteArray(qsizetype(bitmap.stride) * bitmap.height, '\0');
    const int perByte = 8 / depth;
    const int mask = (1 << depth) - 1;
    const auto* values = reinterpret_cast<const std::uint8_t*>(picture.values.constData());
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* in = values + qsizetype(y) * picture.width;
        auto* out = reinterpret_cast<std::uint8_t*>(bitmap.pixels.data()) +
                    qsizetype(bitmap.stride) * (picture.height - 1 - y);
        for (int x = 0; x < picture.width; ++x) {
            const int shift = depth * (perByte - 1 - x % perByte);
            out[x / perByte] |= std::uint8_t((in[x] & mask) << shift);
        }
    }
    return bitmap;
}

QByteArray bmpFile(const PanelPicture& picture) {
    const BitmapInfo bitmap = panelBitmap(picture);
    const QList<QRgb> colours = panelColours(picture.format);
    constexpr int FileHeader = 14, InfoHeader = 40;
    const qint64 pixelOffset = FileHeader + InfoHeader + 4 * colours.size();
    QByteArray file(pixelOffset, '\0');
    auto* head = reinterpret_cast<uchar*>(file.data());
    const auto put16 = [head](int at, quint16 v) { qToLittleEndian(v, head + at); };
    const auto put32 = [head](int at, quint32 v) { qToLittleEndian(v, head + at); };
    head[0] = 'B';
    head[1] = 'M';
    put32(2, quint32(pixelOffset + bitmap.pixels.size()));
    put32(10, quint32(pixelOffset));
    put32(14, InfoHeader);
    put32(18, quint32(bitmap.width));
    put32(22, quint32(bitmap.height));
    put16(26, 1); // planes
    put16(28, quint16(bitmap.bitsPerPixel));
    put32(30, 0); // uncompressed
    put32(34, quint32(bitmap.pixels.size()));
    put32(38, 2835); // 72 dots an inch
    put32(42, 2835);
    put32(46, quint32(colours.size()));
    put32(50, 0);
    for (qsizetype i = 0; i < colours.size(); ++i) {
        uchar* entry = head + FileHeader + InfoHeader + 4 * i;
        entry[0] = uchar(qBlue(colours[i]));
        entry[1] = uchar(qGreen(colours[i]));
        entry[2] = uchar(qRed(colours[i]));
    }
    file.append(bitmap.pixels);
    return file;
}

DownloadEstimate estimateDownload(const BitmapInfo& bitmap, int baud) {
    DownloadEstimate estimate;
    const QByteArray bytes = sendingOrder(bitmap);
    estimate.rawBytes = bytes.size();
    estimate.runLengthBytes = encodeRunLength(bytes).size() + 1;
    // Each byte and its acknowledgement: ten bit times each.
    const double secondsPerByte = baud > 0 ? 20.0 / baud : 0.0;
    estimate.rawSeconds = estimate.rawBytes * secondsPerByte;
    estimate.runLengthSeconds = estimate.runLengthBytes * secondsPerByte;
    return estimate;
}

double differenceAsSeen(const QImage& original, const QImage& converted, bool blur) {
    if (original.size() != converted.size() || original.isNull())
        return INFINITY;
    return measure::meanDifference(measure::seenLab(original, blur),
                                   measure::seenLab(converted, blur));
}

} // namespace orvik
