// SPDX-License-Identifier: GPL-3.0-or-later
// send --speed end to end: the built program switches the module emulator to
// another line speed for the download and back, over a pseudo-terminal. The
// bytes on the wire are checked with the speed each was sent at, and where
// the module is left after a failure, a pulled cable and Ctrl-C; layout send
// --speed likewise, its power-up picture set after the switch back.
#include "image/Layout.h"
#include "link/LineSpeed.h"
#include "startup/SwitchNote.h"
#include "support/BmpFile.h"
#include "support/Files.h"
#include "support/OrvikRun.h"
#include "support/Probes.h"
#include "support/RegisterFrames.h"
#include "support/SimProcess.h"
#include "support/SpeedWire.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>

using namespace orvik::test;
using orvik::ModuleSetupGroup;

namespace {

// An 8-bit picture of `width` by `height` whose bytes count up from 1,
// passing 3 (escaped on the wire); its bytes in sending order.
QByteArray writePicture(const QTemporaryDir& dir, int width, int height, QString& path) {
    QByteArray pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.append(char(i % 251 + 1));
    const int stride = (width + 3) / 4 * 4;
    QByteArray stored;
    for (int row = height - 1; row >= 0; --row)
        stored += pixels.mid(row * width, width) + QByteArray(stride - width, char(0xEE));
    path = dir.filePath(QStringLiteral("picture.bmp"));
    return writeBytes(path, bmpFile(width, height, 8, stored)) ? pixels : QByteArray();
}

// Registers whose module set-up group holds a 3 (escaped on the wire) and
// names 19200 baud.
orvik::sim::RegisterFile startRegisters(int lineSpeedCode = 1) {
    orvik::sim::RegisterFile r{};
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] = std::uint8_t(i * 29 + 7);
    r[74] = 3;
    r[78] = std::uint8_t(lineSpeedCode);
    r[80] = 0;
    return r;
}

bool startWith(SimProcess& sim, const orvik::sim::RegisterFile& registers,
               const QStringList& args = {}) {
    const QString start = sim.filePath(QStringLiteral("start.hex"));
    return writeBytes(start, QByteArray::fromStdString(orvik::sim::registersToHex(registers))) &&
           sim.start(QStringList{"--registers", start, "--dump", sim.filePath(QString())} + args);
}

// The block transfer of a raw picture of a layout to its place: its three
// frames on one opening.
QByteArray blockTransferFrames(const orvik::PlannedPicture& p) {
    const std::uint32_t width = std::uint32_t(p.blockWidthBytes - 1);
    const std::uint32_t height = std::uint32_t(p.height - 1);
    return resetFrame(18, bytes24(*p.display)) + resetFrame(19, bytes24(p.eeprom)).mid(2) +
           resetFrame(20, bytes24(width).left(2) + bytes24(height).left(2)).mid(2);
}

