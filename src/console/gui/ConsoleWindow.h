// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/Operation.h"
#include "ui/gui/Forms.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <array>
#include <functional>
#include <utility>

namespace orvik {

class Session;
namespace ui {
class Swatch;
}

// The character console: the module's text mode. The user picks the
// character size and colours, the writing position, and writes the whole
// character set or typed text there, or clears the display. Every value sent
// is read from the scroll bars and the size options; a number typed into the
// value box beside a bar moves the bar, other text is refused. Each device
// button carries its own busy mark.
class ConsoleWindow final : public ui::Form {
public:
    explicit ConsoleWindow(Session& session);
    // Sends the writing position 0/0 before the window is shown.
    void onLoad() override;

    QGroupBox* attributeFrame;
    QScrollBar* foregroundBar;
    QLineEdit* foregroundBox;
    ui::Swatch* foregroundSwatch;
    QLabel* foregroundLabel;
    QScrollBar* backgroundBar;
    QLineEdit* backgroundBox;
    ui::Swatch* backgroundSwatch;
    QLabel* backgroundLabel;
    QRadioButton* smallSizeOption;
    QRadioButton* tallSizeOption;
    QPushButton* setAttributeButton;

    QGroupBox* positionFrame;
    QScrollBar* columnBar;
    QLineEdit* columnBox;
    QLabel* columnLabel;
    QScrollBar* rowBar;
    QLineEdit* rowBox;
    QLabel* rowLabel;
    QLabel* positionNote;
    QPushButton* setPositionButton;

    QGroupBox* characterSetFrame;
    QPushButton* characterSetButton;
    QPlainTextEdit* textBox;
    QPushButton* clearTextButton;
    QPushButton* sendTextButton;
    QPushButton* clearDisplayButton;
    // Under the frames: the port stays open after the console's actions
    // until the utility closes, and another program, the command line among
    // them, finds it in use meanwhile.
    QLabel* portNote;

    // The values the scroll bars hold (the largest at the top end).
    int foregroundIndex() const;
    int backgroundIndex() const;
    int column() const;
    int row() const;

    // Both swatches take their colours of the look-up table afresh from
    // the register window.
    void refreshTableColours();

private:
    // Runs one device action under the button's busy mark and shows its
    // message, if any. A click on a busy button does nothing.
    void runAction(QPushButton* button, const std::function<OperationResult(Link&)>& action);
    void onSetAttribute();
    void onSetPosition();
    void onCharacterSet();
    void onSendText();
    void onClearDisplay();
    // Each value box with the bar it shows.
    std::array<std::pair<QLineEdit*, QScrollBar*>, 4> valuePairs() const;
    // The value box and swatch of a colour bar follow its value.
    void showColour(QScrollBar* bar, QLineEdit* box, ui::Swatch* swatch);

    Session& session_;
};

} // namespace orvik
