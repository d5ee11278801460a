#include "ui/gui/Controls.h"

#include <QApplication>

namespace orvik::ui {

QFont BoldFont(double points) {
    QFont font = QApplication::font();
    font.setFamily(font.family());
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

QFont PlainFont() {
    QFont font = QApplication::font();
    font.setFamily(font.family());
    font.setPointSizeF(font.pointSizeF());
    font.setBold(false);
    return font;
}

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& caption,
                        const QRect& at, bool bold) {
    auto* b = Place(new QPushButton(caption, parent), name, at);
    if (bold)
        b->setFont(BoldFont());
    return b;
}

QGroupBox* MakeFrame(QWidget* parent, const QString& name, const QString& caption,
                     const QRect& at) {
    auto* f = Place(new QGroupBox(caption, parent), name, at);
    f->setFont(BoldFont());
    return f;
}

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& caption, const QRect& at,
                  Qt::Alignment align) {
    auto* l = Place(new QLabel(caption, parent), name, at);
    l->setAlignment(align);
    l->setFont(PlainFont());
    return l;
}

QLineEdit* MakeTextBox(QWidget* parent, const QString& name, const QString& text, const QRect& at) {
    auto* t = Place(new QLineEdit(text, parent), name, at);
    t->setFont(PlainFont());
    return t;
}

QCheckBox* MakeCheckBox(QWidget* parent, const QString& name, const QString& caption,
                        const QRect& at) {
    auto* c = Place(new QCheckBox(caption, parent), name, at);
    c->setFont(PlainFont());
    return c;
}

QRadioButton* MakeOption(QWidget* parent, const QString& name, const QString& caption,
                         const QRect& at) {
    auto* o = Place(new QRadioButton(caption, parent), name, at);
    o->setFont(BoldFont());
    return o;
}

QFrame* MakeHorizontalLine(QWidget* parent, const QString& name, int left, int top, int right) {
    auto* line = Place(new QFrame(parent), name, TwRect(left, top - 15, right - left, 30));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* MakeImage(QWidget* parent, const QString& name, const QRect& at) {
    auto* image = Place(new QLabel(parent), name, at);
    image->setScaledContents(true);
    return image;
}

void OnClick(QCheckBox* box, std::function<void()> handler) {
    QObject::connect(box, &QCheckBox::toggled, box, [handler](bool) { handler(); });
}

void OnClick(QRadioButton* option, std::function<void()> handler) {
    QObject::connect(option, &QRadioButton::toggled, option, [handler](bool on) {
        if (on)
            handler();
    });
}

void OnChange(QScrollBar* bar, std::function<void()> handler) {
    QObject::connect(bar, &QScrollBar::valueChanged, bar, [handler](int) { handler(); });
}

} // namespace orvik::ui
