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

namespace orvik::ui {

// Windows are laid out in twips, 15 to a pixel; Qt scales the pixels for
// high-density screens.
inline int Tw(int twips) {
    return (twips + 7) / 15;
}
inline QRect TwRect(int left, int top, int width, int height) {
    return {Tw(left), Tw(top), Tw(width), Tw(height)};
}

// The bold 7.8-point sans-serif of frames, buttons and some labels.
QFont BoldFont(double points = 7.8);
// The application's default font, set so that a control does not inherit
// the bold type of the frame that holds it.
QFont PlainFont();

// Each control gets its name as objectName, its place in twips relative to
// its container, and its caption.
template <class W> W* Place(W* widget, const QString& name, const QRect& twipsRect) {
    widget->setObjectName(name);
    widget->setGeometry(twipsRect);
    return widget;
}

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& caption,
                        const QRect& at, bool bold = true);
QGroupBox* MakeFrame(QWidget* parent, const QString& name, const QString& caption, const QRect& at);
QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& caption, const QRect& at,
                  Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop);
QLineEdit* MakeTextBox(QWidget* parent, const QString& name, const QString& text, const QRect& at);
QCheckBox* MakeCheckBox(QWidget* parent, const QString& name, const QString& caption,
                        const QRect& at);
QRadioButton* MakeOption(QWidget* parent, const QString& name, const QString& caption,
                         const QRect& at);
QFrame* MakeHorizontalLine(QWidget* parent, const QString& name, int left, int top, int right);
// A picture box that stretches its picture to its own size.
QLabel* MakeImage(QWidget* parent, const QString& name, const QRect& at);

// The change events of the window layer: raised when the value changes,
// whether the user or the code changed it, and not when a value is set to
// what it already holds.
void OnClick(QCheckBox* box, std::function<void()> handler);
// An option button's Click: raised when it becomes selected.
void OnClick(QRadioButton* option, std::function<void()> handler);
void OnChange(QScrollBar* bar, std::function<void()> handler);

// The value of a check box as the forms read it: 0 unchecked, 1 checked.
inline int Value(const QCheckBox* box) {
    return box->isChecked() ? 1 : 0;
}

} // namespace orvik::ui
