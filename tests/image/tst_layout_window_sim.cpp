// SPDX-License-Identifier: GPL-3.0-or-later
// The layout window end to end: the application finds the emulator set up
// as a 64 x 48 panel at 4 bits, "EEPROM layout..." opens the window on a
// layout for that panel, a picture is dragged to another place, and after
// "Send all" and "Show all" the emulated panel is the window's preview pixel
// for pixel, its EEPROM holds the plan's EEPROM image and its power-up
// registers name the background.
#include "core/Registers.h"
#include "image/gui/LayoutWindow.h"
#include "registers/RegisterFile.h"
#include "support/ComPorts.h"
#include "support/Files.h"
#include "support/GuiSession.h"
#include "support/PictureQuality.h"
#include "support/SimProcess.h"

#include <QTemporaryDir>
#include <QTest>

using namespace orvik;
using namespace orvik::test;

namespace {

// The emulator's registers for a 64 x 48 panel at 4 bits a pixel.
QByteArray fourBitPanel() {
    sim::RegisterFile r = sim::defaultRegisters();
    r[1] = std::uint8_t((r[1] & 0x3F) | (2 << 6));
    r[3] = 64 / 8 - 1;
    r[4] = 48 - 1;
    r[5] = 0;
    return QByteArray::fromStdString(sim::registersToHex(r));
}

// The background shown at power-up, an icon that compresses well placed
// over it, and one stored raw.
const QByteArray LayoutFile = R"({ "panel": "panel.hex", "pictures": [
    { "name": "background", "file": "bg.png", "size": "64x48", "fit": "cover", "at": [0, 0],
      "powerUp": true },
    { "name": "plain", "file": "plain.png", "at": [8, 8] },
    { "name": "stripes", "file": "stripes.png", "at": [40, 30], "store": "raw" } ] })";

} // namespace

class TestLayoutWindowSim : public QObject {
    Q_OBJECT
private slots:
    void panelIsThePreview() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(smoothGradient(100, 75).save(dir.filePath("bg.png")));
        QImage plain(16, 8, QImage::Format_RGB32);
        plain.fill(qRgb(200, 40, 40));
        QVERIFY(plain.save(dir.filePath("plain.png")));
        QImage stripes = smoothGradient(16, 8);
        QVERIFY(stripes.save(dir.filePath("stripes.png")));
        QVERIFY(writeBytes(dir.filePath("panel.hex"), fourBitPanel()));
        QVERIFY(writeBytes(dir.filePath("layout.json"), LayoutFile));

        SimProcess sim;
        const QString snapshot = sim.filePath(QStringLiteral("panel.png"));
        QVERIFY2(sim.start({"--registers", dir.filePath("panel.hex"), "--snapshot", snapshot,
                            "--dump", sim.filePath(QString())}),
                 qPrintable(sim.errors()));
        const ComPorts com(sim.portPath());

        QImage preview;
        std::optional<LayoutPlan> plan;
        {
            GuiSession g(GuiSession::Real);
            g.session.start();
            QCOMPARE(g.session.startupWindow.load()
                         ->findChild<QLabel*>(QStringLiteral("Label2"))
                         ->text(),
                     QStringLiteral("Found ORVIK on 19200 Baud"));
            g.session.showMainWindow();
            g.session.startupWindow.unload();
            QTest::mouseClick(control<QPushButton>(g.mainWindow(), "Command8"), Qt::LeftButton);
            LayoutWindow* w = g.session.layoutWindow.loaded();
            QVERIFY(w && w->isVisible());
            QVERIFY(w->openLayout(dir.filePath("layout.json")));
            QTRY_VERIFY_WITH_TIMEOUT(!w->converting(), 120000);
            QVERIFY2(w->plan(), qPrintable(w->problems().join('\n')));

            // "plain" dragged 6 pixels right and 4 down.
            auto* view = control<PanelView>(w, "Picture1");
            QTest::mousePress(view, Qt::LeftButton, {}, view->widgetPoint({10, 10}));
            QTest::mouseMove(view, view->widgetPoint({13, 12}));
            QTest::mouseRelease(view, Qt::LeftButton, {}, view->widgetPoint({16, 14}));
            QCOMPARE(w->layout().pictures.at(1).at, QPoint(14, 12));
            QVERIFY(w->plan());

            QTest::mouseClick(control<QPushButton>(w, "Command10"), Qt::LeftButton);
            QVERIFY2(control<QLabel>(w, "Label5")
                         ->text()
                         .endsWith(QLatin1String("The module shows \"background\" at power-up "
                                                 "(registers 72 to 75 set).")),
                     qPrintable(control<QLabel>(w, "Label5")->text()));
            QTest::mouseClick(control<QPushButton>(w, "Command11"), Qt::LeftButton);
            QCOMPARE(g.messages, QStringList());
            QCOMPARE(control<QLabel>(w, "Label5")->text(),
                     QStringLiteral("Shown: %1 pictures at their places.")
                         .arg(w->plan()->pictures.size()));
            preview = w->panelPreview();
            plan = w->plan();
        }
        QCOMPARE(sim.stop(), 0);
        QCOMPARE(QImage(snapshot).convertToFormat(QImage::Format_RGB32), preview);
        QVERIFY(fileBytes(sim.filePath("eeprom.bin")) == eepromImage(*plan));
        const RegisterValues after =
            *registerValues(*loadRegisterFile(sim.filePath("registers.hex")), {});
        QCOMPARE(after[72], std::uint8_t(64 / 2 - 1));
        QCOMPARE(after[73], std::uint8_t(0));
        QCOMPARE(after[74], std::uint8_t(48 - 1));
        QCOMPARE(after[75], std::uint8_t(0));
    }
};

QTEST_MAIN(TestLayoutWindowSim)
#include "tst_layout_window_sim.moc"
