// SPDX-License-Identifier: GPL-3.0-or-later
// The download and the block transfer end to end: the main window's buttons,
// the application's own link through the real serial port, over a
// pseudo-terminal to the module emulator, whose trace and memory dumps show
// what arrived.
#include "core/Registers.h"
#include "image/Download.h"
#include "image/gui/ProgressWindow.h"
#include "link/Frame.h"
#include "serial/QtSerialPort.h"
#include "support/BmpFile.h"
#include "support/EventHost.h"
#include "support/GuiSession.h"
#include "support/Probes.h"
#include "support/SimProcess.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace orvik;
using namespace orvik::test;

namespace {

// Every byte the emulator received, and every byte it sent.
QByteArray received(const SimProcess& sim) {
    return simReceived(sim.trace()).bytes;
}
QByteArray sent(const SimProcess& sim) {
    QByteArray bytes;
    for (const QJsonObject& e : sim.trace())
        if (e.value(QLatin1String("t")).toString() == QLatin1String("tx"))
            bytes.append(char(e.value(QLatin1String("b")).toInt()));
    return bytes;
}

// Bytes as a frame carries them: each 3 followed by a 0.
QByteArray escaped(const QByteArray& bytes) {
    QByteArray wire;
    for (char b : bytes) {
        wire.append(b);
        if (b == 3)
            wire.append('\0');
    }
    return wire;
}

const QByteArray& probe = probeBytes;

// What the utility sent after its start-up search. The search takes a second
// probe at the same speed when the first reply comes after the short wait of
// the hidden main window, as it can on a loaded machine; the transfer's first
// frame is a probe's twin, so the probes are counted against what is expected.
QByteArray afterSearch(const QByteArray& wire, const QByteArray& expected) {
    for (int probes = 1; probes <= 10 && wire.startsWith(probe.repeated(probes)); ++probes)
        if (wire.mid(probe.size() * probes) == expected)
            return expected;
    return wire.startsWith(probe) ? wire.mid(probe.size())
                                  : QByteArray("no probe before: ") + wire.toHex(' ');
}

class ComPort {
public:
    explicit ComPort(const QString& path) { qputenv("ORVIK_COM1", path.toLocal8Bit()); }
    ~ComPort() { qunsetenv("ORVIK_COM1"); }
};

// The application as a user starts it: the search finds the emulator, a
// click on the start-up window shows the main window.
std::unique_ptr<GuiSession> startUtility(const QString& baud = QStringLiteral("19200")) {
    auto g = std::make_unique<GuiSession>(GuiSession::Real);
    // The search waits 40 ms for each probe's reply; the emulator, under the
    // sanitizers on a busy machine, may take longer. Here it waits 0.4 s, so
    // that the search finds the module at its speed; later waits are as set.
    Link& link = g->session.link();
    link.setWaitPasses(10 * Link::VisiblePasses);
    g->session.start();
    link.setWaitPasses(Link::VisiblePasses);
    const QString status =
        g->session.startupWindow.load()->findChild<QLabel*>(QStringLiteral("Label2"))->text();
    if (status != QStringLiteral("Found ORVIK on %1 Baud").arg(baud)) {
        qWarning("the search ended with \"%s\"", qPrintable(status));
        return nullptr;
    }
    g->session.showMainWindow();
    g->session.startupWindow.unload();
    return g;
}

// An 8-bit picture, top row first, written to a file and loaded as the
// chooser loads it. False when it could not be.
bool loadPicture(GuiSession& g, const QString& path, int width, const QList<QByteArray>& rows) {
    const int stride = (width + 3) / 4 * 4;
    QByteArray stored;
    for (qsizetype r = rows.size() - 1; r >= 0; --r) // bottom row first
        stored += rows[r] + QByteArray(stride - width, char(0xEE));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bmpFile(width, int(rows.size()), 8, stored));
    file.close();
    const auto bitmap = readBitmap(path);
    if (!bitmap)
        return false;
    g.session.imageLoaded(path, *bitmap);
    return true;
}

