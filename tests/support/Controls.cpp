// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/Controls.h"

#include <QStyle>
#include <QStyleOptionSlider>

namespace orvik::test {

namespace {
// The style computes the part's rectangle from the option, and initFrom fills in only the general
// widget state, so the slider fields are copied by hand. The point is in the bar's own coordinates
// and goes stale once its value, range or size changes: ask for the thumb again after each move.
QPoint centreOf(QScrollBar* bar, QStyle::SubControl part) {
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar).center();
}
} // namespace

QPoint upperArrow(QScrollBar* bar) {
    return centreOf(bar, QStyle::SC_ScrollBarSubLine);
}

QPoint lowerArrow(QScrollBar* bar) {
    return centreOf(bar, QStyle::SC_ScrollBarAddLine);
}

QPoint thumb(QScrollBar* bar) {
    return centreOf(bar, QStyle::SC_ScrollBarSlider);
}

} // namespace orvik::test
