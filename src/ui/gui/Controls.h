// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCheckBox>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace orvik::ui {

// Windows are laid out in twips, 15 to a pixel; Qt scales the pixels for
// high-density screens.
inline int twips(int value) {
    return (value + 7) / 15;
}
inline QRect twipsRect(int left, int top, int width, int height) {
    return {twips(left), twips(top), twips(width), twips(height)};
}

// The bold 7.8-point sans-serif of frames, buttons and some labels.
QFont boldFont(double points = 7.8);
// The application's default font, set so that a control does not inherit
// the bold type of the frame that holds it.
QFont plainFont();

// Each control gets its name as objectName, its place in twips relative to
// its container, and its caption.
template <class W> W* place(W* widget, const QString& name, const QRect& at) {
    widget->setObjectName(name);
    widget->setGeometry(at);
    return widget;
}

QPushButton* makeButton(QWidget* parent, const QString& name, const QString& caption,
                        const QRect& at, bool bold = true);
QGroupBox* makeFrame(QWidget* parent, const QString& name, const QString& caption, const QRect& at);
QLabel* makeLabel(QWidget* parent, const QString& name, const QString& caption, const QRect& at,
                  Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop);
// Whether a label's caption fits its box in `font`: on one line, or, for a
// label that wraps its words, in the lines the box is high.
bool captionFits(const QLabel* label, const QFont& font);
// Narrows a label's type a step at a time, to no less than 80 per cent of
// its width, until its caption fits its box; a caption that does not fit
// even then keeps its type. The boxes were sized for a narrower type than
// the sans-serif found here, and a cut-off word or line would mislead.
void condenseToFit(QLabel* label);
// Sets a one-line label's caption, shortened when it does not fit by whole
// words taken from its middle (never part of a number), with the whole
// text as its tooltip.
void setElidedCaption(QLabel* label, const QString& text);
// The words of `text` that fit `width` in `metrics`, those from the middle
// given up first and replaced by an ellipsis; the first and last words stay.
QString elideWordsInMiddle(const QString& text, const QFontMetrics& metrics, int width);
QLineEdit* makeTextBox(QWidget* parent, const QString& name, const QString& text, const QRect& at);
QCheckBox* makeCheckBox(QWidget* parent, const QString& name, const QString& caption,
                        const QRect& at);
QRadioButton* makeOption(QWidget* parent, const QString& name, const QString& caption,
                         const QRect& at);
QFrame* makeHorizontalLine(QWidget* parent, const QString& name, int left, int top, int right);
// A picture box that stretches its picture to its own size.
QLabel* makeImage(QWidget* parent, const QString& name, const QRect& at);
// A vertical scroll bar over 0 to `maximum` whose largest value is at the
// top end, so that its upper arrow raises the value; arrows and track move
// it by 1. Read and set it through risingValue and setRisingValue.
QScrollBar* makeRisingScrollBar(QWidget* parent, const QString& name, const QRect& at, int maximum,
                                int value = 0);
int risingValue(const QScrollBar* bar);
void setRisingValue(QScrollBar* bar, int value);

// How a value box paired with a scroll bar reads what was typed into it:
// the value, or nothing when the text is not one.
using TypedValueReader = std::function<std::optional<int>(const QString& text)>;
// A whole decimal number, blanks around it allowed.
std::optional<int> wholeNumber(const QString& text);
// Pairs a value box with the rising scroll bar whose value it shows. When
// the user leaves the box or presses Enter, a value it reads that lies in
// the bar's range moves the bar (whose change handler then shows it);
// anything else is refused, and the box shows the bar's value again as
// `shown` writes it. A box left unedited keeps its text.
void pairWithBar(QLineEdit* box, QScrollBar* bar, std::function<QString(int)> shown,
                 TypedValueReader read = wholeNumber);
// Applies what was typed into a paired box at once, as leaving it does: an
// action started from the keyboard, with the box still focused, sends what
// the box shows.
void applyTypedValue(QLineEdit* box);

// The change events of the window layer: raised when the value changes,
// whether the user or the code changed it, and not when a value is set to
// what it already holds.
void onClick(QCheckBox* box, std::function<void()> handler);
// For an option button: raised when it becomes selected.
void onClick(QRadioButton* option, std::function<void()> handler);
void onChange(QScrollBar* bar, std::function<void()> handler);

} // namespace orvik::ui
