// SPDX-License-Identifier: GPL-3.0-or-later
// The layout window end to end: the application finds the emulator set up
// as a 64 x 48 panel at 4 bits, "EEPROM layout..." opens the window on a
// layout for that panel, a picture is dragged to another place, and after
// "Send all" and "Show all" the emulated panel is the window's preview pixel
// for pixel, its EEPROM holds the plan's EEPROM image and its power-up
// registers name the background. At a line speed chosen beside "Send all"
// the pictures go at that speed, and the power-up registers are written once
// the module is back at its own. A picture without a place is shown where
// the user types, with the bytes the command line's show sends for the same
// place, and the main window's transfer sends them too.
#include "core/Registers.h"
#include "image/gui/LayoutWindow.h"
#include "registers/RegisterFile.h"
#include "support/ComPorts.h"
#include "support/Files.h"
#include "support/GuiSession.h"
#include "support/OrvikRun.h"
#include "support/PictureQuality.h"
#include "support/RegisterFrames.h"
#include "support/SimProcess.h"
#include "support/SpeedWire.h"

#include <QComboBox>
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

// Two small pictures stored raw, the first a band across the panel shown at
// power-up.
const QByteArray SmallLayoutFile = R"({ "panel": "panel.hex", "pictures": [
    { "name": "band", "file": "stripes.png", "size": "64x4", "fit": "stretch", "store": "raw",
      "at": [0, 0], "powerUp": true },
    { "name": "plain", "file": "plain.png", "store": "raw", "at": [8, 8] } ] })";

// The pictures of the layouts in `dir`, and the emulator's registers.
bool writePictures(const QTemporaryDir& dir) {
    QImage plain(16, 8, QImage::Format_RGB32);
    plain.fill(qRgb(200, 40, 40));
    return smoothGradient(100, 75).save(dir.filePath("bg.png")) &&
           plain.save(dir.filePath("plain.png")) &&
           smoothGradient(16, 8).save(dir.filePath("stripes.png")) &&
           writeBytes(dir.filePath("panel.hex"), fourBitPanel());
}

// The layout window opened from the main window on the layout `file`, once
// it is planned; null, the failure reported, when it cannot be.
LayoutWindow* openPlanned(GuiSession& g, const QString& file) {
    QTest::mouseClick(control<QPushButton>(g.mainWindow(), "Command8"), Qt::LeftButton);
    LayoutWindow* w = g.session.layoutWindow.loaded();
    if (!w || !w->isVisible() || !w->openLayout(file))
        return nullptr;
    if (!QTest::qWaitFor([w] { return !w->converting(); }, 120000) || !w->plan()) {
        qWarning("%s", qPrintable(w->problems().join('\n')));
        return nullptr;
    }
    return w;
}

// A background, and an icon with no place: an "off" state shown only when
// asked, wherever that is.
const QByteArray UnplacedLayoutFile = R"({ "panel": "panel.hex", "pictures": [
    { "name": "background", "file": "bg.png", "size": "64x48", "fit": "cover", "at": [0, 0] },
    { "name": "off", "file": "plain.png" } ] })";

// A block transfer on the wire, built from its numbers: the display and the
// EEPROM address frames (the first after the leading reset), then the show
// frame with the width in bytes and the height, each less 1.
QByteArray blockTransferBytes(std::uint32_t display, std::uint32_t eeprom, int widthBytes,
                              int height, bool compressed) {
    const auto address = [](std::uint32_t a) {
        QByteArray bytes;
        for (const int shift : {0, 8, 16})
            bytes += char((a >> shift) & 0xFF);
        return bytes;
    };
    QByteArray size;
    for (const int less1 : {widthBytes - 1, height - 1}) {
        size += char(less1 & 0xFF);
        size += char(less1 >> 8);
    }
    const QByteArray begin = QByteArray::fromHex("0200");
    const QByteArray end = QByteArray::fromHex("0303");
    return resetFrame(0x12, address(display)) + begin + escaped(char(0x13) + address(eeprom)) +
           end + begin + escaped(char(compressed ? 0x1C : 0x14) + size) + end;
}

} // namespace

class TestLayoutWindowSim : public QObject {
    Q_OBJECT
private slots:
    void panelIsThePreview() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(writePictures(dir));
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
            LayoutWindow* w = openPlanned(g, dir.filePath("layout.json"));
            QVERIFY(w);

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

