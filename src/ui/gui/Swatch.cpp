// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/gui/Swatch.h"

#include <QPainter>

namespace orvik::ui {

// Keeps a shape and a colour that paintEvent draws from; a changed colour only queues a repaint
// through update().
Swatch::Swatch(QWidget* parent, Shape shape) : QWidget(parent), shape_(shape) {
    // paintEvent leaves the corners outside the shape untouched, so Qt must still paint the
    // background beneath them.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void Swatch::setFillColour(const QColor& colour) {
    if (colour == fill_)
        return;
    fill_ = colour;
    update();
}

void Swatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(fill_);
    // Half a pixel in, so that the border lies on whole pixels.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (shape_ == Shape::Oval) {
        painter.drawEllipse(shape);
    } else {
        // A quarter of the shorter side: a 40 x 20 widget gives 19 / 4 = 4.75.
        const qreal radius = qMin(shape.width(), shape.height()) / 4;
        painter.drawRoundedRect(shape, radius, radius);
    }
}

} // namespace orvik::ui
