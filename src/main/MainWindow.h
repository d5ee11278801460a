#pragma once

#include "image/Bitmap.h"
#include "ui/gui/Forms.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <array>

namespace orvik {

class Session;

// The main window: holds the values the image and text operations share
// (device address, EEPROM and display addresses, block size, compression
// choice), shows the loaded image and the port, and dispatches the actions.
class MainWindow final : public ui::Form {
public:
    explicit MainWindow(Session& session);
    void Form_Load() override;
    void Form_Unload() override;

    // Shows the port in use and hands its number to the serial port; ends
    // the application when the system keeps no list of serial ports.
    void doports();

    // Writes what the bitmap reader found: attributes, block size, and the
    // image buttons enabled.
    void showBitmapAttributes(const BitmapInfo& bitmap);
    // Runs the run-length encoder on the loaded image.
    void CompressImage();

    QGroupBox* Frame1;
    QPushButton* Command1;
    QLineEdit* Text1;
    QLabel* Label1;
    QLabel* Label2;
    QFrame* Line1;
    QLabel* Label6;
    QLabel* Label5;
    QCheckBox* Check1;
    QPushButton* Command6;
    QGroupBox* Frame2;
    QLabel* Image1;
    QGroupBox* Frame7;
    QLineEdit* Text6;
    QScrollBar* VScroll1;
    QGroupBox* Frame3;
    QRadioButton* Option1;
    QRadioButton* Option2;
    QRadioButton* Option3;
    QRadioButton* Option4;
    QPushButton* Command2;
    QPushButton* Command3;
    QPushButton* Command4;
    QPushButton* Command5;
    QGroupBox* Frame4;
    QLineEdit* Text2;
    QGroupBox* Frame5;
    QLineEdit* Text3;
    QGroupBox* Frame6;
    QLabel* Label3;
    QLineEdit* Text4;
    QLabel* Label4;
    QLineEdit* Text5;

    // The address scroll bar's value: 0 to 255, 255 at the top end.
    int addressValue() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::array<QRadioButton*, 4> options() const { return {Option1, Option2, Option3, Option4}; }
    void Option_Click(int n);
    void VScroll1_Change();

    Session& session_;
    bool placed_ = false;
};

} // namespace orvik