    // "115200 Baud" chosen beside "Send all": the set-up group read twice
    // alike, register 78 alone written, the module initialised and found at
    // 115200, every picture downloaded there, the module put back at its own
    // speed and found there, then registers 72 to 75 written at 19200. A
    // download refused puts the module back all the same, says where it is
    // and sets no power-up picture.
    void sendAllAtAChosenSpeed_data() {
        QTest::addColumn<QStringList>("fault");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("there and back") << QStringList() << QStringList();
        QTest::newRow("download refused")
            << QStringList{"--fault", "nak:17"}
            << QStringList{"Communication error no ack2 !\nThe module is back at its own line "
                           "speed, 19200 baud."};
    }
    void sendAllAtAChosenSpeed() {
        QFETCH(QStringList, fault);
        QFETCH(QStringList, messages);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(writePictures(dir));
        QVERIFY(writeBytes(dir.filePath("layout.json"), SmallLayoutFile));

        SimProcess sim;
        QVERIFY2(sim.start(QStringList{"--registers", dir.filePath("panel.hex"), "--dump",
                                       sim.filePath(QString())} +
                           fault),
                 qPrintable(sim.errors()));
        const ComPorts com(sim.portPath());

        std::optional<LayoutPlan> plan;
        {
            GuiSession g(GuiSession::Real);
            g.session.start();
            g.session.showMainWindow();
            g.session.startupWindow.unload();
            LayoutWindow* w = openPlanned(g, dir.filePath("layout.json"));
            QVERIFY(w);
            plan = w->plan();

            // The same choices as the main window's list, "Own speed" first.
            auto* speed = control<QComboBox>(w, "Combo2");
            auto* mainSpeed = control<QComboBox>(g.mainWindow(), "Combo1");
            QCOMPARE(speed->count(), mainSpeed->count());
            for (int i = 0; i < speed->count(); ++i)
                QCOMPARE(speed->itemText(i), mainSpeed->itemText(i));
            QCOMPARE(speed->currentText(), QStringLiteral("Own speed"));
            speed->setCurrentIndex(speed->findText(QStringLiteral("115200 Baud")));
            QVERIFY(speed->currentIndex() > 0);

            QTest::mouseClick(control<QPushButton>(w, "Command10"), Qt::LeftButton);
            QCOMPARE(g.messages, messages);
            QCOMPARE(control<QLabel>(w, "Label5")->text(),
                     messages.isEmpty()
                         ? QStringLiteral("Sent: 2 pictures, %L1 bytes. The module shows \"band\" "
                                          "at power-up (registers 72 to 75 set).")
                               .arg(plan->used)
                         : QString());
            // The module and the link back at its own speed; the choice
            // stays for the next send.
            QCOMPARE(g.session.link().lineSpeed(), LineSpeed(LineSpeed::Baud19200));
            QCOMPARE(speed->currentText(), QStringLiteral("115200 Baud"));
        }
        QCOMPARE(sim.stop(), 0);

        const sim::RegisterFile registers = *sim::registersFromHex(fourBitPanel().toStdString());
        sim::RegisterFile after = registers;
        const PlannedPicture& powerUp = plan->pictures.at(0);
        after[72] = std::uint8_t((powerUp.blockWidthBytes - 1) & 0xFF);
        after[73] = std::uint8_t((powerUp.blockWidthBytes - 1) >> 8);
        after[74] = std::uint8_t((powerUp.height - 1) & 0xFF);
        after[75] = std::uint8_t((powerUp.height - 1) >> 8);
        Wire expected;
        // The search, and the registers read for the panel of the window's
        // first layout, an empty one.
        expected.add(probeBytes + readFrames(), OwnSpeed).add(switchTo(115200, registers, false));
        for (const PlannedPicture& p : plan->pictures)
            expected.add(downloadFrames(p.stored, p.eeprom), 115200);
        expected.add(switchBack(115200, registers))
            .add(writeFrame(PowerUpBlockGroup, after), OwnSpeed);
        const SimReceived received = probesOnce(simReceived(sim.trace()));
        if (!messages.isEmpty()) {
            // The first download refused, then straight back.
            const Wire back = switchBack(115200, registers);
            QVERIFY2(received.bytes.endsWith(back.bytes), received.bytes.toHex(' ').constData());
            QCOMPARE(received.bauds.mid(received.bauds.size() - back.bauds.size()), back.bauds);
            QCOMPARE(fileBytes(sim.filePath("registers.hex")), fourBitPanel());
            return;
        }
        QCOMPARE(received.bytes.toHex(' '), expected.bytes.toHex(' '));
        QCOMPARE(received.bauds, expected.bauds);
        QCOMPARE(fileBytes(sim.filePath("registers.hex")),
                 QByteArray::fromStdString(sim::registersToHex(after)));
        QVERIFY(fileBytes(sim.filePath("eeprom.bin")) == eepromImage(*plan));
    }

