// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>

namespace orvik {

// The colour that marks the picture at `index` of a layout wherever the
// layout window shows it: in the list, in the EEPROM bar and around it on
// the panel.
QColor layoutPictureColour(qsizetype index);

// The panel as a layout leaves it, at a whole scale when it fits (smaller
// when it does not), with the chosen picture outlined. A press on a placed
// picture chooses it, and dragging moves it: the view reports where its top
// left corner would go, in panel pixels, and the window says where it goes.
class PanelView final : public QWidget {
    Q_OBJECT
public:
    explicit PanelView(QWidget* parent = nullptr);

    // The panel's picture (null while there is none to show, `note` saying
    // why) and where each picture of the layout lies on it, in panel pixels
    // (an empty rectangle for one without a place).
    void setPanel(QSize panelSize, const QImage& panel, const QList<QRect>& places,
                  const QString& note = {});
    void setSelected(int index);

    // Widget pixels a panel pixel.
    double scale() const { return scale_; }
    // The centre of the panel pixel `pixel` in the widget, for a press.
    QPoint widgetPoint(QPoint pixel) const;

    // A press on picture `index` (-1: on none).
    std::function<void(int index)> picked;
    // Picture `index` dragged so that its top left corner would be at
    // `topLeft`; `done` when the button is released.
    std::function<void(int index, QPoint topLeft, bool done)> dragged;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPoint panelPixel(QPointF at) const;
    int pictureAt(QPoint pixel) const;

    QSize panelSize_;
    QImage panel_;
    QList<QRect> places_;
    QString note_;
    int selected_ = -1;
    double scale_ = 1;
    int dragging_ = -1;
    QPoint grab_; // the pressed pixel less the dragged picture's corner
};

// The EEPROM from its first byte to its last, each stored picture a stretch
// in its colour, the free space pale; the tooltip names what lies under the
// pointer, and a click on a picture chooses it. Parts past the EEPROM's end
// (pictures with no room) make the bar over-full: it then spans them too,
// and the stretch past the end is marked.
class EepromBar final : public QWidget {
    Q_OBJECT
public:
    struct Part {
        qint64 address = 0;
        qint64 bytes = 0;
        QString text; // the tooltip
        QColor colour;
    };
    explicit EepromBar(QWidget* parent = nullptr);

    void setParts(qint64 eepromSize, const QList<Part>& parts);
    void setSelected(int index);
    // The part under the widget's x, -1 for free space.
    int partAt(int x) const;
    // The stretch of the bar past the EEPROM's end; empty when every part
    // lies inside it.
    QRect overRect() const;
    // Where part `index` is drawn: at least 2 pixels wide so that the
    // smallest shows, pushed past a smaller neighbour drawn wider.
    QRect partRect(int index) const;

    std::function<void(int index)> picked;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect barRect() const;
    QString freeText(int x) const;
    // The bytes the bar spans: the EEPROM, and any part past its end.
    qint64 extent() const;
    int xOf(qint64 address) const;

    qint64 size_ = 0;
    QList<Part> parts_;
    int selected_ = -1;
};

} // namespace orvik
