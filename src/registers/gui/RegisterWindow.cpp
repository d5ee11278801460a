// SPDX-License-Identifier: GPL-3.0-or-later
#include "registers/gui/RegisterWindow.h"

#include "registers/RegisterTexts.h"
#include "registers/RegisterTransfers.h"
#include "session/Session.h"
#include "ui/gui/BusyMark.h"
#include "ui/gui/Controls.h"

namespace orvik {

using namespace ui;

namespace {

// The colour bars run from 0 to 240 in steps of 16: only the upper four
// bits of a colour count.
constexpr int ColourBarMax = 240;
constexpr int ColourBarStep = 16;

QString indexed(const char* name, int index) {
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index);
}

// The names of the labels beside the display set-up boxes, top to bottom,
// the first frame's then the second's.
QString displaySetupLabelName(int k) {
    return k < 4 ? QStringLiteral("Label%1(0)").arg(k + 1) : QStringLiteral("Label%1").arg(k + 1);
}

} // namespace

RegisterWindow::RegisterWindow(Session& session)
    : Form(nullptr,
           Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      session_(session) {
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Display controller register values"));
    resize(twips(11340), twips(7272));

    // The display set-up: two frames of twelve labels, their boxes standing
    // over the frames' left margins as controls of the window itself.
    const int frameLefts[2] = {120, 3840};
    for (int f = 0; f < 2; ++f)
        displaySetupFrames[f] = makeFrame(this, QStringLiteral("Frame%1").arg(f + 1),
                                          QStringLiteral("Display Set-up Registers"),
                                          twipsRect(frameLefts[f], 0, 3492, 4692));
    for (int k = 0; k < 24; ++k) {
        const int f = k / 12;
        const int n = k % 12;
        displaySetupLabels[k] =
            makeLabel(displaySetupFrames[f], displaySetupLabelName(k), displaySetupLabel(k),
                      twipsRect(600, 240 + 360 * n, 2772, 252));
        displaySetupBoxes[k] = makeTextBox(this, indexed("Text1", k), QStringLiteral("Text1"),
                                           twipsRect(frameLefts[f] + 120, 240 + 360 * n, 435, 285));
    }

    colourTableFrame =
        makeFrame(this, QStringLiteral("Frame4"), QStringLiteral("Colour Look Up Table"),
                  twipsRect(7440, 0, 3852, 6492));
    const int headingLefts[3] = {1080, 1500, 2040};
    const int headingWidths[3] = {372, 492, 372};
    const QColor headingColours[3] = {QColor(255, 0, 0), QColor(0, 128, 0), QColor(0, 0, 255)};
    for (int j = 0; j < 3; ++j) {
        QLabel* heading = makeLabel(colourTableFrame, QStringLiteral("Label%1(1)").arg(j + 1),
                                    colourComponentLabel(j),
                                    twipsRect(headingLefts[j], 240, headingWidths[j], 252));
        heading->setFont(boldFont());
        QPalette palette = heading->palette();
        palette.setColor(QPalette::WindowText, headingColours[j]);
        heading->setPalette(palette);
        componentLabels[j] = heading;
    }
    for (int c = 0; c < ColourCount; ++c) {
        const int top = 480 + 360 * c;
        colourLabels[c] = makeLabel(colourTableFrame, indexed("Label4", c == 0 ? 16 : c),
                                    colourRowLabel(c), twipsRect(120, top, 852, 252));
        for (int j = 0; j < 3; ++j) {
            const int k = 3 * c + j;
            colourBoxes[k] =
                makeTextBox(colourTableFrame, indexed("Text2", k), QStringLiteral("Text1"),
                            twipsRect(1080 + 480 * j, top, 372, 288));
            QScrollBar* bar =
                place(new QScrollBar(Qt::Horizontal, colourTableFrame), indexed("HScroll1", k),
                      twipsRect(1080 + 480 * j, top + 240, 372, 132));
            bar->setRange(0, ColourBarMax);
            bar->setSingleStep(ColourBarStep);
            bar->setPageStep(ColourBarStep);
            // Nothing happens while the thumb is dragged; the value changes
            // when it is released.
            bar->setTracking(false);
            bar->setValue(0);
            colourBars[k] = bar;
            onChange(bar, [this, k] { onColourBarChanged(k); });
        }
        swatches[c] = place(new Swatch(colourTableFrame, Swatch::Shape::RoundedRectangle),
                            indexed("Shape1", c), twipsRect(2520, top, 1212, 252));
    }

    // The module's own set-up: the high byte of a 16-bit value stands left
    // of its low byte.
    moduleSetupFrame =
        makeFrame(this, QStringLiteral("Frame5"), QStringLiteral("ORVIK Set-up registers"),
                  twipsRect(120, 4800, 7212, 1692));
    for (int row = 0; row < 3; ++row) {
        const int top = 240 + 480 * row;
        const int low = 2 * row;
        moduleSetupBoxes[low + 1] =
            makeTextBox(moduleSetupFrame, indexed("Text3", low + 1), QStringLiteral("Text3"),
                        twipsRect(120, top, 300, 288));
        moduleSetupBoxes[low] = makeTextBox(moduleSetupFrame, indexed("Text3", low),
                                            QStringLiteral("Text3"), twipsRect(480, top, 300, 288));
    }
    for (int row = 0; row < 3; ++row)
        moduleSetupBoxes[6 + row] =
            makeTextBox(moduleSetupFrame, indexed("Text3", 6 + row), QStringLiteral("Text3"),
                        twipsRect(3240, 240 + 480 * row, 435, 285));
    const QRect labelPlaces[6] = {
        twipsRect(840, 240, 2292, 492),  twipsRect(840, 720, 2292, 372),
        twipsRect(840, 1200, 1452, 372), twipsRect(3720, 240, 2772, 372),
        twipsRect(3720, 720, 3132, 372), twipsRect(3720, 1200, 2412, 372),
    };
    for (int row = 0; row < 6; ++row) {
        moduleSetupLabels[row] =
            makeLabel(moduleSetupFrame, QStringLiteral("Label%1").arg(25 + row),
                      moduleSetupRowLabel(row), labelPlaces[row]);
        moduleSetupLabels[row]->setWordWrap(true);
    }

    buttonFrame =
        makeFrame(this, QStringLiteral("Frame3"), QString(), twipsRect(120, 6600, 11172, 612));
    fileButton = makeButton(buttonFrame, QStringLiteral("Command4"), QStringLiteral("File"),
                            twipsRect(468, 240, 1812, 252));
    readButton = makeButton(buttonFrame, QStringLiteral("Command1"),
                            QStringLiteral("Read from ORVIK"), twipsRect(3264, 240, 1812, 252));
    writeButton = makeButton(buttonFrame, QStringLiteral("Command2"),
                             QStringLiteral("Write to ORVIK"), twipsRect(6072, 240, 1812, 252));
    initialiseButton =
        makeButton(buttonFrame, QStringLiteral("Command3"), QStringLiteral("Initialise ORVIK"),
                   twipsRect(8868, 240, 1812, 252));

    for (QLabel* label : findChildren<QLabel*>())
        condenseToFit(label);

    for (int index = 0; index < RegisterCount; ++index)
        connect(registerBox(index), &QLineEdit::textEdited, this, [this] { cancelFirstRead(); });
    // A colour typed into a box shows in its swatch at once; its bar stays
    // where it is until it is moved, which writes the box anew.
    for (int k = 0; k < 48; ++k)
        connect(colourBoxes[k], &QLineEdit::textEdited, this, [this, k] { refreshSwatch(k / 3); });

    connect(fileButton, &QPushButton::clicked, this, [this] { session_.showRegisterFileWindow(); });
    connect(readButton, &QPushButton::clicked, this, [this] { onRead(); });
    connect(writeButton, &QPushButton::clicked, this, [this] { onWrite(); });
    connect(initialiseButton, &QPushButton::clicked, this, [this] { onInitialise(); });
    centreOnFirstShow();
}

void RegisterWindow::onLoad() {
    const OperationResult result = readRegisters();
    if (result.status != OperationResult::Refused) {
        showResult(this, result);
        return;
    }
    // Another operation holds the link (a download, the console's character
    // set): the read waits for it to end. Meanwhile the boxes are empty, not
    // the names they were made with, and values the user puts in them before
    // then are kept.
    for (int index = 0; index < RegisterCount; ++index)
        registerBox(index)->clear();
    for (int c = 0; c < ColourCount; ++c)
        refreshSwatch(c);
    // Queued: the read runs from the window's events, once the operation
    // that held the link has returned.
    firstRead_ = connect(
        &session_.link(), &Link::freed, this, [this] { readOnceLinkIsFree(); },
        Qt::QueuedConnection);
}

void RegisterWindow::readOnceLinkIsFree() {
    // Nothing when the read was cancelled since the link said it was free;
    // when another operation took the link before these events, the read
    // waits for that one to end.
    if (!firstReadPending() || session_.link().busy())
        return;
    cancelFirstRead();
    runOperation(this, readButton, [this] {
        const OperationResult result = readRegisters();
        session_.lookUpTableChanged();
        return result;
    });
}

void RegisterWindow::cancelFirstRead() {
    disconnect(firstRead_);
    firstRead_ = {};
}

bool RegisterWindow::firstReadPending() const {
    return bool(firstRead_);
}

QString RegisterWindow::colourText(int index) const {
    return colourBoxes[index]->text();
}

QColor RegisterWindow::tableColour(int colour) const {
    return QColor(colourComponent(colourText(3 * colour)),
                  colourComponent(colourText(3 * colour + 1)),
                  colourComponent(colourText(3 * colour + 2)));
}

QLineEdit* RegisterWindow::registerBox(int index) const {
    if (index < ColourTableGroup.first)
        return displaySetupBoxes[index];
    if (index < ModuleSetupGroup.first)
        return colourBoxes[index - ColourTableGroup.first];
    return moduleSetupBoxes[index - ModuleSetupGroup.first];
}

RegisterTexts RegisterWindow::registerTexts() const {
    RegisterTexts texts;
    for (int index = 0; index < RegisterCount; ++index)
        texts[index] = registerBox(index)->text();
    return texts;
}

void RegisterWindow::setRegisterTexts(const RegisterTexts& texts) {
    cancelFirstRead();
    for (int index = 0; index < RegisterCount; ++index) {
        registerBox(index)->setText(texts[index]);
        if (isColourRegister(index)) {
            const int k = index - ColourTableGroup.first;
            const int value = lenientHexValue(texts[index]);
            colourBars[k]->setValue(value);
            // A value beyond the bar's end puts the bar there and keeps its
            // text, with the swatch showing it, whether or not the bar moved
            // (a move rewrites the box).
            if (value > ColourBarMax) {
                colourBoxes[k]->setText(texts[index]);
                refreshSwatch(k / 3);
            }
        }
    }
}

void RegisterWindow::onColourBarChanged(int k) {
    colourBoxes[k]->setText(hexText(colourBars[k]->value()));
    refreshSwatch(k / 3);
}

void RegisterWindow::refreshSwatch(int colour) {
    swatches[colour]->setFillColour(tableColour(colour));
}

OperationResult RegisterWindow::readRegisters() {
    return readAllRegisters(
        session_.link(),
        [this](int index, std::uint8_t value) {
            registerBox(index)->setText(hexText(value));
            if (isColourRegister(index)) {
                const int k = index - ColourTableGroup.first;
                colourBars[k]->setValue(lenientHexValue(colourBoxes[k]->text()));
            }
        },
        [this] {
            for (int c = 0; c < ColourCount; ++c)
                refreshSwatch(c);
        });
}

void RegisterWindow::onRead() {
    runOperation(this, readButton, [this] {
        const OperationResult result = readRegisters();
        if (result.status != OperationResult::Refused)
            cancelFirstRead();
        return result;
    });
}

void RegisterWindow::onWrite() {
    runOperation(this, writeButton, [this] {
        // Every text is checked before the first frame: a box that holds no
        // byte sends nothing at all.
        const Checked<RegisterValues> values =
            registerValues(registerTexts(), QStringLiteral("Nothing was sent to the module."));
        if (!values)
            return OperationResult::failed(values.problem);
        return writeAllRegisters(session_.link(), *values);
    });
}

void RegisterWindow::onInitialise() {
    runOperation(this, initialiseButton, [this] { return initialiseModule(session_.link()); });
}

} // namespace orvik
