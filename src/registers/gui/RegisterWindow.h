// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/Operation.h"
#include "registers/RegisterSet.h"
#include "ui/gui/Forms.h"
#include "ui/gui/Swatch.h"

#include <QColor>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QScrollBar>
#include <array>

namespace orvik {

class Session;

// The register window: the module's 81 registers as hex texts for viewing
// and editing, with a bar under each colour component and a swatch per
// colour of the look-up table, and the buttons that read, write and
// initialise the module and open the register file window. Its load reads
// all registers before the window is first shown; when another operation
// holds the link then, the boxes stay empty and the read runs as soon as
// the link is free, unless the user has read, typed or loaded values first.
class RegisterWindow final : public ui::Form {
public:
    explicit RegisterWindow(Session& session);
    void onLoad() override;

    // The text of colour box `index` (0..47: red, green and blue of colour
    // 0, then of colour 1 ...).
    QString colourText(int index) const;
    // The colour `colour` (0..15) from its three boxes as they stand, each
    // read as a lenient hex value, at most 255.
    QColor tableColour(int colour) const;

    // The box that holds register `index` (0..80).
    QLineEdit* registerBox(int index) const;
    RegisterTexts registerTexts() const;
    // Puts the texts into the boxes and sets each colour bar to its box's
    // value, whose change handling rewrites the box when the bar moves.
    void setRegisterTexts(const RegisterTexts& texts);

    // Reads all registers into the boxes, the colour bars and swatches
    // following.
    OperationResult readRegisters();
    // The load's read is waiting for the link.
    bool firstReadPending() const;

    std::array<QGroupBox*, 2> displaySetupFrames;
    std::array<QLabel*, 24> displaySetupLabels;
    std::array<QLineEdit*, 24> displaySetupBoxes;
    QGroupBox* colourTableFrame;
    std::array<QLabel*, 3> componentLabels; // red, green, blue
    std::array<QLabel*, 16> colourLabels;
    std::array<QLineEdit*, 48> colourBoxes;
    std::array<QScrollBar*, 48> colourBars;
    std::array<ui::Swatch*, 16> swatches;
    QGroupBox* moduleSetupFrame;
    std::array<QLineEdit*, 9> moduleSetupBoxes;
    std::array<QLabel*, 6> moduleSetupLabels;
    QGroupBox* buttonFrame;
    QPushButton* fileButton;
    QPushButton* readButton;
    QPushButton* writeButton;
    QPushButton* initialiseButton;

private:
    void onColourBarChanged(int k);
    void refreshSwatch(int colour);
    void onRead();
    void onWrite();
    void onInitialise();
    void readOnceLinkIsFree();
    void cancelFirstRead();

    Session& session_;
    // The load's read waiting for the link to say it is free.
    QMetaObject::Connection firstRead_;
};

} // namespace orvik
