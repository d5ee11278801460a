// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/gui/LayoutViews.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace orvik {

namespace {

// The panel is shown in a box of at most this size.
const QSize PanelBox(640, 480);

} // namespace

// Index 0 gets hue 200, index 1 hue 337 and index 2 hue 115 (475 less a full turn of 360).
// Saturation and value are fixed, so the colours differ in hue alone.
QColor layoutPictureColour(qsizetype index) {
    // The golden angle apart: neighbours in the list differ most.
    return QColor::fromHsv(int(std::fmod(200 + double(index) * 137.508, 360)), 120, 235);
}

PanelView::PanelView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMouseTracking(false);
    // Gives the widget a size and a scale before any layout is known: 320 by 240 fits the box
    // twice, so it starts at 640 by 480.
    setPanel({320, 240}, {}, {});
}

void PanelView::setPanel(QSize panelSize, const QImage& panel, const QList<QRect>& places,
                         const QString& note) {
    // An empty size, which is how a caller says that no panel is known, is replaced here so that
    // the divisions below have something to divide by.
    panelSize_ = panelSize.isEmpty() ? QSize(320, 240) : panelSize;
    panel_ = panel;
    places_ = places;
    note_ = note;
    const double fit = std::min(double(PanelBox.width()) / panelSize_.width(),
                                double(PanelBox.height()) / panelSize_.height());
    // Scaling up keeps to whole steps: 240 by 128 would fit 2.67 times and is shown at 2. Scaling
    // down takes the exact fit: 800 by 480 is shown at 0.8.
    scale_ = fit >= 1 ? std::floor(fit) : fit;
    const QSize shown(int(std::ceil(panelSize_.width() * scale_)),
                      int(std::ceil(panelSize_.height() * scale_)));
    // sizeHint returns the current size, so the surrounding layout is told of a new one, and is
    // left alone when the size stays the same.
    if (size() != shown) {
        setFixedSize(shown);
        updateGeometry();
    }
    update();
}

// The index is kept through later calls of setPanel. One that matches no place draws no outline.
void PanelView::setSelected(int index) {
    if (selected_ == index)
        return;
    selected_ = index;
    update();
}

QSize PanelView::sizeHint() const {
    return size();
}

// The half pixel aims at the middle: at scale 2, pixel 3 gives 7, which panelPixel turns back into
// 3.
QPoint PanelView::widgetPoint(QPoint pixel) const {
    return QPoint(int((pixel.x() + 0.5) * scale_), int((pixel.y() + 0.5) * scale_));
}

// Rounds down, not towards zero, because a drag can leave the widget: at scale 2, x = -1 is pixel
// -1 and not 0.
QPoint PanelView::panelPixel(QPointF at) const {
    return QPoint(int(std::floor(at.x() / scale_)), int(std::floor(at.y() / scale_)));
}

int PanelView::pictureAt(QPoint pixel) const {
    // The last one shown lies on top.
    for (qsizetype i = places_.size() - 1; i >= 0; --i)
        if (places_.at(i).contains(pixel))
            return int(i);
    return -1;
}

void PanelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (panel_.isNull()) {
        painter.fillRect(rect(), palette().color(QPalette::Mid));
        painter.setPen(palette().color(QPalette::BrightText));
        painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, note_);
        return;
    }
    // Pixels stay square and sharp when scaled up.
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(panel_.size()) * scale_), panel_);
    for (qsizetype i = 0; i < places_.size(); ++i) {
        const QRect& place = places_.at(i);
        if (place.isEmpty() || i != selected_)
            continue;
        const QRectF shown(place.x() * scale_, place.y() * scale_, place.width() * scale_,
                           place.height() * scale_);
        // The black line lies under the dashed one and fills its gaps, so the outline shows on
        // light and dark pictures alike.
        painter.setPen(QPen(Qt::black, 1));
        painter.drawRect(shown.adjusted(0.5, 0.5, -0.5, -0.5));
        painter.setPen(QPen(layoutPictureColour(i).lighter(120), 1, Qt::DashLine));
        painter.drawRect(shown.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

void PanelView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint pixel = panelPixel(event->position());
    const int index = pictureAt(pixel);
    // The callback may lead to setPanel and new places, but places_ is read again below, so it
    // must still hold an entry for `index`.
    if (picked)
        picked(index);
    // A press beside the pictures stores -1, which makes the moves and the release after it do
    // nothing.
    dragging_ = index;
    // A press at pixel 50, 40 on a picture at 32, 30 keeps 18, 10. With the pointer at 60, 40 the
    // corner is then reported as 42, 30, so the picture does not jump to the pointer.
    if (index >= 0)
        grab_ = pixel - places_.at(index).topLeft();
}

void PanelView::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ < 0 || !(event->buttons() & Qt::LeftButton))
        return;
    if (dragged)
        dragged(dragging_, panelPixel(event->position()) - grab_, false);
}

// A click without a move ends here too, and reports the place the picture already has.
void PanelView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || dragging_ < 0)
        return;
    const int index = dragging_;
    dragging_ = -1;
    if (dragged)
        dragged(index, panelPixel(event->position()) - grab_, true);
}

