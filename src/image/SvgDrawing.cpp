// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/SvgDrawing.h"

#include "image/Colours.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QXmlStreamReader>

namespace orvik::conversion {

namespace {

// Where a drawn picture keeps its drawing: the document's bytes, one
// character each.
const QString DocumentKey = QStringLiteral("orvik-svg-document");

QByteArray documentOf(const QImage& picture) {
    return picture.text(DocumentKey).toLatin1();
}

// The drawing's pixels, transparent where it draws nothing: `bounds` is
// where its whole viewBox lands.
QImage drawn(QSvgRenderer& renderer, QSize size, const QRectF& bounds) {
    QImage image = allocated(QImage(size, QImage::Format_ARGB32_Premultiplied));
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&painter, bounds);
    painter.end();
    return allocated(image.convertToFormat(QImage::Format_ARGB32));
}

// Whether the document draws text: text is drawn with the fonts of a GUI
// application, and without one the renderer would end the program.
bool drawsText(const QByteArray& document) {
    QXmlStreamReader xml(document);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            (xml.name() == QLatin1String("text") || xml.name() == QLatin1String("textArea")))
            return true;
    return false;
}

} // namespace

bool looksLikeSvg(const QString& path, const QByteArray& head) {
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive) ||
        path.endsWith(QLatin1String(".svgz"), Qt::CaseInsensitive))
        return true;
    // An XML declaration, comments and a document type may come before the
    // first element.
    static const QRegularExpression firstElement(
        QStringLiteral(
            R"(^(\xEF\xBB\xBF)?\s*(<\?xml[^>]*>\s*)?(<!--.*?-->\s*|<!DOCTYPE[^>]*>\s*)*<svg[\s>])"),
        QRegularExpression::DotMatchesEverythingOption);
    return firstElement.match(QString::fromLatin1(head)).hasMatch();
}

Checked<QImage> readSvg(const QByteArray& document) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && drawsText(document))
        return {std::nullopt, QStringLiteral("the drawing holds text, which only a program "
                                             "with fonts at hand can draw")};
    QSvgRenderer renderer(document);
    if (!renderer.isValid())
        return {std::nullopt, QStringLiteral("not an SVG drawing the utility can draw")};
    const QSize own = renderer.defaultSize();
    if (own.isEmpty())
        return {std::nullopt, QStringLiteral("the drawing has no size (no width and height, "
                                             "no viewBox, and nothing drawn)")};
    // As large as the image readers would read a picture, and no larger.
    const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    if (limit > 0 && qint64(own.width()) * own.height() * 4 > limit)
        return {std::nullopt, QStringLiteral("the drawing's own size, %1 x %2, is too large to "
                                             "draw")
                                  .arg(own.width())
                                  .arg(own.height())};
    QImage picture = drawn(renderer, own, QRectF(QPointF(0, 0), own));
    picture.setText(DocumentKey, QString::fromLatin1(document));
    return {picture, {}};
}

bool isDrawing(const QImage& picture) {
    return !picture.text(DocumentKey).isEmpty();
}

QImage drawnAt(const QImage& picture, QSize size, const QRectF& part) {
    QSvgRenderer renderer(documentOf(picture));
    const QSizeF own = picture.size();
    const double sx = size.width() / part.width();
    const double sy = size.height() / part.height();
    return drawn(renderer, size,
                 QRectF(-part.x() * sx, -part.y() * sy, own.width() * sx, own.height() * sy));
}

} // namespace orvik::conversion
