// SPDX-License-Identifier: GPL-3.0-or-later
// send --speed end to end: the built program switches the module emulator to
// another line speed for the download and back, over a pseudo-terminal. The
// bytes on the wire are checked with the speed each was sent at, and where
// the module is left after a failure, a pulled cable and Ctrl-C; layout send
// --speed likewise, its power-up picture set after the switch back.
#include "image/Layout.h"
#include "link/LineSpeed.h"
#include "support/BmpFile.h"
#include "support/Files.h"
#include "support/OrvikRun.h"
#include "support/Probes.h"
#include "support/RegisterFrames.h"
#include "support/SimProcess.h"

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

constexpr int OwnSpeed = 19200;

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

orvik::sim::RegisterFile withSpeed(orvik::sim::RegisterFile r, int baud) {
    r[78] = std::uint8_t(orvik::LineSpeed::fromText(QString::number(baud))->registerCode());
    return r;
}

// The bytes the emulator should receive, each with the line speed the
// program had set.
struct Wire {
    QByteArray bytes;
    QList<int> bauds;
    Wire& add(const QByteArray& more, int baud) {
        bytes += more;
        for (qsizetype i = 0; i < more.size(); ++i)
            bauds << baud;
        return *this;
    }
    Wire& add(const Wire& more) {
        bytes += more.bytes;
        bauds += more.bauds;
        return *this;
    }
};

// What the emulator received, a run of the same probe at the same speed
// counted once: a probe whose answer comes after its wait, as on a loaded
// machine, is sent again.
SimReceived probesOnce(const SimReceived& r) {
    SimReceived once;
    const qsizetype n = probeBytes.size();
    for (qsizetype i = 0; i < r.bytes.size();) {
        if (r.bytes.mid(i, n) != probeBytes) {
            once.bytes.append(r.bytes[i]);
            once.bauds.append(r.bauds[i]);
            ++i;
            continue;
        }
        const int baud = r.bauds[i];
        once.bytes += probeBytes;
        once.bauds += QList<int>(n, baud);
        for (i += n; r.bytes.mid(i, n) == probeBytes && r.bauds.value(i) == baud;)
            i += n;
    }
    return once;
}

const QByteArray initialiseFrame = resetFrame(23, {});

// From the module found at its own speed to the module found at `baud`.
Wire switchTo(int baud, const orvik::sim::RegisterFile& registers) {
    Wire w;
    w.add(probeBytes, OwnSpeed)
        .add(readFrames(), OwnSpeed)
        .add(writeFrame(ModuleSetupGroup, withSpeed(registers, baud)), OwnSpeed)
        .add(initialiseFrame, OwnSpeed)
        .add(probeBytes, baud);
    return w;
}

// From the module at `baud` back to its own speed, its group as read.
Wire switchBack(int baud, const orvik::sim::RegisterFile& registers) {
    Wire w;
    w.add(probeBytes, baud)
        .add(writeFrame(ModuleSetupGroup, registers), baud)
        .add(initialiseFrame, baud)
        .add(probeBytes, OwnSpeed);
    return w;
}

QByteArray bytes24(std::uint32_t value) {
    QByteArray bytes;
    for (int shift : {0, 8, 16})
        bytes.append(char((value >> shift) & 0xFF));
    return bytes;
}

// The download of `pixels` to an EEPROM address.
QByteArray downloadFrames(const QByteArray& pixels, std::uint32_t eeprom = 0) {
    return resetFrame(19, bytes24(eeprom)) + QByteArray::fromHex("020011") + escaped(pixels) +
           QByteArray::fromHex("0303");
}

// The block transfer of a raw picture of a layout to its place: its three
// frames on one opening.
QByteArray blockTransferFrames(const orvik::PlannedPicture& p) {
    const std::uint32_t width = std::uint32_t(p.blockWidthBytes - 1);
    const std::uint32_t height = std::uint32_t(p.height - 1);
    return resetFrame(18, bytes24(*p.display)) + resetFrame(19, bytes24(p.eeprom)).mid(2) +
           resetFrame(20, bytes24(width).left(2) + bytes24(height).left(2)).mid(2);
}

// The registers as a read gives them: a colour keeps its upper four bits.
orvik::sim::RegisterFile asRead(orvik::sim::RegisterFile r) {
    for (int i = 0; i < orvik::RegisterCount; ++i)
        if (orvik::isColourRegister(i))
            r[std::size_t(i)] &= orvik::ColourMask;
    return r;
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

} // namespace

class TestCliSpeed : public QObject {
    Q_OBJECT

