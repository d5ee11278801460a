// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/gui/ConsoleWindow.h"

#include "console/Console.h"
#include "session/Session.h"
#include "ui/gui/BusyMark.h"
#include "ui/gui/Controls.h"
#include "ui/gui/Swatch.h"

#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>

namespace orvik {

using namespace ui;

namespace {

// A push button whose caption wraps onto further lines when it does not fit
// on one, as the console's narrow buttons need.
class WrappingButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text.clear();
        painter.drawControl(QStyle::CE_PushButton, option);
        const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        painter.drawItemText(area, Qt::AlignCenter | Qt::TextWordWrap, palette(), isEnabled(),
                             text(), QPalette::ButtonText);
    }
};

QPushButton* makeWrappingButton(QWidget* parent, const QString& name, const QString& caption,
                                const QRect& at) {
    auto* button = place(new WrappingButton(caption, parent), name, at);
    button->setFont(plainFont());
    return button;
}

// A value box shows its scroll bar's value as shown numbers are, with one
// leading blank; "  0" with two is only the designed text.
QString shownValue(int value) {
    return QStringLiteral(" %1").arg(value);
}

// The height of the note on the port under the frames: three lines.
constexpr int PortNoteHeight = 660;

QLabel* makeWrappingLabel(QWidget* parent, const QString& name, const QString& caption,
                          const QRect& at) {
    QLabel* label = makeLabel(parent, name, caption, at);
    label->setWordWrap(true);
    return label;
}

// The captions were drawn for a narrower type than the sans-serif used
// here: a label or option whose caption does not fit is widened to fit, up
// to its frame's right margin, keeping its place and height.
void widenToFit(QWidget* control, int neededWidth) {
    const QWidget* frame = control->parentWidget();
    const int room = frame->width() - ui::twips(60) - control->x();
    const int width = std::min(std::max(control->width(), neededWidth), room);
    control->resize(std::max(width, control->width()), control->height());
}

void widenToFit(QRadioButton* option) {
    widenToFit(option, option->sizeHint().width());
}

// A wrapping label fits when its longest word does.
void widenToFit(QLabel* label) {
    int longest = 0;
    for (const QString& word : label->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        longest = std::max(longest, label->fontMetrics().horizontalAdvance(word));
    widenToFit(label, longest + 2 * label->margin() + 1);
}

} // namespace