// The emulator, and the utility wired to it as COM1 with a picture loaded.
struct Rig {
    SimProcess sim;
    std::unique_ptr<ComPort> com1;
    QTemporaryDir dir;
    std::unique_ptr<GuiSession> g;
    QString baud = QStringLiteral("19200"); // the emulator's line speed

    bool start(const QStringList& simArgs, int width, const QList<QByteArray>& rows) {
        if (const qsizetype at = simArgs.indexOf(QStringLiteral("--baud")); at >= 0)
            baud = simArgs.value(at + 1);
        if (!sim.start(simArgs)) {
            qWarning("%s", qPrintable(sim.errors()));
            return false;
        }
        com1 = std::make_unique<ComPort>(sim.portPath());
        return restartUtility(width, rows);
    }
    // A new utility session against the same emulator.
    bool restartUtility(int width, const QList<QByteArray>& rows) {
        g.reset();
        g = startUtility(baud);
        return g && loadPicture(*g, dir.filePath(QStringLiteral("picture.bmp")), width, rows);
    }
    MainWindow* main() { return g->mainWindow(); }
    // Waits until the emulator has received every byte the utility wrote and
    // sees the port as the utility left it: then nothing is on its way, and
    // the trace shows all the utility sent.
    bool receivedAll() const {
        return sim.waitForSettled(g->realPort->written(), g->session.link().isOpen());
    }
    QString dumpDir() const { return QFileInfo(sim.tracePath()).absolutePath(); }
};

void click(QWidget* window, const char* name) {
    QTest::mouseClick(control<QPushButton>(window, name), Qt::LeftButton);
}

void setField(MainWindow* main, const char* name, const QString& text) {
    control<QLineEdit>(main, name)->setText(text);
}

void useCompressed(MainWindow* main, bool on) {
    auto* box = control<QCheckBox>(main, "Check1");
    if (box->isChecked() != on)
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
    QCOMPARE(box->isChecked(), on);
}

