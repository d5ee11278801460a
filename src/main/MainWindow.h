// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/Bitmap.h"
#include "session/Session.h"
#include "ui/gui/Forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <array>

namespace orvik {

// The main window: holds the values the image and text operations share
// (device address, EEPROM and display addresses, block size, compression
// choice), shows the loaded image and the port, and dispatches the actions.
class MainWindow final : public ui::Form {
public:
    explicit MainWindow(Session& session);
    void onLoad() override;
    void onUnload() override;

    // Shows the port in use, with the device each port stands for; ends the
    // application when the system keeps no list of serial ports.
    void setUpPorts();

    // Enables "Modify Registers" and "Character set": the module was found.
    // From then on only the port in use can be chosen.
    void enableModuleButtons();
    bool moduleFound() const { return moduleFound_; }
    // While no module has been found: the start-up search's probes on the
    // chosen port. The port frame shows each speed tried; when the module
    // answers, the buttons come on and the frame shows the speed, and
    // otherwise a message says why.
    void searchOnChosenPort();
    // The caption of the port frame.
    void setPortCaption(const QString& text);
    // A bitmap file was read, and `bitmap` is now the session's loaded
    // picture: shows its path, its picture, attributes and block size,
    // enables the image buttons, clears the compression choice and writes
    // "0 Bytes".
    void showImage(const QString& path, const BitmapInfo& bitmap);
    // A converted picture is now the loaded picture: shown as showImage does,
    // with `shown` (what the panel shows of it) as its picture.
    void showConvertedImage(const QString& path, const BitmapInfo& bitmap, const QImage& shown);
    // The notice under the buttons: how the loaded bitmap will look on the
    // panel when that differs from the file (other colours, another width,
    // height or depth), with "Convert..." to convert it instead; hidden when
    // nothing differs. The panel is the one known without asking the module.
    void showPanelNotice();
    // Writes what the bitmap reader found: attributes, block size, and the
    // image buttons enabled.
    void showBitmapAttributes(const BitmapInfo& bitmap);
    // Runs the run-length encoder on the loaded picture.
    void compressImage();
    // "Send image to EEprom": the loaded picture, raw or compressed by the
    // check box, into the EEPROM at the EEPROM address.
    void onSendToEeprom();
    // "Transfer image to display": the block from the EEPROM address to the
    // display address.
    void onTransfer();
    // The transfer's fields set to a block stored by another window (the
    // EEPROM and display address, the block size, the compression choice),
    // "Transfer image to display" enabled, and a line saying what the
    // fields now hold. The loaded picture stays as it is.
    void prepareTransfer(const StoredBlock& block);

    QGroupBox* fileFrame;
    QPushButton* fileButton;
    QLineEdit* imagePathField;
    QLabel* attributesTitle;
    QLabel* attributesLabel;
    QFrame* separatorLine;
    QLabel* compressedTitle;
    QLabel* compressedSizeLabel;
    QLabel* largerThanRawLabel; // beside compressedSizeLabel: "> raw 1000"
    QCheckBox* useCompressedBox;
    QPushButton* compressButton;
    QGroupBox* imageFrame;
    QLabel* previewImage;
    QGroupBox* addressFrame;
    QLineEdit* deviceAddressField;
    QScrollBar* deviceAddressBar;
    QGroupBox* portFrame;
    std::array<QRadioButton*, 4> portOptions; // COM1 to COM4
    QPushButton* sendToEepromButton;
    // The line speed "Send image to EEprom" sends at: the one the module
    // answers at, or one of the five, the module switched to it and back.
    QComboBox* sendSpeedChoice;
    QPushButton* transferButton;
    QPushButton* registersButton;
    QPushButton* consoleButton;
    QGroupBox* eepromFrame;
    QLineEdit* eepromAddressField;
    QGroupBox* displayFrame;
    QLineEdit* displayAddressField;
    QGroupBox* blockSizeFrame;
    QLabel* blockWidthLabel;
    QLineEdit* blockWidthField;
    QLabel* blockHeightLabel;
    QLineEdit* blockHeightField;
    QLabel* panelNoticeLabel;
    QPushButton* convertButton;
    QLabel* downloadResultLabel;
    QPushButton* layoutButton;
    // Under each number field, while its text is not plainly the number
    // that will be sent: what will be ("read as 9" for "9,600").
    QLabel* deviceAddressHint;
    QLabel* eepromAddressHint;
    QLabel* displayAddressHint;
    QLabel* blockWidthHint;
    QLabel* blockHeightHint;

    // The address scroll bar's value: 0 to 255, 255 at the top end.
    int deviceAddressValue() const;

private:
    void onPortOptionClicked(int n);
    // All four ports can be chosen while no module has been found, to
    // search there; afterwards only the one in use.
    void enablePortOptions();
    void onAddressBarChanged();
    void onConvert();
    // The speed chosen in sendSpeedChoice; none for the module's own.
    LineSpeed chosenSendSpeed() const;
    // The compressed size label's caption, the larger-than-raw note beside
    // it (empty hides it) and the tip of both.
    void showCompressedSize(const QString& label, const QString& largerNote, const QString& tip);
    // The line that says what the last download did; empty hides it.
    void showDownloadResult(const QString& text);
    // The window's height: the designed one, grown by the notice and the
    // download's line when they are shown.
    void fitHeight();
    // A hint under `field`, kept up to date as its text changes; `extent`
    // for a block width or height, sent as the number less 1. The hint's
    // edge meets the field's left edge, or its right one with `alignRight`.
    QLabel* makeFieldHint(QLineEdit* field, const QString& name, bool extent, bool alignRight);

    Session& session_;
    bool moduleFound_ = false;
};

} // namespace orvik
