// SPDX-License-Identifier: GPL-3.0-or-later
// A picture fitted to the panel: composited over the background and scaled
// into the converted size by the chosen fit.
#include "image/Conversion.h"

#include "image/Colours.h"
#include "image/SvgDrawing.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace orvik {

using conversion::allocated;
using conversion::rowOf;

namespace {

QImage composited(const QImage& picture, QRgb background) {
    if (!picture.hasAlphaChannel())
        return allocated(picture.convertToFormat(QImage::Format_RGB32));
    const QImage source = allocated(picture.convertToFormat(QImage::Format_ARGB32));
    QImage result = allocated(QImage(source.size(), QImage::Format_RGB32));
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
    return allocated(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// The largest size with the aspect ratio of `own` that fits inside `box`,
// each side rounded to the nearest pixel (a 788 x 256 logo inside 320 x 240
// is 320 x 104) and at least one.
QSize scaledInside(QSize own, QSize box) {
    const double scale =
        std::min(double(box.width()) / own.width(), double(box.height()) / own.height());
    return {std::clamp(int(std::lround(own.width() * scale)), 1, box.width()),
            std::clamp(int(std::lround(own.height() * scale)), 1, box.height())};
}

// Where a length starts centred in a longer one, the odd spare pixel before
// it (213 rows centred in 240 start at row 14).
int centred(int length, int within) {
    return (within - length + 1) / 2;
}

} // namespace

QSize convertedSize(QSize picture, const PanelFormat& format, const ConversionOptions& options) {
    if (options.size)
        return *options.size;
    // The panel, no larger than the largest bitmap at its depth.
    const QSize panel(std::min(format.width, MaxBitmapRowBits / std::max(format.bitsPerPixel, 1)),
                      std::min(format.height, MaxConvertedHeight));
    if (picture.width() <= panel.width() && picture.height() <= panel.height())
        return picture;
    // A picture larger than the panel fills it, contained.
    return panel;
}

namespace {

// Where a picture of size `own` contained in `size` lies: as large as
// fits with its aspect ratio, centred.
QRect containedArea(QSize own, QSize size) {
    const QSize inner = scaledInside(own, size);
    return {QPoint(centred(inner.width(), size.width()), centred(inner.height(), size.height())),
            inner};
}

// The picture fitted into `size` by `fit`: `draw` gives a part of the
// picture, a rectangle of its own pixels, drawn opaque into a size.
QImage fitted(QSize own, QSize size, Fit fit, QRgb background,
              const std::function<QImage(QSize size, const QRect& part)>& draw) {
    const QRect whole(QPoint(0, 0), own);
    switch (fit) {
    case Fit::Stretch:
        return draw(size, whole);
    case Fit::Cover: {
        // The largest centred part of the picture with the size's aspect ratio.
        const QSize part = scaledInside(size, own);
        return draw(size, QRect(QPoint(centred(part.width(), own.width()),
                                       centred(part.height(), own.height())),
                                part));
    }
    case Fit::Contain:
        break;
    }
    const QRect inner = containedArea(own, size);
    const QImage scaled = draw(inner.size(), whole);
    if (inner.size() == size)
        return scaled;
    QImage canvas = allocated(QImage(size, QImage::Format_RGB32));
    canvas.fill(background | 0xFF000000);
    for (int y = 0; y < inner.height(); ++y)
        std::copy_n(rowOf(scaled, y), inner.width(),
                    reinterpret_cast<QRgb*>(canvas.scanLine(inner.top() + y)) + inner.left());
    return canvas;
}

} // namespace

QImage fitPicture(const QImage& picture, const PanelFormat& format,
                  const ConversionOptions& options) {
    const QSize own = picture.size();
    const QSize size = convertedSize(own, format, options);
    const Fit fit = options.size ? options.fit : Fit::Contain;
    const QRgb background = options.background;
    // A drawing is drawn anew at the size asked, its edges sharp; only its
    // transparent parts are composited.
    if (conversion::isDrawing(picture))
        return fitted(own, size, fit, background, [&](QSize to, const QRect& part) {
            return composited(conversion::drawnAt(picture, to, part), background);
        });
    const QImage opaque = composited(picture, background);
    if (!options.size && size == own)
        return opaque;
    return fitted(own, size, fit, background, [&](QSize to, const QRect& part) {
        return scaledTo(part.size() == own ? opaque : allocated(opaque.copy(part)), to);
    });
}

QRect fittedArea(QSize picture, const PanelFormat& format, const ConversionOptions& options) {
    const QSize size = convertedSize(picture, format, options);
    if ((!options.size && size == picture) || (options.size && options.fit != Fit::Contain))
        return {QPoint(0, 0), size};
    return containedArea(picture, size);
}

} // namespace orvik