// What a message box found when it came up, and that the download's end
// left everything as it was before.
struct Observer {
    bool progressShown = false;
    bool waitCursor = false;
};
void observeMessages(GuiSession& g, Observer& seen) {
    ui::setMessageHandler([&g, &seen](const QString& text, bool) {
        g.messages << text;
        seen.progressShown =
            g.session.progressWindow.loaded() && g.session.progressWindow.loaded()->isVisible();
        seen.waitCursor = g.mainWindow()->cursor().shape() == Qt::WaitCursor;
        return false;
    });
}
void verifyEnded(GuiSession& g) {
    QVERIFY(!g.session.link().isOpen());
    QVERIFY(!g.session.progressWindow.loaded());
    QCOMPARE(g.mainWindow()->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(!g.session.link().busy());
}

QByteArray readDump(const SimProcess& sim, const QString& name) {
    QFile file(sim.filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reply counts of the emulator's faults start after the search's one reply.
QString reply(int n) {
    return QString::number(n + 1);
}

// Top row first; rows 0 and 2 have runs, row 1 none.
const QList<QByteArray> picture = {QByteArray::fromHex("111111112233"),
                                   QByteArray::fromHex("0102030405ff"),
                                   QByteArray::fromHex("a0a0a0a0a0a0")};

} // namespace

class TestDownloadSim : public QObject {
    Q_OBJECT
private slots:
    // The worked examples byte for byte, and an address that needs three
    // bytes: everything the utility writes after the search, and the
    // emulator's replies.
    void downloadBytesOnTheWire_data() {
        QTest::addColumn<bool>("compressed");
        QTest::addColumn<QString>("eeprom");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QByteArray>("replies");
        // What the main window says afterwards, the time left out.
        QTest::addColumn<QString>("said");
        QTest::newRow("raw") << false << "256"
                             << QByteArray::fromHex("0303 0200130001000303 020011 0300 41 0303")
                             << QByteArray::fromHex("06 14 14 06")
                             << "2 bytes sent to EEPROM 256 in ";
        // The stream and the 0 byte after it: the five bytes confirmed.
        QTest::newRow("compressed")
            << true << "256"
            << QByteArray::fromHex("0303 0200130001000303 020011 00 02 0300 41 00 0303")
            << QByteArray::fromHex("06 1414141414 06") << "5 bytes sent to EEPROM 256 in ";
        QTest::newRow("EEPROM address 70000")
            << false << "70000" << QByteArray::fromHex("0303 0200137011010303 020011 0300 41 0303")
            << QByteArray::fromHex("06 14 14 06") << "2 bytes sent to EEPROM 70000 in ";
    }
    void downloadBytesOnTheWire() {
        QFETCH(bool, compressed);
        QFETCH(QString, eeprom);
        QFETCH(QByteArray, wire);
        QFETCH(QByteArray, replies);
        QFETCH(QString, said);
        Rig rig;
        QVERIFY(rig.start({}, 2, {QByteArray::fromHex("0341")}));
        GuiSession* g = rig.g.get();
        Observer seen;
        observeMessages(*g, seen);
        MainWindow* main = g->mainWindow();
        useCompressed(main, compressed);
        setField(main, "Text2", eeprom);

        auto* result = control<QLabel>(main, "Label8");
        QVERIFY(result->isHidden());
        const int designedHeight = main->height();
        click(main, "Command2");
        QCOMPARE(g->messages, QStringList());
        verifyEnded(*g);
        QCOMPARE(afterSearch(received(rig.sim), wire), wire);
        QCOMPARE(sent(rig.sim), QByteArray(1, char(ACK)) + replies);
        // Said in the window, not in a box; the window grows by the line.
        QVERIFY(!result->isHidden());
        QVERIFY2(result->text().startsWith(said), qPrintable(result->text()));
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+:\\d\\d$"))
                     .match(result->text().mid(said.size()))
                     .hasMatch(),
                 qPrintable(result->text()));
        QVERIFY(main->height() > designedHeight);
        QVERIFY(result->geometry().bottom() < main->height());
    }

    // The progress reported by the download itself, over the same link.
    void downloadProgress_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qsizetype>("total");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QList<int>>("values");
        QTest::newRow("raw 03 41")
            << QByteArray::fromHex("0341") << qsizetype(2) << 2 << QList<int>{0, 1};
        QTest::newRow("compressed")
            << QByteArray::fromHex("0002034100") << qsizetype(4) << 4 << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("nothing to send") << QByteArray() << qsizetype(0) << 0 << QList<int>{};
        QTest::newRow("101 bytes") << QByteArray(101, 'x') << qsizetype(101) << 100 << [] {
            QList<int> v;
            for (int count = 0; count < 101; ++count)
                v << count / 2;
            return v;
        }();
    }
    void downloadProgress() {
        QFETCH(QByteArray, bytes);
        QFETCH(qsizetype, total);
        QFETCH(int, maximum);
        QFETCH(QList<int>, values);
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errors()));
        QtSerialPort port;
        EventHost host;
        Link link(port, host);
        link.deviceForPort = [&](int) { return sim.portPath(); };
        link.setLineSpeed(LineSpeed::Baud19200);
        QList<int> maxima;
        QList<int> seen;
        const OperationResult r = downloadImage(
            link, {bytes, total}, 0, {[&](int m) { maxima << m; }, [&](int v) { seen << v; }});
        QVERIFY(r.ok());
        QCOMPARE(maxima, QList<int>{maximum});
        QCOMPARE(seen, values);
        QVERIFY(!link.isOpen());
        QVERIFY(
            received(sim).endsWith(QByteArray::fromHex("020011") + escaped(bytes) + "\x03\x03"));
    }

    void transferBytesOnTheWire_data() {
        QTest::addColumn<bool>("compressed");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<QByteArray>("block");
        const QByteArray addresses = QByteArray::fromHex("0303 0200120000000303 0200130001000303");
        QTest::newRow("worked example")
            << false << "13"
            << "2" << addresses + QByteArray::fromHex("020014 0c000100 0303");
        QTest::newRow("compressed")
            << true << "13"
            << "2" << addresses + QByteArray::fromHex("02001c 0c000100 0303");
        QTest::newRow("width 4") << false << "4"
                                 << "2"
                                 << addresses + QByteArray::fromHex("020014 030000 0100 0303");
        QTest::newRow("13.5 rounds to 12")
            << false << "13.5"
            << "2" << addresses + QByteArray::fromHex("020014 0c000100 0303");
        QTest::newRow("12.5 rounds to 12")
            << false << "12.5"
            << "2" << addresses + QByteArray::fromHex("020014 0c000100 0303");
    }
    void transferBytesOnTheWire() {
        QFETCH(bool, compressed);
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(QByteArray, block);
        Rig rig;
        QVERIFY(rig.start({}, 2, {QByteArray::fromHex("0341")}));
        GuiSession* g = rig.g.get();
        MainWindow* main = g->mainWindow();
        useCompressed(main, compressed);
        setField(main, "Text2", QStringLiteral("256"));
        setField(main, "Text4", width);
        setField(main, "Text5", height);

        click(main, "Command3");
        QCOMPARE(g->messages, QStringList());
        verifyEnded(*g);
        QCOMPARE(afterSearch(received(rig.sim), block), block);
        QCOMPARE(sent(rig.sim), QByteArray::fromHex("06 06 06 14 06"));
    }

    // Download, then transfer: the emulator's display memory holds the
    // picture's rows, one per display line (320 bytes at its default 320 x
    // 240 at 8 bits), from the display address on.
    void pictureReachesTheDisplay_data() {
        QTest::addColumn<bool>("compressed");
        QTest::newRow("raw") << false;
        QTest::newRow("compressed") << true;
    }
    void pictureReachesTheDisplay() {
        QFETCH(bool, compressed);
        Rig rig;
        QVERIFY(rig.start({"--dump", rig.dumpDir()}, 6, picture));
        GuiSession* g = rig.g.get();
        MainWindow* main = g->mainWindow();
        useCompressed(main, compressed);
        setField(main, "Text2", QStringLiteral("1000"));
        setField(main, "Text3", QStringLiteral("640"));
        click(main, "Command2");
        click(main, "Command3");
        QCOMPARE(g->messages, QStringList());
        QCOMPARE(rig.sim.stop(), 0);

        const QByteArray display = readDump(rig.sim, QStringLiteral("display.bin"));
        QVERIFY(display.size() >= 640 + 3 * 320);
        for (int r = 0; r < 3; ++r)
            QCOMPARE(display.mid(640 + r * 320, 6), picture[r]);
        QCOMPARE(display.mid(640 + 6, 320 - 6), QByteArray(320 - 6, '\0')); // padding not sent
        const QByteArray eeprom = readDump(rig.sim, QStringLiteral("eeprom.bin"));
        const QByteArray sentBytes = compressed
                                         ? g->session.loadedPicture().compressedStream.left(
                                               g->session.loadedPicture().compressedLength + 1)
                                         : picture[0] + picture[1] + picture[2];
        QCOMPARE(eeprom.mid(1000, sentBytes.size()), sentBytes);
        QCOMPARE(eeprom.at(1000 + sentBytes.size()), char(0xFF)); // nothing more written
    }

    // Each failure point of both operations: its one message, shown while the
    // progress window and the busy pointer are still up, nothing written after
    // the failed check, and everything back afterwards.
    void failurePoints_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("fault");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("wire");
        const QByteArray address = QByteArray::fromHex("0303 0200130001000303");
        const QByteArray data = QByteArray::fromHex("020011 0300 41");
        const QByteArray end = QByteArray::fromHex("0303");
        QTest::newRow("download: address not acknowledged")
            << "Command2" << QStringList{"--fault", "wrong:" + reply(1) + ":21"}
            << "Communication error no ack !" << address;
        QTest::newRow("download: address answered NAK")
            << "Command2" << QStringList{"--fault", "nak:19"} << "Communication error no ack !"
            << address;
        QTest::newRow("download: first byte not confirmed")
            << "Command2" << QStringList{"--fault", "wrong:" + reply(2) + ":6"}
            << "Communication error no Dc4 !" << address + QByteArray::fromHex("020011 0300");
        QTest::newRow("download: second byte not confirmed")
            << "Command2" << QStringList{"--fault", "wrong:" + reply(3) + ":21"}
            << "Communication error no Dc4 !" << address + data;
        QTest::newRow("download: end not acknowledged")
            << "Command2" << QStringList{"--fault", "wrong:" + reply(4) + ":20"}
            << "Communication error no ack2 !" << address + data + end;

        const QByteArray display = QByteArray::fromHex("0303 0200120000000303");
        const QByteArray eeprom = QByteArray::fromHex("0200130001000303");
        const QByteArray size = QByteArray::fromHex("020014 0100 0000");
        QTest::newRow("transfer: display address not acknowledged")
            << "Command3" << QStringList{"--fault", "wrong:" + reply(1) + ":21"}
            << "Communication error no ack !" << display;
        QTest::newRow("transfer: EEPROM address not acknowledged")
            << "Command3" << QStringList{"--fault", "wrong:" + reply(2) + ":0"}
            << "Communication error no ack !" << display + eeprom;
        QTest::newRow("transfer: size not confirmed")
            << "Command3" << QStringList{"--fault", "wrong:" + reply(3) + ":6"}
            << "Communication error no DC4!" << display + eeprom + size;
        QTest::newRow("transfer: end not acknowledged")
            << "Command3" << QStringList{"--fault", "wrong:" + reply(4) + ":21"}
            << "Communication error no ack !" << display + eeprom + size + end;
    }
    void failurePoints() {
        QFETCH(QString, button);
        QFETCH(QStringList, fault);
        QFETCH(QString, message);
        QFETCH(QByteArray, wire);
        Rig rig;
        QVERIFY(rig.start(fault, 2, {QByteArray::fromHex("0341")}));
        GuiSession* g = rig.g.get();
        Observer seen;
        observeMessages(*g, seen);
        MainWindow* main = g->mainWindow();
        setField(main, "Text2", QStringLiteral("256"));

        click(main, qPrintable(button));
        QCOMPARE(g->messages, QStringList{message});
        // Nothing said of a download that failed.
        QVERIFY(control<QLabel>(main, "Label8")->isHidden());
        const bool download = button == QLatin1String("Command2");
        QCOMPARE(seen.progressShown, download);
        QCOMPARE(seen.waitCursor, download);
        verifyEnded(*g);
        QVERIFY(rig.receivedAll());
        QCOMPARE(afterSearch(received(rig.sim), wire), wire);
    }

    // Fields that cannot be sent refuse the operation before any byte.
    void unsendableFieldsAreRefused_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        const QString address = QStringLiteral("must be a whole number from 0 to 16777215.");
        QTest::newRow("download: EEPROM address too large") << "Command2"
                                                            << "Text2"
                                                            << "16777216"
                                                            << "The EEPROM address " + address;
        QTest::newRow("download: EEPROM address negative") << "Command2"
                                                           << "Text2"
                                                           << "-1"
                                                           << "The EEPROM address " + address;
        QTest::newRow("download: device address") << "Command2"
                                                  << "Text6"
                                                  << "256"
                                                  << "The device address must be a whole number "
                                                     "from 0 to 255.";
        QTest::newRow("transfer: display address") << "Command3"
                                                   << "Text3"
                                                   << "&H1000000"
                                                   << "The display address " + address;
        QTest::newRow("transfer: EEPROM address") << "Command3"
                                                  << "Text2"
                                                  << "1e9"
                                                  << "The EEPROM address " + address;
        QTest::newRow("transfer: empty width") << "Command3"
                                               << "Text4"
                                               << ""
                                               << "The block width X must be from 1 to 65536.";
        QTest::newRow("transfer: height too large")
            << "Command3"
            << "Text5"
            << "65537"
            << "The block height Y must be from 1 to 65536.";
    }
    void unsendableFieldsAreRefused() {
        QFETCH(QString, button);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        Rig rig;
        QVERIFY(rig.start({}, 2, {QByteArray::fromHex("0341")}));
        GuiSession* g = rig.g.get();
        MainWindow* main = g->mainWindow();
        setField(main, qPrintable(field), text);

        click(main, qPrintable(button));
        QCOMPARE(g->messages, QStringList{message});
        verifyEnded(*g);
        QVERIFY(rig.receivedAll());
        QCOMPARE(afterSearch(received(rig.sim), QByteArray()), QByteArray());
    }

    // A download broken off by a lost DC4 leaves its frame open at the
    // module. The next download's leading reset closes it; the module's ACK
    // to that is dropped, so the download gets its own replies and succeeds,
    // in the same run or after the utility was started again.
    void downloadRecoversFromALostDc4_data() {
        QTest::addColumn<bool>("restart");
        QTest::addColumn<QStringList>("late"); // what makes replies come later
        QTest::newRow("same run") << false << QStringList{};
        QTest::newRow("utility started again") << true << QStringList{};
        QTest::newRow("utility started again, replies 2 ms late")
            << true << QStringList{"--fault", "delay:2000"};
        QTest::newRow("utility started again, 9600 baud, replies 2 ms late")
            << true << QStringList{"--baud", "9600", "--fault", "delay:2000"};
    }
    void downloadRecoversFromALostDc4() {
        QFETCH(bool, restart);
        QFETCH(QStringList, late);
        Rig rig;
        // Bytes take their time on the line, as on a real one: the answer to
        // the reset comes well before the reply to the frame after it.
        QVERIFY(rig.start(
            QStringList{"--line-timing", "--fault", "drop:" + reply(3), "--dump", rig.dumpDir()} +
                late,
            6, picture));
        setField(rig.main(), "Text2", QStringLiteral("500"));
        click(rig.main(), "Command2");
        QCOMPARE(rig.g->messages, QStringList{"Communication error no Dc4 !"});
        verifyEnded(*rig.g);
        const QByteArray broken = QByteArray::fromHex("0303 020013f4010003 03 020011 1111");
        QCOMPARE(afterSearch(received(rig.sim), broken), broken);

        if (restart) {
            QVERIFY(rig.restartUtility(6, picture));
            setField(rig.main(), "Text2", QStringLiteral("500"));
        }
        rig.g->messages.clear();
        click(rig.main(), "Command2");
        QCOMPARE(rig.g->messages, QStringList());
        verifyEnded(*rig.g);
        click(rig.main(), "Command2"); // and the one after it
        QCOMPARE(rig.g->messages, QStringList());
        QCOMPARE(rig.sim.stop(), 0);
        const QByteArray eeprom = readDump(rig.sim, QStringLiteral("eeprom.bin"));
        QCOMPARE(eeprom.mid(500, 19), picture[0] + picture[1] + picture[2] + char(0xFF));
    }

    // Closing the main window while a download waits ends the download at
    // once: nothing more is written, no message is shown, and the
    // application ends.
    void closingTheMainWindowEndsTheDownload() {
        const QList<QByteArray> rows(4, QByteArray(64, 'x'));
        Rig rig;
        QVERIFY(rig.start({"--fault", "delay:20000"}, 64, rows));
        GuiSession* g = rig.g.get();
        qsizetype receivedAtClose = -1;
        qint64 writtenAtClose = -1;
        bool progressWasShown = false;
        QTimer::singleShot(400, [&] {
            progressWasShown = g->session.progressWindow.loaded() &&
                               g->session.progressWindow.loaded()->isVisible() &&
                               g->session.progressWindow.loaded()->progressBar->value() > 0;
            receivedAtClose = received(rig.sim).size();
            writtenAtClose = g->realPort->written();
            g->mainWindow()->close();
        });
        click(g->mainWindow(), "Command2");
        QVERIFY(receivedAtClose > probe.size());
        QVERIFY(progressWasShown);
        QCOMPARE(g->quits, 1);
        QCOMPARE(g->messages, QStringList());
        QVERIFY(!g->session.mainWindow.loaded());
        QVERIFY(!g->session.progressWindow.loaded());
        QVERIFY(!g->session.link().isOpen());
        QVERIFY(!g->session.link().busy());
        // A byte written just before the close may reach the emulator's
        // trace after it was sampled; nothing is written after the close.
        QCOMPARE(g->realPort->written(), writtenAtClose);
        QVERIFY(rig.receivedAll());
        const qsizetype settled = received(rig.sim).size();
        QVERIFY(settled <= receivedAtClose + 1);
        QCOMPARE(settled, writtenAtClose);
        QVERIFY(received(rig.sim).size() < 2 * probe.size() + 10 + 3 + 256);
    }

    // Escape in "Sending..." or its window manager's close stops the
    // download at once: nothing more is written, the main window says how
    // many bytes of how many the module confirmed, and the next operation
    // succeeds.
    void stoppingTheDownload_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Escape") << true;
        QTest::newRow("window manager's close") << false;
    }
    void stoppingTheDownload() {
        QFETCH(bool, escape);
        const QList<QByteArray> rows(4, QByteArray(64, 'x'));
        Rig rig;
        // Every reply a little late, so that the download is still running
        // when it is stopped.
        QVERIFY(rig.start({"--fault", "delay:5000"}, 64, rows));
        GuiSession* g = rig.g.get();
        Observer seen;
        observeMessages(*g, seen);
        bool stopped = false;
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (stopped || !g->session.progressWindow.loaded())
                return;
            ProgressWindow* progress = g->session.progressWindow.load();
            // Ten bytes confirmed: the bar counts three bytes a step.
            if (progress->progressBar->value() < 4)
                return;
            stopped = true;
            if (escape)
                QTest::keyClick(progress, Qt::Key_Escape);
            else
                progress->close();
        });
        poll.start();
        click(g->mainWindow(), "Command2");
        poll.stop();
        QVERIFY(stopped);
        verifyEnded(*g);
        QVERIFY(g->session.mainWindow.loaded());
        QCOMPARE(g->messages.size(), 1);
        static const QRegularExpression said(
            QStringLiteral("^Sending stopped: (\\d+) of 256 bytes were confirmed\\.$"));
        const QRegularExpressionMatch match = said.match(g->messages.value(0));
        QVERIFY2(match.hasMatch(), qPrintable(g->messages.value(0)));
        QVERIFY(!seen.progressShown);
        const qsizetype confirmed = match.captured(1).toLongLong();
        QVERIFY(confirmed >= 12 && confirmed < 256);

        // What reached the module: the address frame, then the data bytes up
        // to the one after the last confirmed at most; nothing after it.
        QVERIFY(rig.receivedAll());
        const QByteArray head = QByteArray::fromHex("0303 0200130000000303 020011");
        const QByteArray wire = received(rig.sim);
        const qsizetype start = wire.indexOf(head);
        QVERIFY(start >= 0);
        const QByteArray data = wire.mid(start + head.size());
        QVERIFY2(data.size() >= confirmed && data.size() <= confirmed + 1,
                 qPrintable(
                     QStringLiteral("%1 bytes for %2 confirmed").arg(data.size()).arg(confirmed)));
        QCOMPARE(data, QByteArray(data.size(), 'x'));
        QCOMPARE(wire.size(), g->realPort->written());

        // The next operation finds the module ready.
        g->messages.clear();
        click(g->mainWindow(), "Command3");
        QCOMPARE(g->messages, QStringList());
        verifyEnded(*g);
        g->messages.clear();
        click(g->mainWindow(), "Command2");
        QCOMPARE(g->messages, QStringList());
        verifyEnded(*g);
        QVERIFY(received(rig.sim).endsWith(QByteArray(256, 'x') + "\x03\x03"));
    }

    // A second click on either button while a download waits writes
    // nothing and shows nothing; the download goes on to its end.
    void secondClickWhileWaitingWritesNothing() {
        // Replies come late, but in time for the search.
        Rig rig;
        QVERIFY(rig.start({"--fault", "delay:25000"}, 6, picture));
        GuiSession* g = rig.g.get();
        setField(g->mainWindow(), "Text2", QStringLiteral("256"));
        bool clickedWhileBusy = false;
        QTimer::singleShot(150, [&] {
            clickedWhileBusy = g->session.link().busy();
            click(g->mainWindow(), "Command2");
            click(g->mainWindow(), "Command3");
            QVERIFY(g->session.progressWindow.loaded());
        });
        click(g->mainWindow(), "Command2");
        QVERIFY(clickedWhileBusy);
        QCOMPARE(g->messages, QStringList());
        verifyEnded(*g);
        QVERIFY(rig.receivedAll());
        const QByteArray download = QByteArray::fromHex("0303 0200130001000303 020011") +
                                    escaped(picture[0] + picture[1] + picture[2]) + "\x03\x03";
        QCOMPARE(afterSearch(received(rig.sim), download), download);
    }

    // A speed chosen beside "Send image to EEprom": the module is switched
    // to it for the download and back to its own afterwards, also when the
    // download fails, and the message says where it is.
    void sendingAtAChosenSpeed_data() {
        QTest::addColumn<QStringList>("fault");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("there and back") << QStringList() << QStringList();
        QTest::newRow("download refused")
            << QStringList{"--fault", "nak:17"}
            << QStringList{"Communication error no ack2 !\nThe module is back at its own line "
                           "speed, 19200 baud."};
    }
    void sendingAtAChosenSpeed() {
        QFETCH(QStringList, fault);
        QFETCH(QStringList, messages);
        Rig rig;
        QVERIFY(rig.start(QStringList{"--dump", rig.dumpDir()} + fault, 6, picture));
        GuiSession* g = rig.g.get();
        MainWindow* main = g->mainWindow();
        auto* speed = control<QComboBox>(main, "Combo1");
        QCOMPARE(speed->currentText(), QStringLiteral("Own speed"));
        speed->setCurrentIndex(speed->findText(QStringLiteral("115200 Baud")));
        QVERIFY(speed->currentIndex() > 0);

        click(main, "Command2");
        QCOMPARE(g->messages, messages);
        verifyEnded(*g);
        QCOMPARE(g->session.link().lineSpeed(), LineSpeed(LineSpeed::Baud19200));
        QCOMPARE(control<QGroupBox>(main, "Frame3")->title(), QStringLiteral("Port at 19200 Baud"));
        QVERIFY(rig.receivedAll());
        QCOMPARE(rig.sim.stop(), 0);

        // The download went at 115200; the module was found at 19200 at the
        // end, and its set-up registers read back there.
        const SimReceived wire = simReceived(rig.sim.trace());
        const QByteArray download = QByteArray::fromHex("0303 0200130000000303 020011") +
                                    escaped(picture[0] + picture[1] + picture[2]) + "\x03\x03";
        const qsizetype at = wire.bytes.indexOf(download);
        QVERIFY(at > 0);
        QCOMPARE(wire.bauds.mid(at, download.size()), QList<int>(download.size(), 115200));
        // The read of registers 72 to 80 (48 to 50 in hexadecimal).
        const QByteArray found =
            probe + QByteArray::fromHex("0303 0200 15 48494a4b4c4d4e4f50 0303");
        QVERIFY(wire.bytes.endsWith(found));
        QCOMPARE(wire.bauds.mid(wire.bauds.size() - found.size()), QList<int>(found.size(), 19200));
        // Its registers are as they were.
        QFile registers(rig.sim.filePath(QStringLiteral("registers.hex")));
        QVERIFY(registers.open(QIODevice::ReadOnly));
        QCOMPARE(registers.readAll(),
                 QByteArray::fromStdString(sim::registersToHex(sim::defaultRegisters())));
    }
};

QTEST_MAIN(TestDownloadSim)
#include "tst_download_sim.moc"