EepromBar::EepromBar(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize EepromBar::sizeHint() const {
    return {400, 28};
}

void EepromBar::setParts(qint64 eepromSize, const QList<Part>& parts) {
    size_ = eepromSize;
    parts_ = parts;
    update();
}

void EepromBar::setSelected(int index) {
    if (selected_ == index)
        return;
    selected_ = index;
    update();
}

QRect EepromBar::barRect() const {
    return rect().adjusted(1, 1, -1, -1);
}

// With 32768 bytes and a part of 5000 starting at 32768, the bar spans 37768 bytes.
qint64 EepromBar::extent() const {
    qint64 end = size_;
    for (const Part& part : parts_)
        end = std::max(end, part.address + part.bytes);
    return end;
}

// Divides by the extent, so callers first make sure that size_ is above zero.
int EepromBar::xOf(qint64 address) const {
    const QRect bar = barRect();
    return bar.left() + int(double(address) * bar.width() / double(extent()));
}

QRect EepromBar::overRect() const {
    const QRect bar = barRect();
    if (size_ <= 0 || extent() <= size_)
        return {};
    const int left = xOf(size_);
    return {left, bar.top(), bar.right() + 1 - left, bar.height()};
}

// An index out of range gives an empty rectangle, so paintEvent can pass the selection on even
// when it is -1.
QRect EepromBar::partRect(int index) const {
    const QRect bar = barRect();
    if (index < 0 || index >= parts_.size() || size_ <= 0 || parts_.at(index).bytes <= 0)
        return {};
    // In address order, each part starts where it lies, or after the part
    // before it when that one was drawn wider than its bytes, so that the
    // smallest neither vanishes nor covers its neighbour.
    QList<qsizetype> order(parts_.size());
    std::iota(order.begin(), order.end(), 0);
    // Stable, so parts at the same address keep their order in the list and do not change places
    // between paints.
    std::stable_sort(order.begin(), order.end(), [this](qsizetype a, qsizetype b) {
        return parts_.at(a).address < parts_.at(b).address;
    });
    int drawnEnd = bar.left();
    for (qsizetype i : order) {
        const Part& part = parts_.at(i);
        if (part.bytes <= 0)
            continue;
        const int left = std::max(xOf(part.address), drawnEnd);
        const int right = std::max(xOf(part.address + part.bytes), left + 2);
        drawnEnd = right;
        if (i == index)
            return {left, bar.top(), right - left, bar.height()};
    }
    return {};
}

// A part that is not drawn has an empty rectangle, whose right edge lies before its left, so no x
// falls on it.
int EepromBar::partAt(int x) const {
    for (qsizetype i = 0; i < parts_.size(); ++i) {
        const QRect r = partRect(int(i));
        if (x >= r.left() && x <= r.right())
            return int(i);
    }
    return -1;
}

QString EepromBar::freeText(int x) const {
    const QRect bar = barRect();
    if (size_ <= 0 || bar.width() <= 0)
        return {};
    // The reverse of xOf. The margin left of the bar would give a negative address, hence the
    // lower bound of 0.
    const qint64 address =
        std::max<qint64>(qint64(double(x - bar.left()) * double(extent()) / bar.width()), 0);
    if (address >= size_)
        return QStringLiteral("past the EEPROM's end: %L1 bytes of pictures with no room")
            .arg(extent() - size_);
    // Starts with the whole EEPROM and narrows it to the nearest parts on both sides. With parts
    // at 0 to 99 and 200 to 299, address 150 gives 100 to 199, 100 bytes.
    qint64 from = 0, to = size_;
    for (const Part& part : parts_) {
        if (part.address + part.bytes <= address)
            from = std::max(from, part.address + part.bytes);
        else if (part.address > address)
            to = std::min(to, part.address);
    }
    return QStringLiteral("free: %L1 to %L2, %L3 bytes").arg(from).arg(to - 1).arg(to - from);
}

void EepromBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect bar = barRect();
    painter.fillRect(bar, palette().color(QPalette::Base));
    const QRect over = overRect();
    const QColor overColour(0xb0, 0, 0);
    for (qsizetype i = 0; i < parts_.size(); ++i)
        painter.fillRect(partRect(int(i)), parts_.at(i).colour);
    // Drawn after the parts, whose colours show through the gaps of the hatching.
    if (!over.isEmpty()) {
        // Hatched past the end, and the end itself a line.
        painter.fillRect(over, QBrush(overColour, Qt::BDiagPattern));
        painter.fillRect(QRect(over.left(), bar.top(), 2, bar.height()), overColour);
    }
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(bar.adjusted(0, 0, -1, -1));
    if (const QRect chosen = partRect(selected_); !chosen.isEmpty()) {
        painter.setPen(QPen(palette().color(QPalette::Text), 2));
        painter.drawRect(chosen.adjusted(1, 1, -1, -1));
    }
}

void EepromBar::mousePressEvent(QMouseEvent* event) {
    const int index = partAt(int(event->position().x()));
    if (index >= 0 && picked)
        picked(index);
}

bool EepromBar::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int index = partAt(help->pos().x());
        const QString text = index >= 0 ? parts_.at(index).text : freeText(help->pos().x());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

} // namespace orvik