ConsoleWindow::ConsoleWindow(Session& session)
    : Form(nullptr,
           Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      session_(session) {
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("ORVIK Character set"));
    // The designed 4620 twips, and a line under the frames for the note on
    // the port.
    resize(twips(4980), twips(4620 + PortNoteHeight));

    attributeFrame =
        makeFrame(this, QStringLiteral("Frame1"), QStringLiteral("Character Attribute"),
                  twipsRect(240, 120, 2352, 2112));
    foregroundBar =
        makeRisingScrollBar(attributeFrame, QStringLiteral("VScroll1"),
                            twipsRect(600, 360, 252, 288), console::MaxColour, console::MaxColour);
    foregroundBox = makeTextBox(attributeFrame, QStringLiteral("Text1"), QString(),
                                twipsRect(120, 348, 372, 288));
    foregroundSwatch = place(new Swatch(attributeFrame, Swatch::Shape::Oval),
                             QStringLiteral("Shape1"), twipsRect(960, 372, 252, 288));
    foregroundLabel =
        makeWrappingLabel(attributeFrame, QStringLiteral("Label1"),
                          QStringLiteral("Forground Colour"), twipsRect(1320, 300, 732, 372));
    backgroundBar = makeRisingScrollBar(attributeFrame, QStringLiteral("VScroll2"),
                                        twipsRect(600, 780, 252, 288), console::MaxColour);
    backgroundBox = makeTextBox(attributeFrame, QStringLiteral("Text2"), QStringLiteral("  0"),
                                twipsRect(120, 780, 372, 288));
    backgroundSwatch = place(new Swatch(attributeFrame, Swatch::Shape::Oval),
                             QStringLiteral("Shape2"), twipsRect(960, 780, 252, 288));
    backgroundLabel =
        makeWrappingLabel(attributeFrame, QStringLiteral("Label2"),
                          QStringLiteral("Background Colour"), twipsRect(1320, 780, 912, 372));
    smallSizeOption = makeOption(attributeFrame, QStringLiteral("Option1"),
                                 QStringLiteral("Size 8x8"), twipsRect(180, 1320, 852, 192));
    tallSizeOption = makeOption(attributeFrame, QStringLiteral("Option2"),
                                QStringLiteral("Size 8x16"), twipsRect(180, 1680, 912, 252));
    for (QRadioButton* option : {smallSizeOption, tallSizeOption}) {
        option->setFont(plainFont());
        widenToFit(option);
    }
    smallSizeOption->setChecked(true);
    for (QLabel* label : {foregroundLabel, backgroundLabel})
        widenToFit(label);
    setAttributeButton =
        makeWrappingButton(attributeFrame, QStringLiteral("Command1"),
                           QStringLiteral("Set Attribute"), twipsRect(1380, 1500, 852, 492));

    positionFrame = makeFrame(this, QStringLiteral("Frame3"), QStringLiteral("Writing Position"),
                              twipsRect(240, 2340, 2352, 2112));
    columnBar = makeRisingScrollBar(positionFrame, QStringLiteral("VScroll3"),
                                    twipsRect(660, 360, 252, 288), console::MaxColumn);
    columnBox = makeTextBox(positionFrame, QStringLiteral("Text3"), QStringLiteral("  0"),
                            twipsRect(180, 360, 372, 288));
    columnLabel = makeLabel(positionFrame, QStringLiteral("Label3"),
                            QStringLiteral("X  Characters"), twipsRect(1020, 420, 1272, 252));
    rowBar = makeRisingScrollBar(positionFrame, QStringLiteral("VScroll4"),
                                 twipsRect(660, 840, 252, 288), console::MaxRow);
    rowBox = makeTextBox(positionFrame, QStringLiteral("Text4"), QStringLiteral("  0"),
                         twipsRect(180, 840, 372, 288));
    rowLabel = makeLabel(positionFrame, QStringLiteral("Label4"), QStringLiteral("Y  Characters"),
                         twipsRect(1020, 900, 1212, 192));
    positionNote =
        makeWrappingLabel(positionFrame, QStringLiteral("Label5"),
                          QStringLiteral("Character position in 8x8 size.      0/0=Top left"),
                          twipsRect(120, 1260, 1152, 792));
    setPositionButton =
        makeWrappingButton(positionFrame, QStringLiteral("Command3"),
                           QStringLiteral("Set X/Y Position"), twipsRect(1380, 1500, 852, 492));

    characterSetFrame = makeFrame(this, QStringLiteral("Frame2"), QStringLiteral("Character Set"),
                                  twipsRect(2940, 120, 1752, 4332));
    characterSetButton =
        makeWrappingButton(characterSetFrame, QStringLiteral("Command2"),
                           QStringLiteral("Display Character Set"), twipsRect(240, 300, 1272, 612));
    textBox = place(new QPlainTextEdit(characterSetFrame), QStringLiteral("Text5"),
                    twipsRect(60, 1440, 1632, 1212));
    textBox->setFont(plainFont());
    clearTextButton =
        makeWrappingButton(characterSetFrame, QStringLiteral("Command4"),
                           QStringLiteral("Clear Text"), twipsRect(240, 2820, 1272, 312));
    sendTextButton =
        makeWrappingButton(characterSetFrame, QStringLiteral("Command5"),
                           QStringLiteral("Send Text"), twipsRect(240, 3300, 1272, 312));
    clearDisplayButton =
        makeWrappingButton(characterSetFrame, QStringLiteral("Command6"),
                           QStringLiteral("Clear Display"), twipsRect(240, 3780, 1272, 312));

    portNote = makeWrappingLabel(
        this, QStringLiteral("Label6"),
        QStringLiteral("The port stays open after these actions until the utility closes: "
                       "other programs, orvik on the command line too, find it in use."),
        twipsRect(240, 4500, 4452, PortNoteHeight));

    onChange(foregroundBar, [this] { showColour(foregroundBar, foregroundBox, foregroundSwatch); });
    onChange(backgroundBar, [this] { showColour(backgroundBar, backgroundBox, backgroundSwatch); });
    onChange(columnBar, [this] { columnBox->setText(shownValue(column())); });
    onChange(rowBar, [this] { rowBox->setText(shownValue(row())); });
    for (auto [box, bar] : valuePairs())
        pairWithBar(box, bar, shownValue);
    connect(setAttributeButton, &QPushButton::clicked, this, [this] { onSetAttribute(); });
    connect(setPositionButton, &QPushButton::clicked, this, [this] { onSetPosition(); });
    connect(characterSetButton, &QPushButton::clicked, this, [this] { onCharacterSet(); });
    connect(sendTextButton, &QPushButton::clicked, this, [this] { onSendText(); });
    connect(clearDisplayButton, &QPushButton::clicked, this, [this] { onClearDisplay(); });
    connect(clearTextButton, &QPushButton::clicked, this, [this] { textBox->clear(); });
    centreOnFirstShow();
}

