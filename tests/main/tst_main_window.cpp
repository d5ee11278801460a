// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: port selection, the address field and scroll bar, the
// encoder buttons and the unload sequence, on a scripted port.
#include "image/gui/ImageChooser.h"
#include "image/gui/LayoutWindow.h"
#include "link/Commands.h"
#include "link/Frame.h"
#include "support/BmpFile.h"
#include "support/GuiSession.h"
#include "ui/gui/Controls.h"

#include <QTest>

using namespace orvik;
using namespace orvik::test;

namespace {

// The address byte of the next frame.
int nextAddressByte(GuiSession& g) {
    g.port->written.clear();
    g.port->answers = {ACK};
    Link& link = g.session.link();
    if (!link.openLink())
        return -2;
    if (setEepromAddress(link, 0, Reset::None).status == FrameResult::NoDeviceAddress)
        return -1;
    return std::uint8_t(g.port->written.at(1));
}

// The bytes of "Transfer image to display" with the fields as they stand,
// every reply as awaited.
QByteArray transferBytes(GuiSession& g) {
    g.port->written.clear();
    g.port->answers = {ACK, ACK, DC4, ACK};
    MainWindow* main = g.mainWindow();
    main->transferButton->setEnabled(true);
    QTest::mouseClick(control<QPushButton>(main, "Command3"), Qt::LeftButton);
    return g.port->written;
}

// The same bytes built from the numbers: display and EEPROM address, block
// width and height less 1, device address, and the show command (raw or
// compressed).
QByteArray transferOf(std::uint32_t display, std::uint32_t eeprom, int widthLess1, int heightLess1,
                      std::uint8_t device, std::uint8_t show = 0x14) {
    QByteArray bytes("\x03\x03");
    const auto frame = [&](std::uint8_t command, std::initializer_list<int> parameters,
                           bool closed) {
        bytes += char(2);
        bytes += char(device);
        bytes += char(command);
        for (int p : parameters) {
            bytes += char(p);
            if (p == 3)
                bytes += char(0);
        }
        if (closed)
            bytes += "\x03\x03";
    };
    const auto low = [](std::uint32_t v, int shift) { return int((v >> shift) & 0xFF); };
    frame(0x12, {low(display, 0), low(display, 8), low(display, 16)}, true);
    frame(0x13, {low(eeprom, 0), low(eeprom, 8), low(eeprom, 16)}, true);
    frame(show, {widthLess1 & 0xFF, widthLess1 >> 8, heightLess1 & 0xFF, heightLess1 >> 8}, false);
    return bytes + "\x03\x03";
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void doportsShowsThePortInUse_data() {
        QTest::addColumn<int>("portNumber");
        QTest::newRow("1") << 1;
        QTest::newRow("2") << 2;
        QTest::newRow("3") << 3;
        QTest::newRow("4") << 4;
        QTest::newRow("0 selects none") << 0;
        QTest::newRow("7 selects none and stays") << 7;
    }
    void doportsShowsThePortInUse() {
        QFETCH(int, portNumber);
        GuiSession g;
        MainWindow* main = g.mainWindow(); // its load runs setUpPorts with port number 0
        g.session.link().setPortNumber(portNumber);
        main->setUpPorts();
        main->setUpPorts(); // a second call leaves the same state
        // Until the module is found every port can be chosen, to search
        // there; afterwards only the one in use.
        for (const bool found : {false, true}) {
            if (found)
                main->enableModuleButtons();
            for (int n = 1; n <= 4; ++n) {
                auto* option = main->findChild<QRadioButton*>(QStringLiteral("Option%1").arg(n));
                QCOMPARE(option->isChecked(), n == portNumber);
                QCOMPARE(option->isEnabled(), !found || n == portNumber);
                QCOMPARE(option->toolTip(), QStringLiteral("/dev/fake%1").arg(n));
            }
        }
        QCOMPARE(g.session.link().portNumber(), portNumber);
        QVERIFY(g.endedBecause.isEmpty());
    }

    void changingPortRunsTheOptionClick() {
        GuiSession g;
        g.session.link().setPortNumber(1);
        MainWindow* main = g.mainWindow();
        main->enableModuleButtons();
        QVERIFY(control<QRadioButton>(main, "Option1")->isChecked());
        g.session.link().setPortNumber(2);
        main->setUpPorts();
        QVERIFY(control<QRadioButton>(main, "Option2")->isChecked());
        QVERIFY(!control<QRadioButton>(main, "Option1")->isChecked());
        QVERIFY(!control<QRadioButton>(main, "Option1")->isEnabled());
        QCOMPARE(g.session.link().portNumber(), 2);
    }

    void optionClickLeavesAnOpenPortAlone() {
        GuiSession g;
        g.session.link().setPortNumber(1);
        g.session.link().setLineSpeed(LineSpeed::Baud19200);
        MainWindow* main = g.mainWindow();
        main->enableModuleButtons(); // found: a click chooses the port, no search
        QVERIFY(g.session.link().openLink());
        control<QRadioButton>(main, "Option3")->setEnabled(true);
        QTest::mouseClick(control<QRadioButton>(main, "Option3"), Qt::LeftButton);
        QCOMPARE(g.session.link().portNumber(), 3);
        QVERIFY(g.session.link().isOpen());
        QCOMPARE(g.port->opens, QList<QString>{"/dev/fake1@19200"});
        QVERIFY(g.session.link().openLink());
        QCOMPARE(g.port->opens.last(), QStringLiteral("/dev/fake3@19200"));
    }

    void noListOfSerialPortsEndsTheApplication() {
        GuiSession g;
        g.session.serialPortListDir = QStringLiteral("/nonexistent/tty");
        g.session.link().setPortNumber(1);
        g.mainWindow();
        QCOMPARE(
            g.endedBecause,
            QStringList{"/nonexistent/tty does not exist, so the serial ports cannot be listed"});
    }

    void scrollBarWritesTheAddress() {
        GuiSession g;
        MainWindow* main = g.mainWindow();
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QTest::mouseClick(control<QScrollBar>(main, "VScroll1"), Qt::LeftButton, {},
                          upperArrow(control<QScrollBar>(main, "VScroll1")));
        QCOMPARE(control<QLineEdit>(main, "Text6")->text(), QStringLiteral(" 1"));
        QCOMPARE(main->deviceAddressValue(), 1);
        QCOMPARE(nextAddressByte(g), 1);

        // A typed address stays until the scroll bar changes again.
        control<QLineEdit>(main, "Text6")->setText(QStringLiteral("20"));
        QCOMPARE(main->deviceAddressValue(), 1);
        QCOMPARE(nextAddressByte(g), 20);
        QTest::mouseClick(control<QScrollBar>(main, "VScroll1"), Qt::LeftButton, {},
                          upperArrow(control<QScrollBar>(main, "VScroll1")));
        QCOMPARE(control<QLineEdit>(main, "Text6")->text(), QStringLiteral(" 2"));
    }

    // An address typed and confirmed moves the bar when the frames can read
    // it, the box then showing the address they send; anything else is
    // refused and the box shows the bar's address again.
    void typedAddressMovesTheBar_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("20") << "20" << 20 << " 20";
        QTest::newRow("hex") << "&H1F" << 31 << " 31";
        QTest::newRow("letters after") << "12abc" << 12 << " 12";
        QTest::newRow("out of range") << "256" << 1 << " 1";
        QTest::newRow("the bar's own") << "1" << 1 << " 1";
    }
    void typedAddressMovesTheBar() {
        QFETCH(QString, typed);
        QFETCH(int, value);
        QFETCH(QString, shown);
        GuiSession g;
        MainWindow* main = g.mainWindow();
        ui::setRisingValue(control<QScrollBar>(main, "VScroll1"), 1);
        auto* box = control<QLineEdit>(main, "Text6");
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, typed);
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(main->deviceAddressValue(), value);
        QCOMPARE(box->text(), shown);
        QCOMPARE(nextAddressByte(g), value);
    }

    // The attributes line never cuts a number: a line too long for its box
    // gives up whole words from its middle, and its tooltip is the whole
    // text; one that fits is shown as it is.
    void attributesLineKeepsItsNumbers_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("bits");
        QTest::newRow("small") << 6 << 3 << 8;
        QTest::newRow("4000 by 4000") << 4000 << 4000 << 8;
        QTest::newRow("widest monochrome") << 32767 << 400000 << 1;
    }
    void attributesLineKeepsItsNumbers() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, bits);
        GuiSession g;
        MainWindow* main = g.mainWindow();
        BitmapInfo bitmap;
        bitmap.width = std::int16_t(width);
        bitmap.height = height;
        bitmap.bitsPerPixel = std::int16_t(bits);
        bitmap.rowBytes = (width * bits + 7) / 8;
        bitmap.stride = std::int16_t((bitmap.rowBytes + 3) / 4 * 4);
        main->showBitmapAttributes(bitmap);
        auto* line = control<QLabel>(main, "Label2");
        const QString whole = bitmapAttributes(bitmap);
        QCOMPARE(line->toolTip(), whole);
        const QString shown = line->text();
        QVERIFY2(QFontMetrics(line->font()).horizontalAdvance(shown) <=
                     line->contentsRect().width(),
                 qPrintable(shown));
        const QStringList words = whole.split(QLatin1Char(' '));
        for (const QString& word : shown.split(QLatin1Char(' ')))
            QVERIFY2(word == QStringLiteral("\u2026") || words.contains(word), qPrintable(shown));
        QVERIFY(shown.startsWith(QStringLiteral("%1x%2,").arg(width).arg(height)));
        QVERIFY(shown.endsWith(QLatin1String(" Bytes")));
        if (width == 6)
            QCOMPARE(shown, whole);
    }

    void addressFieldReachesTheFrame_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("address");
        QTest::newRow("letters") << "12abc" << 12;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("blank and 7") << " 7" << 7;
        QTest::newRow("hex") << "&H1F" << 31;
        QTest::newRow("3 unescaped") << "3" << 3;
        QTest::newRow("out of range") << "256" << -1;
    }
    void addressFieldReachesTheFrame() {
        QFETCH(QString, text);
        QFETCH(int, address);
        GuiSession g;
        control<QLineEdit>(g.mainWindow(), "Text6")->setText(text);
        QCOMPARE(nextAddressByte(g), address);
    }

    // Every number field keeps the field rule and also takes 0x hex; where
    // its text is not plainly the number sent, a hint under it says what is
    // sent, and what is sent is that.
    void numberFieldsSayWhatIsSent_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QList<int>>("sent"); // display, EEPROM, X - 1, Y - 1, device
        QTest::newRow("0x hex") << "Text2"
                                << "0x2580"
                                << "" << QList<int>{0, 9600, 0, 0, 0};
        QTest::newRow("&H hex") << "Text2"
                                << "&H2580"
                                << "" << QList<int>{0, 9600, 0, 0, 0};
        QTest::newRow("a comma stops the reading") << "Text2"
                                                   << "9,600"
                                                   << "read as 9" << QList<int>{0, 9, 0, 0, 0};
        QTest::newRow("blanks anywhere") << "Text2"
                                         << " 9 600 "
                                         << "" << QList<int>{0, 9600, 0, 0, 0};
        QTest::newRow("a fraction is rounded") << "Text2"
                                               << "2.5"
                                               << "read as 2" << QList<int>{0, 2, 0, 0, 0};
        QTest::newRow("0x without digits") << "Text2"
                                           << "0x"
                                           << "read as 0" << QList<int>{0, 0, 0, 0, 0};
        QTest::newRow("display, 0x") << "Text3"
                                     << "0X1f40"
                                     << "" << QList<int>{8000, 0, 0, 0, 0};
        QTest::newRow("display, no number") << "Text3"
                                            << "abc"
                                            << "read as 0" << QList<int>{0, 0, 0, 0, 0};
        QTest::newRow("display, empty") << "Text3"
                                        << ""
                                        << "" << QList<int>{0, 0, 0, 0, 0};
        // X - 1 = 11.5 is sent as 12: a block 13 bytes wide.
        QTest::newRow("width, rounded less 1") << "Text4"
                                               << "12.5"
                                               << "read as 13" << QList<int>{0, 0, 12, 0, 0};
        QTest::newRow("width, 0x") << "Text4"
                                   << "0x10"
                                   << "" << QList<int>{0, 0, 15, 0, 0};
        QTest::newRow("height, comma") << "Text5"
                                       << "9,600"
                                       << "read as 9" << QList<int>{0, 0, 0, 8, 0};
        QTest::newRow("device, 0x") << "Text6"
                                    << "0x1F"
                                    << "" << QList<int>{0, 0, 0, 0, 31};
        QTest::newRow("device, letters after") << "Text6"
                                               << "12abc"
                                               << "read as 12" << QList<int>{0, 0, 0, 0, 12};
    }
    void numberFieldsSayWhatIsSent() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, hint);
        QFETCH(QList<int>, sent);
        GuiSession g;
        MainWindow* main = g.mainWindow();
        for (const char* name : {"Text4", "Text5"})
            control<QLineEdit>(main, name)->setText(QStringLiteral("1"));
        auto* box = main->findChild<QLineEdit*>(field);
        box->setText(text);
        auto* shown = main->findChild<QLabel*>(QStringLiteral("Hint") + field.mid(4));
        QCOMPARE(shown->isVisibleTo(main), !hint.isEmpty());
        if (!hint.isEmpty()) {
            QCOMPARE(shown->text(), hint);
            // Just under its field, inside the window.
            QCOMPARE(shown->y(), box->mapTo(main, QPoint(0, box->height())).y());
            QVERIFY(main->rect().contains(shown->geometry()));
        }
        QCOMPARE(transferBytes(g), transferOf(std::uint32_t(sent[0]), std::uint32_t(sent[1]),
                                              sent[2], sent[3], std::uint8_t(sent[4])));
        QCOMPARE(g.messages, QStringList());
        // A plain number again: the hint goes.
        box->setText(QStringLiteral("1"));
        QVERIFY(!shown->isVisibleTo(main));
    }

    // A block stored by another window (a layout's picture) goes into the
    // transfer's fields, which then send it as they send any block: the
    // button works without a loaded image, the compression choice is the
    // block's, and a line says what the fields hold.
    void transferOfAStoredBlock_data() {
        QTest::addColumn<bool>("compressed");
        QTest::addColumn<int>("command");
        QTest::newRow("raw") << false << 0x14;
        QTest::newRow("compressed") << true << 0x1C;
    }
    void transferOfAStoredBlock() {
        QFETCH(bool, compressed);
        QFETCH(int, command);
        GuiSession g;
        MainWindow* main = g.mainWindow();
        auto* transfer = control<QPushButton>(main, "Command3");
        QVERIFY(!transfer->isEnabled());
        g.session.prepareTransfer(
            {70000, 24, 48, compressed, 516, QStringLiteral("\"off\" of layout.json at 8, 16")});
        QVERIFY(main->isVisible());
        QCOMPARE(control<QLineEdit>(main, "Text2")->text(), QStringLiteral("70000"));
        QCOMPARE(control<QLineEdit>(main, "Text3")->text(), QStringLiteral("516"));
        QCOMPARE(control<QLineEdit>(main, "Text4")->text(), QStringLiteral("24"));
        QCOMPARE(control<QLineEdit>(main, "Text5")->text(), QStringLiteral("48"));
        QCOMPARE(control<QCheckBox>(main, "Check1")->isChecked(), compressed);
        QCOMPARE(control<QLabel>(main, "Label8")->text(),
                 QStringLiteral("Transfer fields set to \"off\" of layout.json at 8, 16."));
        QVERIFY(transfer->isEnabled());
        // Nothing loaded to send.
        QVERIFY(!control<QPushButton>(main, "Command2")->isEnabled());
        g.port->written.clear();
        g.port->answers = {ACK, ACK, DC4, ACK};
        QTest::mouseClick(transfer, Qt::LeftButton);
        QCOMPARE(g.port->written, transferOf(516, 70000, 23, 47, 0, std::uint8_t(command)));
        QCOMPARE(g.messages, QStringList());
    }

    void layoutButtonOpensTheLayoutWindow() {
        GuiSession g;
        QTest::mouseClick(control<QPushButton>(g.mainWindow(), "Command8"), Qt::LeftButton);
        QVERIFY(g.session.layoutWindow.loaded());
        QVERIFY(g.session.layoutWindow.loaded()->isVisible());
    }

    void encoderRunsFromBothControls() {
        GuiSession g;
        MainWindow* main = g.mainWindow();
        // Without an image nothing changes.
        QTest::mouseClick(control<QPushButton>(main, "Command6"), Qt::LeftButton);
        QCOMPARE(control<QLabel>(main, "Label5")->text(), QStringLiteral("0 Bytes"));
        QVERIFY(g.session.loadedPicture().compressedStream.isEmpty());

        g.session.loadedPicture().bitmap = storedBitmap(
            2, 2, 4, QByteArray::fromHex("0505000007080000")); // rows 07 08 then 05 05, top first
        QTest::mouseClick(control<QCheckBox>(main, "Check1"), Qt::LeftButton);
        // The stream's length as designed; the download, the stream and its
        // 0 byte, is more than the picture's 4 raw, which a note beside it
        // says, and the tip of both in words.
        QCOMPARE(control<QLabel>(main, "Label5")->text(), QStringLiteral(" 6 Bytes"));
        QLabel* note = control<QLabel>(main, "Label9");
        QCOMPARE(note->text(), QStringLiteral("> raw 4"));
        QVERIFY(note->isVisibleTo(main));
        const QString tip =
            QStringLiteral("Run-length encoded, the picture takes 7 bytes with the 0 byte that "
                           "ends its stream, more than the 4 bytes it takes raw. Clear \"Use "
                           "compressed data.\" to send it raw.");
        QCOMPARE(control<QLabel>(main, "Label5")->toolTip(), tip);
        QCOMPARE(note->toolTip(), tip);
        // Beside the size, apart from it and inside the frame.
        QLabel* size = control<QLabel>(main, "Label5");
        QCOMPARE(note->y(), size->y());
        QVERIFY(note->x() >= size->x() + size->fontMetrics().horizontalAdvance(size->text()));
        QVERIFY(note->x() + note->fontMetrics().horizontalAdvance(note->text()) <=
                note->parentWidget()->width());
        QCOMPARE(g.session.loadedPicture().compressedStream.left(6),
                 QByteArray::fromHex("000207080205"));
        QCOMPARE(g.session.loadedPicture().compressedLength, 6);
        g.session.loadedPicture().compressedStream.clear();
        QTest::mouseClick(control<QCheckBox>(main, "Check1"),
                          Qt::LeftButton); // clearing the box encodes too
        QVERIFY(!control<QCheckBox>(main, "Check1")->isChecked());
        QCOMPARE(g.session.loadedPicture().compressedStream.size(), 6 + 11);

        // A picture that encodes smaller: its size alone, no tip.
        g.session.loadedPicture().bitmap = storedBitmap(16, 2, 16, QByteArray(32, '\x05'));
        QTest::mouseClick(control<QPushButton>(main, "Command6"), Qt::LeftButton);
        QCOMPARE(control<QLabel>(main, "Label5")->text(), QStringLiteral(" 2 Bytes"));
        QVERIFY(control<QLabel>(main, "Label5")->toolTip().isEmpty());
        QVERIFY(!note->isVisibleTo(main));
    }

    void closingUnloadsOnlyWhatIsLoaded() {
        GuiSession g;
        g.session.link().setPortNumber(1);
        g.session.mainWindow.show();
        QVERIFY(g.session.link().openLink()); // left open, as the console does
        g.session.imageChooser.show();
        g.port->written.clear();
        g.session.mainWindow.load()->close();
        QVERIFY(!g.session.mainWindow.loaded());
        QVERIFY(!g.session.imageChooser.loaded());
        QVERIFY(!g.session.link().isOpen());
        QCOMPARE(g.quits, 1);
        QVERIFY(g.port->written.isEmpty());

        GuiSession h;
        h.session.mainWindow.show();
        h.session.mainWindow.load()->close();
        QVERIFY(!h.session.imageChooser.loaded());
        QCOMPARE(h.quits, 1);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
