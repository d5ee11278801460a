// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QWidget>

namespace orvik::ui {

// A colour swatch: a shape filled with one solid colour inside a thin black
// border, either a rounded rectangle or an oval filling its rectangle.
class Swatch final : public QWidget {
public:
    enum class Shape { RoundedRectangle, Oval };
    explicit Swatch(QWidget* parent, Shape shape = Shape::RoundedRectangle);

    Shape shape() const { return shape_; }
    QColor fillColour() const { return fill_; }
    // Repaints only when the colour differs.
    void setFillColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shape shape_;
    QColor fill_ = Qt::black;
};

} // namespace orvik::ui