void ConsoleWindow::onLoad() {
    // The bars hold these values already, so neither change runs and the
    // register window is not touched. The foreground box and both swatches
    // show the colours that are written, as far as the table is known
    // without asking the module: an empty box and a black swatch beside a
    // white that is written told the user wrong.
    setRisingValue(foregroundBar, console::MaxColour);
    setRisingValue(backgroundBar, 0);
    foregroundBox->setText(shownValue(foregroundIndex()));
    foregroundSwatch->setFillColour(session_.knownTableColour(foregroundIndex()));
    backgroundSwatch->setFillColour(session_.knownTableColour(backgroundIndex()));
    onSetPosition();
}

std::array<std::pair<QLineEdit*, QScrollBar*>, 4> ConsoleWindow::valuePairs() const {
    return {{{foregroundBox, foregroundBar},
             {backgroundBox, backgroundBar},
             {columnBox, columnBar},
             {rowBox, rowBar}}};
}

void ConsoleWindow::refreshTableColours() {
    foregroundSwatch->setFillColour(session_.lookUpTableColour(foregroundIndex()));
    backgroundSwatch->setFillColour(session_.lookUpTableColour(backgroundIndex()));
}

int ConsoleWindow::foregroundIndex() const {
    return risingValue(foregroundBar);
}

int ConsoleWindow::backgroundIndex() const {
    return risingValue(backgroundBar);
}

int ConsoleWindow::column() const {
    return risingValue(columnBar);
}

int ConsoleWindow::row() const {
    return risingValue(rowBar);
}

void ConsoleWindow::runAction(QPushButton* button,
                              const std::function<OperationResult(Link&)>& action) {
    // A value still being typed counts, as the box shows it.
    for (auto pair : valuePairs())
        applyTypedValue(pair.first);
    runOperation(this, button, [&] { return action(session_.link()); });
}

void ConsoleWindow::onSetAttribute() {
    runAction(setAttributeButton, [this](Link& link) {
        return console::setAttribute(link, tallSizeOption->isChecked(),
                                     std::uint8_t(foregroundIndex()),
                                     std::uint8_t(backgroundIndex()));
    });
}

void ConsoleWindow::onSetPosition() {
    runAction(setPositionButton, [this](Link& link) {
        return console::setPosition(link, std::uint8_t(column()), std::uint8_t(row()));
    });
}

void ConsoleWindow::onCharacterSet() {
    runAction(characterSetButton, [](Link& link) { return console::showCharacterSet(link); });
}

void ConsoleWindow::onSendText() {
    runAction(sendTextButton, [this](Link& link) {
        // The text as it stands when the action starts; edits made while it
        // is being sent do not change what goes out.
        return console::sendText(link, textBox->toPlainText());
    });
}

void ConsoleWindow::onClearDisplay() {
    runAction(clearDisplayButton, [](Link& link) { return console::clearDisplay(link); });
}

void ConsoleWindow::showColour(QScrollBar* bar, QLineEdit* box, Swatch* swatch) {
    const int index = risingValue(bar);
    box->setText(shownValue(index));
    // The colour as the register window's boxes hold it; the first look
    // loads that window, hidden, which reads the registers from the module.
    swatch->setFillColour(session_.lookUpTableColour(index));
}

} // namespace orvik