    void showAtAPlaceAsTheCommandLine() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(writePictures(dir));
        const QString layoutPath = dir.filePath("layout.json");
        QVERIFY(writeBytes(layoutPath, UnplacedLayoutFile));
        const Checked<Layout> layout = readLayoutFile(layoutPath);
        QVERIFY2(layout, qPrintable(layout.problem));
        const Planning planning = planLayout(*layout, *layoutPanelFormat(*layout, std::nullopt));
        QVERIFY2(planning.plan, qPrintable(planning.problems.join('\n')));
        const PlannedPicture off = planning.plan->pictures.at(1);

        // The EEPROM holds the layout already; only the show is sent.
        SimProcess sim;
        const QString eeprom = sim.filePath("eeprom.bin");
        QVERIFY(writeBytes(eeprom, eepromImage(*planning.plan)));
        const QString snapshot = sim.filePath(QStringLiteral("panel.png"));
        QVERIFY2(sim.start({"--registers", dir.filePath("panel.hex"), "--eeprom", eeprom,
                            "--snapshot", snapshot}),
                 qPrintable(sim.errors()));
        const ComPorts com(sim.portPath());
        // At 8, 16 on the 64 x 48 panel at 4 bits: 16 rows of 32 bytes, then
        // 8 pixels of half a byte.
        const QByteArray transfer =
            blockTransferBytes(16 * 32 + 4, off.eeprom, 8, 8, off.compressed);

        qint64 windowBytes = 0;
        {
            GuiSession g(GuiSession::Real);
            g.session.start();
            g.session.showMainWindow();
            g.session.startupWindow.unload();
            QTest::mouseClick(control<QPushButton>(g.mainWindow(), "Command8"), Qt::LeftButton);
            LayoutWindow* w = g.session.layoutWindow.loaded();
            QVERIFY(w && w->openLayout(layoutPath));
            QTRY_VERIFY_WITH_TIMEOUT(!w->converting(), 120000);
            QVERIFY2(w->plan(), qPrintable(w->problems().join('\n')));
            QCOMPARE(mapJson(*w->plan()), mapJson(*planning.plan));
            auto* list = control<QTreeWidget>(w, "List1");
            list->setCurrentItem(list->topLevelItem(1));
            QTest::keyClicks(control<QLineEdit>(w, "Text6"), QStringLiteral("8"));
            QTest::keyClicks(control<QLineEdit>(w, "Text7"), QStringLiteral("16"));
            QTest::mouseClick(control<QPushButton>(w, "Command12"), Qt::LeftButton);
            QCOMPARE(control<QLabel>(w, "Label5")->text(),
                     QStringLiteral("Shown: \"off\" at 8, 16."));
            // The same block and place sent by the main window's transfer.
            QTest::mouseClick(control<QPushButton>(w, "Command14"), Qt::LeftButton);
            QTest::mouseClick(control<QPushButton>(g.mainWindow(), "Command3"), Qt::LeftButton);
            QCOMPARE(g.messages, QStringList());
            windowBytes = g.realPort->written();
            QVERIFY(sim.waitForSettled(windowBytes, g.session.link().isOpen()));
        }
        const QByteArray fromWindows = simReceived(sim.trace()).bytes;
        QCOMPARE(fromWindows.size(), windowBytes);
        QCOMPARE(fromWindows.right(2 * transfer.size()), transfer + transfer);

        const Run cli = runOrvik({"show", "off", "--layout", layoutPath, "--at", "8,16", "--baud",
                                  "19200", "--port", sim.portPath()});
        QCOMPARE(cli.err, QString());
        QCOMPARE(cli.exitCode, 0);
        // The command line at the module's speed sends the transfer alone.
        QVERIFY(sim.waitForTrace([&](const QList<QJsonObject>& t) {
            return simReceived(t).bytes.size() >= windowBytes + transfer.size();
        }));
        QCOMPARE(simReceived(sim.trace()).bytes.mid(windowBytes), transfer);

        // The panel shows the icon there and nothing else.
        LayoutPlan shown = *planning.plan;
        shown.pictures = {off};
        shown.pictures[0].display = 16 * 32 + 4;
        QVERIFY(sim.waitForTrace([&](const QList<QJsonObject>&) {
            return QImage(snapshot).convertToFormat(QImage::Format_RGB32) == planPanelImage(shown);
        }));
        QCOMPARE(sim.stop(), 0);
    }
};

QTEST_MAIN(TestLayoutWindowSim)
#include "tst_layout_window_sim.moc"
