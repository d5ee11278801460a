// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: port selection, the address field and scroll bar, the
// encoder buttons and the unload sequence, on a scripted port.
#include "image/gui/ImageChooser.h"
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
        QCOMPARE(control<QLabel>(main, "Label5")->text(), QStringLiteral(" 6 Bytes"));
        QCOMPARE(g.session.loadedPicture().compressedStream.left(6),
                 QByteArray::fromHex("000207080205"));
        QCOMPARE(g.session.loadedPicture().compressedLength, 6);
        g.session.loadedPicture().compressedStream.clear();
        QTest::mouseClick(control<QCheckBox>(main, "Check1"),
                          Qt::LeftButton); // clearing the box encodes too
        QVERIFY(!control<QCheckBox>(main, "Check1")->isChecked());
        QCOMPARE(g.session.loadedPicture().compressedStream.size(), 6 + 11);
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