QByteArray dumped(const SimProcess& sim, const QString& name) {
    QFile file(sim.filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray registerFile(const orvik::sim::RegisterFile& r) {
    return QByteArray::fromStdString(orvik::sim::registersToHex(r));
}

// What a send at 115200 says on standard error: that the module stays
// there with --keep-speed, nothing when it was put back.
QString keptSays(bool keep) {
    return keep ? QStringLiteral("orvik: The module stays at 115200 baud: its line speed "
                                 "register names it now.\n")
                : QString();
}

// Whether every byte came at the module's speed: none was line noise.
bool noNoise(const QList<QJsonObject>& trace) {
    return std::none_of(trace.begin(), trace.end(), [](const QJsonObject& e) {
        return e.value(QLatin1String("t")).toString() == QLatin1String("noise");
    });
}

// `send` of an 8 x 2 picture at 115200, with --baud 19200 (no search) and
// a reply waited for 1.5 s at most, against the emulator started with
// `registers` and `faults`. `pixels` gets the picture's bytes; empty when
// the emulator did not start.
Run sendSmallPicture(SimProcess& sim, const orvik::sim::RegisterFile& registers,
                     const QStringList& faults, QByteArray& pixels) {
    QTemporaryDir dir;
    QString path;
    pixels = writePicture(dir, 8, 2, path);
    QStringList simArgs;
    for (const QString& fault : faults)
        simArgs << "--fault" << fault;
    if (!startWith(sim, registers, simArgs)) {
        pixels.clear();
        return {};
    }
    return runOrvik({"send", path, "--speed", "115200", "--baud", "19200", "--timeout", "1500",
                     "--port", sim.portPath()});
}

// Starts `send` of a 48 x 48 picture at 115200 against the emulator, which
// holds `registers`, and sends `signal` once 200 bytes of the download have
// come: the module is at 115200 by then. Every reply waits 2 ms, so that the
// download is still going.
bool signalDuringTheDownload(QProcess& process, SimProcess& sim,
                             const orvik::sim::RegisterFile& registers, int signal) {
    QTemporaryDir dir;
    QString path;
    if (writePicture(dir, 48, 48, path).isEmpty() ||
        !startWith(sim, registers, {"--fault", "delay:2000"}))
        return false;
    startOrvik(process, {"send", path, "--speed", "115200", "--port", sim.portPath()});
    const qsizetype switched = switchTo(115200, registers).bytes.size();
    if (!process.waitForStarted() || !sim.waitForTrace(
                                         [&](const QList<QJsonObject>& t) {
                                             return simReceived(t).bytes.size() > switched + 200;
                                         },
                                         20000))
        return false;
    return ::kill(pid_t(process.processId()), signal) == 0 && process.waitForFinished(20000);
}

} // namespace

class TestCliSpeed : public QObject {
    Q_OBJECT

    enum Ending { SwitchedBack, FoundBySearch, OnlyRead };

    // The user's state folder of every run: the notes of switches in
    // progress go there.
    QTemporaryDir state_;
    orvik::SwitchNotes notes() const { return orvik::SwitchNotes(state_.filePath("orvik")); }
    // Whether the note for the emulator's port names a switch from 19200
    // (code 1) to 115200.
    bool notedFrom19200To115200(const SimProcess& sim) const {
        const std::optional<orvik::SwitchNote> note = notes().find(sim.portPath());
        return note && note->ownCode == 1 && note->switchedTo.baud() == 115200;
    }
    bool noNote() const { return QDir(state_.filePath("orvik")).entryList(QDir::Files).isEmpty(); }

private slots:
    void initTestCase() {
        QVERIFY(state_.isValid());
        qputenv("XDG_STATE_HOME", QFile::encodeName(state_.path()));
    }
    void cleanup() {
        for (const QString& name : QDir(state_.filePath("orvik")).entryList(QDir::Files))
            QFile::remove(state_.filePath("orvik/" + name));
    }

    // The module is switched to the speed chosen, the picture goes at it,
    // and the module comes back to its own speed with its set-up group as
    // read; with --keep-speed it stays, its register naming the speed.
    void sendAtAChosenSpeed_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<bool>("keep");
        QTest::newRow("115200 and back") << 115200 << false;
        QTest::newRow("9600 and back") << 9600 << false;
        QTest::newRow("115200 kept") << 115200 << true;
    }
    void sendAtAChosenSpeed() {
        QFETCH(int, baud);
        QFETCH(bool, keep);
        QTemporaryDir dir;
        QString path;
        const QByteArray pixels = writePicture(dir, 16, 4, path);
        QVERIFY(!pixels.isEmpty());
        const auto registers = startRegisters();
        SimProcess sim;
        QVERIFY2(startWith(sim, registers), qPrintable(sim.errors()));
        QStringList args{"send", path, "--speed", QString::number(baud), "--port", sim.portPath()};
        if (keep)
            args << "--keep-speed";
        const Run r = runOrvik(args);
        QCOMPARE(r.err, keptSays(keep));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(sim.stop(), 0);

        Wire expected = switchTo(baud, registers);
        expected.add(downloadFrames(pixels), baud);
        if (!keep)
            expected.add(switchBack(baud, registers));
        const QList<QJsonObject> trace = sim.trace();
        const SimReceived received = probesOnce(simReceived(trace));
        QCOMPARE(received.bytes.toHex(' '), expected.bytes.toHex(' '));
        QCOMPARE(received.bauds, expected.bauds);
        QVERIFY(noNoise(trace));
        QCOMPARE(dumped(sim, QStringLiteral("eeprom.bin")).left(pixels.size()), pixels);
        QCOMPARE(dumped(sim, QStringLiteral("registers.hex")),
                 registerFile(keep ? withSpeed(registers, baud) : registers));
        QVERIFY(noNote());
    }

    // Already at the speed chosen: nothing is switched.
    void sendAtTheSpeedTheModuleHas() {
        QTemporaryDir dir;
        QString path;
        const QByteArray pixels = writePicture(dir, 8, 2, path);
        SimProcess sim;
        QVERIFY2(startWith(sim, startRegisters(), {"--baud", "115200"}), qPrintable(sim.errors()));
        const Run r = runOrvik(
            {"send", path, "--speed", "115200", "--baud", "115200", "--port", sim.portPath()});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(sim.stop(), 0);
        const SimReceived received = probesOnce(simReceived(sim.trace()));
        QCOMPARE(received.bytes.toHex(' '), downloadFrames(pixels).toHex(' '));
        QCOMPARE(received.bauds, QList<int>(received.bytes.size(), 115200));
    }

    // Whatever fails once the group was written, the module ends at its own
    // speed with its group as read, and the program says so; a module that
    // answers nowhere is named with both speeds. A register that names no
    // speed stops everything before a byte is written.
    void failuresPutTheModuleBack_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<int>("lineSpeedCode");
        QTest::addColumn<QString>("err");
        QTest::addColumn<int>("ending");
        const QString back =
            QStringLiteral("orvik: The module is back at its own line speed, 19200 baud.\n");
        QTest::newRow("download not acknowledged")
            << QStringList{"--fault", "nak:17"} << 1
            << QStringLiteral("orvik: Communication error no ack2 !\n") + back << int(SwitchedBack);
        // The initialise is refused: the module stays where it was, and is
        // found there by searching every speed.
        QTest::newRow("initialise refused")
            << QStringList{"--fault", "nak:23"} << 1
            << QStringLiteral("orvik: The module did not answer at 115200 baud.\n") + back
            << int(FoundBySearch);
        // The write of register 78 refused (the emulator keeps the value
        // all the same): read back, it is written back until it names the
        // module's own speed again, which the module never left.
        QTest::newRow("register write refused")
            << QStringList{"--fault", "nak:22"} << 1
            << QStringLiteral("orvik: Communication error !\n") + back << int(FoundBySearch);
        // The emulator listens at its default speed, 19200, as a module
        // whose register holds no speed code keeps the speed it had.
        QTest::newRow("speed register names no speed")
            << QStringList() << 9
            << QStringLiteral("orvik: The module's line speed register (78) holds 9, which "
                              "names no line speed: it was left as it is, and nothing was "
                              "sent.\n")
            << int(OnlyRead);
    }
    void failuresPutTheModuleBack() {
        QFETCH(QStringList, simArgs);
        QFETCH(int, lineSpeedCode);
        QFETCH(QString, err);
        QFETCH(int, ending);
        QTemporaryDir dir;
        QString path;
        QVERIFY(!writePicture(dir, 8, 2, path).isEmpty());
        const auto registers = startRegisters(lineSpeedCode);
        SimProcess sim;
        QVERIFY2(startWith(sim, registers, simArgs), qPrintable(sim.errors()));
        const Run r = runOrvik({"send", path, "--speed", "115200", "--port", sim.portPath()});
        QCOMPARE(r.err, err);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(sim.stop(), 0);
        QCOMPARE(dumped(sim, QStringLiteral("registers.hex")), registerFile(registers));
        // What the wire ends with: the module found and its group put back.
        Wire tail;
        switch (ending) {
        case SwitchedBack:
            tail = switchBack(115200, registers);
            break;
        case FoundBySearch:
            // Register 78 was written but not applied: found at its own
            // speed, it is written back, and read again to confirm.
            tail.add(probeBytes, OwnSpeed)
                .add(setupReadFrame, OwnSpeed)
                .add(speedWriteFrame(registers), OwnSpeed)
                .add(probeBytes, OwnSpeed)
                .add(setupReadFrame, OwnSpeed);
            break;
        case OnlyRead:
            tail.add(probeBytes, OwnSpeed).add(setupReadFrame.repeated(2), OwnSpeed);
            break;
        }
        const SimReceived received = probesOnce(simReceived(sim.trace()));
        QVERIFY2(received.bytes.endsWith(tail.bytes), received.bytes.toHex(' ').constData());
        QCOMPARE(received.bauds.mid(received.bauds.size() - tail.bauds.size()), tail.bauds);
        if (ending == OnlyRead)
            QCOMPARE(received.bytes, tail.bytes);
    }

    // The cable pulled during the download or during the put-back: the
    // module answers nowhere, the program names both the speeds it may be
    // at, and exits 3 as for a port that cannot be opened, wherever it was
    // pulled. The note of the switch stays for the next run.
    void pulledCableNamesBothSpeeds_data() {
        QTest::addColumn<bool>("inThePutBack");
        QTest::newRow("during the download") << false;
        QTest::newRow("during the put-back") << true;
    }
    void pulledCableNamesBothSpeeds() {
        QFETCH(bool, inThePutBack);
        QTemporaryDir dir;
        QString path;
        const QByteArray pixels = writePicture(dir, 16, 4, path);
        QVERIFY(!pixels.isEmpty());
        const auto registers = startRegisters();
        const qsizetype switched = switchTo(115200, registers, false).bytes.size();
        // Into the data frame, or into the put-back's first read.
        const qsizetype pulledAt =
            switched + (inThePutBack ? downloadFrames(pixels).size() + probeBytes.size() + 6
                                     : resetFrame(19, QByteArray(3, '\0')).size() + 10);
        SimProcess sim;
        QVERIFY2(startWith(sim, registers, {"--fault", QStringLiteral("unplug:%1").arg(pulledAt)}),
                 qPrintable(sim.errors()));
        const Run r = runOrvik(
            {"send", path, "--speed", "115200", "--baud", "19200", "--port", sim.portPath()});
        const QString lost = QStringLiteral("orvik: The module answers at no line speed now; its "
                                            "own is 19200 baud, the one chosen 115200 baud.\n");
        if (inThePutBack)
            QCOMPARE(r.err, lost);
        else
            QVERIFY2(r.err.endsWith(QLatin1Char('\n') + lost), qPrintable(r.err));
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(sim.stop(), 0);
        QCOMPARE(dumped(sim, QStringLiteral("registers.hex")),
                 registerFile(withSpeed(registers, 115200)));
        QVERIFY(notedFrom19200To115200(sim));
    }

    // Ctrl-C during the download at the chosen speed: the download stops,
    // the module is put back at its own speed, and the program says so.
    void interruptPutsTheModuleBack() {
        const auto registers = startRegisters();
        SimProcess sim;
        QProcess process;
        QVERIFY2(signalDuringTheDownload(process, sim, registers, SIGINT),
                 qPrintable(sim.errors()));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 128 + SIGINT);
        QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()),
                 QStringLiteral("orvik: interrupted\n"
                                "orvik: The module is back at its own line speed, 19200 baud.\n"));
        QCOMPARE(sim.stop(), 0);
        QCOMPARE(dumped(sim, QStringLiteral("registers.hex")), registerFile(registers));
        const SimReceived received = probesOnce(simReceived(sim.trace()));
        QVERIFY(received.bytes.size() < switchTo(115200, registers).bytes.size() + 48 * 48);
        const Wire tail = switchBack(115200, registers);
        QVERIFY2(received.bytes.endsWith(tail.bytes), received.bytes.toHex(' ').constData());
        QCOMPARE(received.bauds.mid(received.bauds.size() - tail.bauds.size()), tail.bauds);
        QVERIFY(noNote());
    }

    // layout send --speed: every download and block transfer at the chosen
    // speed, then the power-up picture set at the speed the module is left
    // at: registers 72 to 75 alone written, nothing read for them.
    void layoutSendAtAChosenSpeed_data() {
        QTest::addColumn<bool>("keep");
        QTest::newRow("and back") << false;
        QTest::newRow("kept") << true;
    }
    void layoutSendAtAChosenSpeed() {
        QFETCH(bool, keep);
        QTemporaryDir dir;
        QString path;
        QVERIFY(!writePicture(dir, 16, 4, path).isEmpty());
        const QString layoutFile = dir.filePath(QStringLiteral("layout.json"));
        QVERIFY(
            writeBytes(layoutFile, R"({"panel": {"width": 320, "height": 240, "bitsPerPixel": 8},
                "pictures": [
                {"name": "a", "file": "picture.bmp", "store": "raw", "size": "320x2",
                 "fit": "stretch", "at": [0, 2], "powerUp": true},
                {"name": "b", "file": "picture.bmp", "store": "raw", "at": [40, 10]}]})"));
        const orvik::Checked<orvik::Layout> layout = orvik::readLayoutFile(layoutFile);
        QVERIFY2(layout, qPrintable(layout.problem));
        const orvik::Planning planning =
            orvik::planLayout(*layout, *orvik::layoutPanelFormat(*layout, std::nullopt));
        QVERIFY2(planning, qPrintable(planning.problems.join('\n')));
        const QList<orvik::PlannedPicture>& pictures = planning.plan->pictures;
        QCOMPARE(pictures.size(), 2);

        const auto registers = startRegisters();
        SimProcess sim;
        QVERIFY2(startWith(sim, registers), qPrintable(sim.errors()));
        QStringList args{"layout",  "send",   layoutFile, "--show",
                         "--speed", "115200", "--port",   sim.portPath()};
        if (keep)
            args << "--keep-speed";
        const Run r = runOrvik(args);
        // Off a terminal, what was sent, then where the module is left.
        static const QRegularExpression sent(
            QStringLiteral("^orvik: \"a\": 640 bytes sent to EEPROM 0 in \\d+:\\d\\d\n"
                           "orvik: \"b\": 64 bytes sent to EEPROM 640 in \\d+:\\d\\d\n"
                           "orvik: 2 pictures, 704 bytes sent in \\d+:\\d\\d\n"));
        const QRegularExpressionMatch lines = sent.match(r.err);
        QVERIFY2(lines.hasMatch(), qPrintable(r.err));
        QCOMPARE(r.err.mid(lines.capturedLength()), keptSays(keep));
        QCOMPARE(r.out, QStringLiteral("The module shows \"a\" at power-up: registers 72 to 75 "
                                       "set to a block of 320 bytes by 2 rows from EEPROM "
                                       "address 0.\n"));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(sim.stop(), 0);

        // The module's registers in the end: as they were, colours and
        // all, the power-up block in 72 to 75, and the chosen speed in 78
        // when kept.
        auto after = keep ? withSpeed(registers, 115200) : registers;
        after[72] = 319 & 0xFF;
        after[73] = 319 >> 8;
        after[74] = 1;
        after[75] = 0;
        const int endSpeed = keep ? 115200 : OwnSpeed;
        Wire expected = switchTo(115200, registers);
        for (const orvik::PlannedPicture& p : pictures)
            expected.add(downloadFrames(p.stored, p.eeprom), 115200);
        for (const orvik::PlannedPicture& p : pictures)
            expected.add(blockTransferFrames(p), 115200);
        if (!keep)
            expected.add(switchBack(115200, registers));
        expected.add(writeFrame(orvik::PowerUpBlockGroup, after), endSpeed);
        const QList<QJsonObject> trace = sim.trace();
        const SimReceived received = probesOnce(simReceived(trace));
        QCOMPARE(received.bytes.toHex(' '), expected.bytes.toHex(' '));
        QCOMPARE(received.bauds, expected.bauds);
        QVERIFY(noNoise(trace));
        QCOMPARE(dumped(sim, QStringLiteral("registers.hex")), registerFile(after));
    }

    // Before a switch the module set-up group is read until a read agrees
    // with an earlier one, so that no value a faulty reply gave is written
    // back; register 78 alone is written, so a misread 79 changes nothing.
    // Three reads that all differ stop the run before anything is written.
    // With --baud there is no search: register R of read K is reply
    // 10 (K - 1) + R - 71.
    void setupIsReadTwiceAlike_data() {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QString>("err");
        QTest::newRow("78 misread in the first read") << QStringList{"wrong:7:0"} << QString();
        QTest::newRow("79 misread in the second read") << QStringList{"wrong:18:7"} << QString();
        QTest::newRow("78 misread in two reads")
            << QStringList{"wrong:7:0", "wrong:17:4"}
            << QStringLiteral("orvik: The module's set-up registers read differently each of 3 "
                              "times (78 as 0, 4, 1): the line cannot be trusted to switch the "
                              "module's speed; nothing was written, and nothing was sent.\n");
    }
    void setupIsReadTwiceAlike() {
        QFETCH(QStringList, faults);
        QFETCH(QString, err);
        const auto registers = startRegisters();
        SimProcess sim;
        QByteArray pixels;
        const Run r = sendSmallPicture(sim, registers, faults, pixels);
        QVERIFY2(!pixels.isEmpty(), qPrintable(sim.errors()));
        QCOMPARE(r.err, err);
        QCOMPARE(r.exitCode, err.isEmpty() ? 0 : 1);
        QCOMPARE(sim.stop(), 0);
        QCOMPARE(dumped(sim, QStringLiteral("registers.hex")), registerFile(registers));
        Wire expected;
        if (err.isEmpty())
            expected.add(switchTo(115200, registers, false, 3))
                .add(downloadFrames(pixels), 115200)
                .add(switchBack(115200, registers));
        else
            expected.add(setupReadFrame.repeated(3), OwnSpeed);
        const SimReceived received = probesOnce(simReceived(sim.trace()));
        QCOMPARE(received.bytes.toHex(' '), expected.bytes.toHex(' '));
        QCOMPARE(received.bauds, expected.bauds);
        QVERIFY(noNote());
    }

    // One reply of the put-back dropped, each in turn: the put-back is tried
    // again while the module answers, and ends once register 78, read back
    // at the module's own speed, names it. With --baud the switch takes
    // replies 1 to 25 (two reads of ten, the write's two, the initialise's
    // two, the probe), the download of 16 bytes 26 to 43, the put-back 44 to
    // 69 (the probe, the read, the write, the initialise, the probe at
    // 19200, the read back), as the faultless row checks.
    void putBackIsTriedAgain_data() {
        QTest::addColumn<int>("dropped"); // 0: none
        QTest::newRow("none") << 0;
        QTest::newRow("probe at 115200") << 44;
        QTest::newRow("register 78 read") << 51;
        QTest::newRow("read's ACK") << 54;
        QTest::newRow("write's DC4") << 55;
        QTest::newRow("write's ACK") << 56;
        QTest::newRow("initialise's DC4") << 57;
        QTest::newRow("initialise's ACK") << 58;
        QTest::newRow("probe at 19200") << 59;
        QTest::newRow("register 78 read back") << 66;
        QTest::newRow("read back's ACK") << 69;
    }
    void putBackIsTriedAgain() {
        QFETCH(int, dropped);
        const auto registers = startRegisters();
        SimProcess sim;
        QByteArray pixels;
        const Run r = sendSmallPicture(
            sim, registers,
            dropped ? QStringList{QStringLiteral("drop:%1").arg(dropped)} : QStringList(), pixels);
        QVERIFY2(!pixels.isEmpty(), qPrintable(sim.errors()));
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(sim.stop(), 0);
        QCOMPARE(dumped(sim, QStringLiteral("registers.hex")), registerFile(registers));
        QVERIFY(noNote());
        const QList<QJsonObject> trace = sim.trace();
        const SimReceived received = probesOnce(simReceived(trace));
        if (dropped == 0) {
            const auto sent = std::count_if(trace.begin(), trace.end(), [](const QJsonObject& e) {
                return e.value(QLatin1String("t")).toString() == QLatin1String("tx");
            });
            QCOMPARE(sent, 69);
            Wire expected = switchTo(115200, registers, false);
            expected.add(downloadFrames(pixels), 115200).add(switchBack(115200, registers));
            QCOMPARE(received.bytes.toHex(' '), expected.bytes.toHex(' '));
            return;
        }
        Wire tail;
        tail.add(probeBytes, OwnSpeed).add(setupReadFrame, OwnSpeed);
        QVERIFY2(received.bytes.endsWith(tail.bytes), received.bytes.toHex(' ').constData());
        QCOMPARE(received.bauds.mid(received.bauds.size() - tail.bauds.size()), tail.bauds);
    }

    // The switch's own write of register 78 failing, its DC4 or its ACK
    // dropped (replies 21 and 22 with --baud): the module took the value but
    // was never initialised, so it still answers at its own speed. Nothing
    // is downloaded; the put-back finds it there, writes its own code back
    // and reads it back, and the run fails with the write's reason.
    void failedSwitchWrite_data() {
        QTest::addColumn<int>("dropped");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("frameClosed"); // the write's ETX ETX was sent
        QTest::newRow("write's DC4")
            << 21 << QStringLiteral("Communication error no Dc4 !") << false;
        QTest::newRow("write's ACK") << 22 << QStringLiteral("Communication error !") << true;
    }
    void failedSwitchWrite() {
        QFETCH(int, dropped);
        QFETCH(QString, reason);
        QFETCH(bool, frameClosed);
        const auto registers = startRegisters();
        SimProcess sim;
        QByteArray pixels;
        const Run r =
            sendSmallPicture(sim, registers, {QStringLiteral("drop:%1").arg(dropped)}, pixels);
        QVERIFY2(!pixels.isEmpty(), qPrintable(sim.errors()));
        QCOMPARE(r.err, QStringLiteral("orvik: %1\norvik: The module is back at its own line "
                                       "speed, 19200 baud.\n")
                            .arg(reason));
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(sim.stop(), 0);
        QCOMPARE(dumped(sim, QStringLiteral("registers.hex")), registerFile(registers));
        QVERIFY(noNote());
        const QByteArray write = speedWriteFrame(withSpeed(registers, 115200));
        Wire expected;
        expected.add(setupReadFrame.repeated(2), OwnSpeed)
            .add(frameClosed ? write : write.chopped(2), OwnSpeed)
            .add(probeBytes, OwnSpeed)
            .add(setupReadFrame, OwnSpeed)
            .add(speedWriteFrame(registers), OwnSpeed)
            .add(probeBytes, OwnSpeed)
            .add(setupReadFrame, OwnSpeed);
        const SimReceived received = probesOnce(simReceived(sim.trace()));
        QCOMPARE(received.bytes.toHex(' '), expected.bytes.toHex(' '));
        QCOMPARE(received.bauds, expected.bauds);
    }

    // A note that cannot be kept (the state folder's place is a file) stops
    // the run before register 78 is written: nothing is sent after the
    // reads.
    void switchWithoutANoteIsRefused() {
        QTemporaryDir dir;
        QString path;
        QVERIFY(!writePicture(dir, 8, 2, path).isEmpty());
        const QString notAFolder = dir.filePath(QStringLiteral("state"));
        QVERIFY(writeBytes(notAFolder, "a file"));
        const auto registers = startRegisters();
        SimProcess sim;
        QVERIFY2(startWith(sim, registers), qPrintable(sim.errors()));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_STATE_HOME"), notAFolder);
        const Run r = runOrvik(
            {"send", path, "--speed", "115200", "--baud", "19200", "--port", sim.portPath()}, env);
        const QString folder = notAFolder + QStringLiteral("/orvik");
        QCOMPARE(r.err, QStringLiteral("orvik: Cannot note the line speed switch: %1: the folder "
                                       "%2 cannot be made; nothing was written, and nothing was "
                                       "sent.\n")
                            .arg(orvik::SwitchNotes(folder).filePath(sim.portPath()), folder));
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(sim.stop(), 0);
        QCOMPARE(dumped(sim, QStringLiteral("registers.hex")), registerFile(registers));
        QCOMPARE(simReceived(sim.trace()).bytes.toHex(' '), setupReadFrame.repeated(2).toHex(' '));
    }

    // A note of a switch left by a run that ended part way: the next run on
    // the port finds the module wherever it is, puts it back at the speed
    // the note names as its own, says so and removes the note. A module
    // that answers nowhere keeps the note.
    void notedSwitchIsPutBack_data() {
        QTest::addColumn<int>("simBaud");
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QString>("where");
        QTest::newRow("left at 115200")
            << 115200 << QStringList()
            << QStringLiteral("The module is back at its own line speed, 19200 baud.");
        QTest::newRow("ended before the write")
            << 19200 << QStringList()
            << QStringLiteral("The module is at its own line speed, 19200 baud: its line speed "
                              "register was not changed.");
        QTest::newRow("answering nowhere")
            << 115200 << QStringList{"--fault", "silent"}
            << QStringLiteral("The module answers at no line speed now; its own is 19200 baud, "
                              "the one chosen 115200 baud.");
    }
    void notedSwitchIsPutBack() {
        QFETCH(int, simBaud);
        QFETCH(QStringList, faults);
        QFETCH(QString, where);
        const auto registers = startRegisters();
        SimProcess sim;
        QVERIFY2(
            startWith(sim, registers, QStringList{"--baud", QString::number(simBaud)} + faults),
            qPrintable(sim.errors()));
        QCOMPARE(notes().save({sim.portPath(), 1, orvik::LineSpeed::Baud115200}), QString());
        const Run r = runOrvik({"probe", "--port", sim.portPath()});
        QCOMPARE(r.err, QStringLiteral("orvik: A run on %1 ended while the module's line speed "
                                       "was switched to 115200 baud. %2\n")
                            .arg(sim.portPath(), where));
        const bool back = faults.isEmpty();
        QCOMPARE(r.out, back ? QStringLiteral("19200\n") : QString());
        QCOMPARE(r.exitCode, back ? 0 : 1);
        QCOMPARE(sim.stop(), 0);
        QCOMPARE(dumped(sim, QStringLiteral("registers.hex")),
                 registerFile(back ? registers : withSpeed(registers, simBaud)));
        QCOMPARE(noNote(), back);
    }

    // SIGKILL in the middle of a download at 115200 leaves the module there,
    // and the note of the switch in the state folder: the next run on the
    // port finds the module, puts it back and says so.
    void killedSwitchIsPutBackByTheNextRun() {
        const auto registers = startRegisters();
        SimProcess sim;
        QProcess process;
        QVERIFY2(signalDuringTheDownload(process, sim, registers, SIGKILL),
                 qPrintable(sim.errors()));
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QVERIFY(notedFrom19200To115200(sim));

        const Run r = runOrvik({"probe", "--port", sim.portPath()});
        QCOMPARE(r.err, QStringLiteral("orvik: A run on %1 ended while the module's line speed "
                                       "was switched to 115200 baud. The module is back at its "
                                       "own line speed, 19200 baud.\n")
                            .arg(sim.portPath()));
        QCOMPARE(r.out, QStringLiteral("19200\n"));
        QCOMPARE(r.exitCode, 0);
        QVERIFY(noNote());
        QCOMPARE(sim.stop(), 0);
        QCOMPARE(dumped(sim, QStringLiteral("registers.hex")), registerFile(registers));
    }

    // Ctrl-C during the download, then again once the put-back has begun:
    // the second is held until the module is back, and said so. A third
    // ends the run at once, saying where the module may be; the note stays,
    // and the next run puts the module back. Every reply is held back
    // 0.1 s, so that the put-back lasts seconds after its first probe.
    void signalsDuringThePutBack_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("two") << 2;
        QTest::newRow("three") << 3;
    }
    void signalsDuringThePutBack() {
        QFETCH(int, count);
        QTemporaryDir dir;
        QString path;
        QVERIFY(!writePicture(dir, 48, 48, path).isEmpty());
        const auto registers = startRegisters();
        SimProcess sim;
        QVERIFY2(startWith(sim, registers, {"--fault", "delay:100000"}), qPrintable(sim.errors()));
        QProcess process;
        startOrvik(process, {"send", path, "--speed", "115200", "--baud", "19200", "--port",
                             sim.portPath()});
        QVERIFY(process.waitForStarted());
        const qsizetype switched = switchTo(115200, registers, false).bytes.size();
        QVERIFY(sim.waitForTrace(
            [&](const QList<QJsonObject>& t) {
                return simReceived(t).bytes.size() > switched + 20;
            },
            30000));
        ::kill(pid_t(process.processId()), SIGINT);
        // The put-back's first probe, after the download's bytes.
        QVERIFY(sim.waitForTrace(
            [&](const QList<QJsonObject>& t) {
                return simReceived(t).bytes.indexOf(probeBytes, switched) >= 0;
            },
            30000));
        ::kill(pid_t(process.processId()), SIGINT);
        const QString held = QStringLiteral("orvik: putting the module back at its own line "
                                            "speed, 19200 baud, first; a third signal ends at "
                                            "once\n");
        if (count == 2) {
            QVERIFY(process.waitForFinished(30000));
            QCOMPARE(process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(process.exitCode(), 128 + SIGINT);
            QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()),
                     held + QStringLiteral("orvik: interrupted\n"
                                           "orvik: The module is back at its own line speed, "
                                           "19200 baud.\n"));
            QVERIFY(noNote());
            QCOMPARE(sim.stop(), 0);
            QCOMPARE(dumped(sim, QStringLiteral("registers.hex")), registerFile(registers));
            return;
        }
        QByteArray err;
        process.setReadChannel(QProcess::StandardError);
        while (!err.contains(held.toLocal8Bit()) && process.waitForReadyRead(30000))
            err += process.readAllStandardError();
        QCOMPARE(QString::fromLocal8Bit(err), held);
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 128 + SIGINT);
        QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()),
                 QStringLiteral("orvik: ended while the module's line speed was switched: it may "
                                "be at 115200 baud, its own being 19200 baud; the next run on %1 "
                                "puts it back\n")
                     .arg(sim.portPath()));
        QVERIFY(notes().find(sim.portPath()));
        const Run r = runOrvik({"probe", "--port", sim.portPath()});
        QCOMPARE(r.out, QStringLiteral("19200\n"));
        QCOMPARE(r.exitCode, 0);
        QVERIFY(noNote());
        QCOMPARE(sim.stop(), 0);
        QCOMPARE(dumped(sim, QStringLiteral("registers.hex")), registerFile(registers));
    }
};

QTEST_MAIN(TestCliSpeed)
#include "tst_cli_speed.moc"
