// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "files/Checked.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

// SVG drawings among the pictures to convert. A drawing is read as a
// picture of its own size, as any other picture, but the picture carries
// the drawing with it, so that fitting draws it anew at the size the
// conversion asks, its edges sharp and its transparent parts kept, rather
// than scaling its pixels. The renderer is used here only.
namespace orvik::conversion {

// Whether a file with this name and these first bytes is an SVG drawing: a
// name that ends in .svg or .svgz, or XML whose first element is <svg>.
bool looksLikeSvg(const QString& path, const QByteArray& head);

// The drawing in `document` (SVG, or SVG compressed with gzip) drawn at its
// own size (its width and height, else its viewBox's, else that of what it
// draws), as ARGB32,
// transparent where it draws nothing, and carrying the document. A
// document the renderer cannot read, or one without a size, gives the
// reason instead.
Checked<QImage> readSvg(const QByteArray& document);

// Whether the picture was read from a drawing.
bool isDrawing(const QImage& picture);

// The picture's drawing drawn into an image of `size`, transparent where it
// draws nothing (ARGB32): the part `part` of the drawing, in the pixels of
// its own size, fills the whole image. The picture must be a drawing.
QImage drawnAt(const QImage& picture, QSize size, const QRectF& part);

} // namespace orvik::conversion
