// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/gui/Controls.h"

#include <QApplication>
#include <QFontMetrics>

namespace orvik::ui {

// Builds the controls of windows laid out by hand, fits captions to fixed boxes and ties text
// boxes to scroll bars. The make functions create a widget under a parent, which owns it, and give
// it its name and geometry through place. A typed value goes from the box through applyTypedValue
// and the pairing's reader to the bar, whose change signal then runs the handler set with
// onChange. Rising bars hold negated values, so code must go through risingValue and
// setRisingValue.
QFont boldFont(double points) {
    QFont font = QApplication::font();
    // Setting the family to what it already is still marks it as set in the font, so a widget
    // given this font does not take the family from its parent.
    font.setFamily(font.family());
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

QFont plainFont() {
    QFont font = QApplication::font();
    font.setFamily(font.family());
    font.setPointSizeF(font.pointSizeF());
    font.setBold(false);
    return font;
}

QPushButton* makeButton(QWidget* parent, const QString& name, const QString& caption,
                        const QRect& at, bool bold) {
    auto* b = place(new QPushButton(caption, parent), name, at);
    if (bold)
        b->setFont(boldFont());
    return b;
}

QGroupBox* makeFrame(QWidget* parent, const QString& name, const QString& caption,
                     const QRect& at) {
    auto* f = place(new QGroupBox(caption, parent), name, at);
    f->setFont(boldFont());
    return f;
}

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& caption, const QRect& at,
                  Qt::Alignment align) {
    auto* l = place(new QLabel(caption, parent), name, at);
    l->setAlignment(align);
    l->setFont(plainFont());
    return l;
}

bool captionFits(const QLabel* label, const QFont& font) {
    const QFontMetrics metrics(font);
    const QRect box = label->contentsRect();
    if (!label->wordWrap())
        return metrics.horizontalAdvance(label->text()) <= box.width();
    // The last line may lose the foot of its descenders to the edge and
    // still read.
    const QRect needed =
        metrics.boundingRect(QRect(0, 0, box.width(), QWIDGETSIZE_MAX),
                             int(label->alignment()) | Qt::TextWordWrap, label->text());
    // The width is checked too, because a single word wider than the box cannot be wrapped.
    return needed.width() <= box.width() && needed.height() <= box.height() + metrics.descent();
}

void condenseToFit(QLabel* label) {
    constexpr int NarrowestStretch = 80;
    constexpr int StretchStep = 4;
    // Steps are tried on a copy, so the label is touched only once a width fits: 96, 92, 88, 84,
    // then 80.
    QFont font = label->font();
    if (captionFits(label, font))
        return;
    // When even the narrowest type does not fit, the label keeps its own.
    for (int stretch = 100 - StretchStep; stretch >= NarrowestStretch; stretch -= StretchStep) {
        font.setStretch(stretch);
        if (captionFits(label, font)) {
            label->setFont(font);
            return;
        }
    }
}

QLineEdit* makeTextBox(QWidget* parent, const QString& name, const QString& text, const QRect& at) {
    auto* t = place(new QLineEdit(text, parent), name, at);
    t->setFont(plainFont());
    return t;
}

QCheckBox* makeCheckBox(QWidget* parent, const QString& name, const QString& caption,
                        const QRect& at) {
    auto* c = place(new QCheckBox(caption, parent), name, at);
    c->setFont(plainFont());
    return c;
}

QRadioButton* makeOption(QWidget* parent, const QString& name, const QString& caption,
                         const QRect& at) {
    auto* o = place(new QRadioButton(caption, parent), name, at);
    o->setFont(boldFont());
    return o;
}

QFrame* makeHorizontalLine(QWidget* parent, const QString& name, int left, int top, int right) {
    // Centres a box 30 twips high on the wanted position: a top of 300 gives 285 to 315, two
    // pixels from pixel 19.
    auto* line = place(new QFrame(parent), name, twipsRect(left, top - 15, right - left, 30));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* makeImage(QWidget* parent, const QString& name, const QRect& at) {
    auto* image = place(new QLabel(parent), name, at);
    image->setScaledContents(true);
    return image;
}

// The bar runs from -maximum at the top to 0 at the bottom: Qt puts the
// minimum at the top of a vertical bar.
QScrollBar* makeRisingScrollBar(QWidget* parent, const QString& name, const QRect& at, int maximum,
                                int value) {
    auto* bar = place(new QScrollBar(Qt::Vertical, parent), name, at);
    bar->setRange(-maximum, 0);
    bar->setSingleStep(1);
    bar->setPageStep(1);
    // Must follow setRange, since a new bar's range starts at 0 and would clamp a negative value.
    // With a maximum of 30, a value of 10 is held as -10.
    bar->setValue(-value);
    return bar;
}

int risingValue(const QScrollBar* bar) {
    return -bar->value();
}

void setRisingValue(QScrollBar* bar, int value) {
    bar->setValue(-value);
}

// Text of one or two words comes back whole even when it is too wide, and so can the last
// shortened form be, so the result is not certain to fit.
QString elideWordsInMiddle(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    QStringList words = text.split(QLatin1Char(' '));
    const QString ellipsis = QStringLiteral("\u2026");
    QString shorter = text;
    // Drop the word at the middle, then its neighbours, keeping the ends.
    while (words.size() > 2) {
        // The gap stays where the last word was taken from.
        const qsizetype gap = words.size() / 2;
        // For A B C D E, C goes first and leaves A B … D E, then D for A B … E, then B for A … E.
        words.removeAt(gap);
        QStringList shown = words;
        // The ellipsis goes into a copy, so it is never counted or removed as a word in the next
        // round.
        shown.insert(gap, ellipsis);
        shorter = shown.join(QLatin1Char(' '));
        if (metrics.horizontalAdvance(shorter) <= width)
            break;
    }
    return shorter;
}

void setElidedCaption(QLabel* label, const QString& text) {
    // contentsRect leaves out the frame but not the label's margin, which takes its width from
    // both sides.
    const int width = label->contentsRect().width() - 2 * label->margin();
    label->setText(elideWordsInMiddle(text, QFontMetrics(label->font()), width));
    label->setToolTip(text);
}

std::optional<int> wholeNumber(const QString& text) {
    bool ok = false;
    const QString trimmed = text.trimmed();
    // Empty, non-numeric and overflowing text clears ok. A negative number passes here and is
    // turned down by the range check in applyTypedValue.
    const int value = trimmed.toInt(&ok, 10);
    // toInt takes a sign; a box of non-negative values refuses "+5" as "-5".
    if (!ok || trimmed.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return value;
}

namespace {
// What pairWithBar keeps of a pair: a child of the box, gone with it.
class BarPairing final : public QObject {
public:
    BarPairing(QLineEdit* box, QScrollBar* bar, std::function<QString(int)> shown,
               TypedValueReader read)
        : QObject(box), bar(bar), shown(std::move(shown)), read(std::move(read)) {}
    // Not owned: the bar must still exist whenever the box's text is applied.
    QScrollBar* bar;
    std::function<QString(int)> shown;
    TypedValueReader read;
};

// Finds the pairing among the box's direct children, so no separate table is needed. The class has
// no Q_OBJECT macro, hence dynamic_cast. If a box were paired twice, the first pairing would be
// the one used.
BarPairing* pairingOf(const QLineEdit* box) {
    for (QObject* child : box->children())
        if (auto* pairing = dynamic_cast<BarPairing*>(child))
            return pairing;
    return nullptr;
}
} // namespace

void pairWithBar(QLineEdit* box, QScrollBar* bar, std::function<QString(int)> shown,
                 TypedValueReader read) {
    new BarPairing(box, bar, std::move(shown), std::move(read));
    // Enter and a later loss of focus can both raise this signal; the second finds the text
    // unmodified and does nothing.
    QObject::connect(box, &QLineEdit::editingFinished, box, [box] { applyTypedValue(box); });
}

void applyTypedValue(QLineEdit* box) {
    const BarPairing* pairing = pairingOf(box);
    if (!pairing || !box->isModified())
        return;
    // Cleared before the bar moves, so that a handler that comes back here during the change does
    // not apply the same text again.
    box->setModified(false);
    const std::optional<int> value = pairing->read(box->text());
    // The bar runs from -maximum to 0, so its minimum, negated, is the largest value allowed.
    const int maximum = -pairing->bar->minimum();
    // A value equal to the bar's is left out because setting it would raise no change signal, and
    // nothing would rewrite the box. With the bar at 10, typing 010 therefore falls through to the
    // setText below.
    if (value && *value >= 0 && *value <= maximum && *value != risingValue(pairing->bar)) {
        setRisingValue(pairing->bar, *value);
        return;
    }
    // Refused, or the value the bar holds already: the box shows the bar's
    // value in its usual form.
    box->setText(pairing->shown(risingValue(pairing->bar)));
}

void onClick(QCheckBox* box, std::function<void()> handler) {
    QObject::connect(box, &QCheckBox::toggled, box, [handler](bool) { handler(); });
}

void onClick(QRadioButton* option, std::function<void()> handler) {
    // Selecting one option of a group also toggles the previous one off; passing on only the
    // switch to on runs one handler per choice.
    QObject::connect(option, &QRadioButton::toggled, option, [handler](bool on) {
        if (on)
            handler();
    });
}

void onChange(QScrollBar* bar, std::function<void()> handler) {
    // The bar is also the connection's context, so the handler is dropped when the bar is
    // destroyed. What the handler itself captures must last as long.
    QObject::connect(bar, &QScrollBar::valueChanged, bar, [handler](int) { handler(); });
}

} // namespace orvik::ui