    enum Ending { SwitchedBack, FoundBySearch, OnlyRead };

private slots:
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
            tail.add(probeBytes, OwnSpeed).add(writeFrame(ModuleSetupGroup, registers), OwnSpeed);
            break;
        case OnlyRead:
            tail.add(probeBytes, OwnSpeed).add(readFrames(), OwnSpeed);
            break;
        }
        const SimReceived received = probesOnce(simReceived(sim.trace()));
        QVERIFY2(received.bytes.endsWith(tail.bytes), received.bytes.toHex(' ').constData());
        QCOMPARE(received.bauds.mid(received.bauds.size() - tail.bauds.size()), tail.bauds);
        if (ending == OnlyRead)
            QCOMPARE(received.bytes, tail.bytes);
    }

    // The cable pulled during the download: the module answers nowhere, and
    // the program names both the speeds it may be at.
    void pulledCableNamesBothSpeeds() {
        QTemporaryDir dir;
        QString path;
        QVERIFY(!writePicture(dir, 16, 4, path).isEmpty());
        const auto registers = startRegisters();
        const qsizetype intoTheDownload = switchTo(115200, registers).bytes.size() +
                                          resetFrame(19, QByteArray(3, '\0')).size() + 10;
        SimProcess sim;
        QVERIFY2(startWith(sim, registers,
                           {"--fault", QStringLiteral("unplug:%1").arg(intoTheDownload)}),
                 qPrintable(sim.errors()));
        const Run r = runOrvik({"send", path, "--speed", "115200", "--port", sim.portPath()});
        QVERIFY2(r.err.endsWith(QStringLiteral("\norvik: The module answers at no line speed now; "
                                               "its own is 19200 baud, the one chosen 115200 "
                                               "baud.\n")),
                 qPrintable(r.err));
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(sim.stop(), 0);
        QCOMPARE(dumped(sim, QStringLiteral("registers.hex")),
                 registerFile(withSpeed(registers, 115200)));
    }

    // Ctrl-C during the download at the chosen speed: the download stops,
    // the module is put back at its own speed, and the program says so.
    void interruptPutsTheModuleBack() {
        QTemporaryDir dir;
        QString path;
        QVERIFY(!writePicture(dir, 48, 48, path).isEmpty());
        const auto registers = startRegisters();
        SimProcess sim;
        QVERIFY2(startWith(sim, registers, {"--fault", "delay:2000"}), qPrintable(sim.errors()));
        QProcess process;
        startOrvik(process, {"send", path, "--speed", "115200", "--port", sim.portPath()});
        QVERIFY(process.waitForStarted());
        const qsizetype switched = switchTo(115200, registers).bytes.size();
        QVERIFY(sim.waitForTrace(
            [&](const QList<QJsonObject>& t) {
                return simReceived(t).bytes.size() > switched + 200;
            },
            20000));
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 128 + SIGINT);
        QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()),
                 QStringLiteral("orvik: interrupted\n"
                                "orvik: The module is back at its own line speed, 19200 baud.\n"));
        QCOMPARE(sim.stop(), 0);
        QCOMPARE(dumped(sim, QStringLiteral("registers.hex")), registerFile(registers));
        const SimReceived received = probesOnce(simReceived(sim.trace()));
        QVERIFY(received.bytes.size() < switched + 48 * 48);
        const Wire tail = switchBack(115200, registers);
        QVERIFY(received.bytes.endsWith(tail.bytes));
        QCOMPARE(received.bauds.mid(received.bauds.size() - tail.bauds.size()), tail.bauds);
    }

    // layout send --speed: every download and block transfer at the chosen
    // speed, then the power-up picture set at the speed the module is left
    // at, after the switch back that writes registers 72 to 80 as read and
    // would undo it.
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
        QVERIFY(writeBytes(layoutFile, R"({"pictures": [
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

        // The module's registers in the end: as read, the power-up block
        // in 72 to 75, and the chosen speed in 78 when kept.
        auto after = asRead(keep ? withSpeed(registers, 115200) : registers);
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
        expected.add(readFrames(), endSpeed).add(writeFrames(after), endSpeed);
        const QList<QJsonObject> trace = sim.trace();
        const SimReceived received = probesOnce(simReceived(trace));
        QCOMPARE(received.bytes.toHex(' '), expected.bytes.toHex(' '));
        QCOMPARE(received.bauds, expected.bauds);
        QVERIFY(noNoise(trace));
        QCOMPARE(dumped(sim, QStringLiteral("registers.hex")), registerFile(after));
    }
};

QTEST_MAIN(TestCliSpeed)
#include "tst_cli_speed.moc"
