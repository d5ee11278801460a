// SPDX-License-Identifier: GPL-3.0-or-later
// The built orvik program on the command line, end to end over a
// pseudo-terminal to the module emulator: what it prints, its exit codes, and
// the bytes on the wire. It runs without a display: every run has DISPLAY
// unset and the X platform asked for, which would end any run that opened a
// window.
#include "image/Bitmap.h"
#include "image/RunLength.h"
#include "support/BmpFile.h"
#include "support/Files.h"
#include "support/OrvikRun.h"
#include "support/Probes.h"
#include "support/RegisterFrames.h"
#include "support/SaveTargets.h"
#include "support/SimProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace orvik::test;

namespace {

const QString nowhere = QStringLiteral("/tmp/orvik-no-port-here");

// An 8-bit picture of `width` by `rows.size()`, top row first, written as a
// bitmap file with its rows padded with 0xEE.
QString writePicture(const QTemporaryDir& dir, int width, const QList<QByteArray>& rows) {
    const int stride = (width + 3) / 4 * 4;
    QByteArray stored;
    for (qsizetype r = rows.size() - 1; r >= 0; --r)
        stored += rows[r] + QByteArray(stride - width, char(0xEE));
    const QString path = dir.filePath(QStringLiteral("picture.bmp"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(orvik::test::bmpFile(width, int(rows.size()), 8, stored));
    return path;
}

QList<QByteArray> testRows(int width, int height) {
    QList<QByteArray> rows;
    for (int r = 0; r < height; ++r) {
        QByteArray row(width / 2, char(r + 1)); // a run, then counting bytes
        for (int c = width / 2; c < width; ++c)
            row.append(char(c * 7 + r));
        rows << row;
    }
    return rows;
}

QByteArray readDump(const SimProcess& sim, const QString& name) {
    QFile file(sim.filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString dumpDir(const SimProcess& sim) {
    return sim.filePath(QString());
}

// Registers unlike the emulator's own: a 0, a 3 (escaped on the wire) and
// colour components with their lower four bits set, the module's speed and
// address left as they start.
orvik::sim::RegisterFile knownRegisters() {
    orvik::sim::RegisterFile r{};
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] = std::uint8_t(i * 37 + 5);
    r[0] = 0x00;
    r[3] = 0x03;
    r[24] = 0x3C;
    r[25] = 0xFF;
    r[26] = 0x0F;
    r[78] = 1; // 19200
    r[79] = 1;
    r[80] = 0;
    return r;
}

// The register file of values as a read gives them: two upper-case digits
// each, a colour component with its lower four bits cleared.
QByteArray readFileOf(const orvik::sim::RegisterFile& registers) {
    QByteArray content;
    for (std::size_t i = 0; i < registers.size(); ++i) {
        const int v = orvik::isColourRegister(int(i)) ? registers[i] & 0xF0 : registers[i];
        content += QByteArray::number(v, 16).toUpper().rightJustified(2, '0');
    }
    return content;
}

// Starts the emulator with `registers` and its dump at exit.
bool startWithRegisters(SimProcess& sim, const orvik::sim::RegisterFile& registers,
                        const QStringList& args = {}) {
    const QString start = sim.filePath(QStringLiteral("start.hex"));
    return writeBytes(start, QByteArray::fromStdString(orvik::sim::registersToHex(registers))) &&
           sim.start(QStringList{"--registers", start, "--dump", dumpDir(sim)} + args);
}

QByteArray receivedOnceClosed(const SimProcess& sim, qsizetype bytes) {
    sim.waitForTrace([&](const QList<QJsonObject>& t) {
        return simReceived(t).bytes.size() >= bytes && !simPortOpen(t);
    });
    return simReceived(sim.trace()).bytes;
}

bool nothingReceived(const SimProcess& sim) {
    return !sim.waitForTrace(
        [](const QList<QJsonObject>& t) { return !simReceived(t).bytes.isEmpty(); }, 500);
}

// Ctrl-C (or SIGTERM, SIGHUP) to the running program: it ends at once, by
// itself, with 128 + the signal's number and its message.
void interrupt(QProcess& process, int signal = SIGINT) {
    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 128 + signal);
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()),
             QStringLiteral("orvik: interrupted; nothing more was sent\n"));
}

// The windowed program, without a screen, with COM1 wired to the emulator.
void startWindows(QProcess& process, const SimProcess& sim) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ORVIK_COM1"), sim.portPath());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ORVIK_PATH), QStringList());
}

// The serial lock files that name the pseudo-terminal `device`
// (/dev/pts/N), in the folders where serial ports are locked.
QStringList portLockFiles(const QString& device) {
    QString name = device.mid(QStringLiteral("/dev/").size());
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    QStringList found;
    for (const char* folder : {"/var/lock", "/run/lock", "/etc/locks", "/var/spool/locks",
                               "/var/spool/uucp", "/tmp", "/var/tmp", "/var/lock/lockdev"}) {
        const QString path = QString::fromLatin1(folder) + QStringLiteral("/LCK..") + name;
        if (QFileInfo::exists(path))
            found << path;
    }
    return found;
}

} // namespace

class TestCliSim : public QObject {
    Q_OBJECT
private slots:
    void probeFindsTheModuleAtItsSpeed() {
        SimProcess sim;
        QVERIFY2(sim.start({"--baud", "38400"}), qPrintable(sim.errors()));
        const Run r = runOrvik({"probe", "--port", sim.portPath()});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.out, QStringLiteral("38400\n"));
        QCOMPARE(r.exitCode, 0);
        QVERIFY(sawProbes(sim, 7));
        verifyProbes(simReceived(sim.trace()), 7);
    }

    void probeWithVerboseNamesEachSpeed() {
        SimProcess sim;
        QVERIFY2(sim.start({"--baud", "115200"}), qPrintable(sim.errors()));
        const Run r = runOrvik({"probe", "--port", sim.portPath(), "--verbose"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("115200\n"));
        // Each speed is named once, though tried twice.
        QCOMPARE(r.err, QStringLiteral("Trying 19200 Baud\nTrying 115200 Baud\n"
                                       "Found ORVIK on 115200 Baud\n"));
    }

    // A port that another program holds is refused at the first attempt,
    // which no other speed can change: nothing is sent, and the reason is
    // told once.
    void portInUseEndsTheSearchAtOnce() {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errors()));
        QSerialPort holder(sim.portPath());
        QVERIFY(holder.open(QIODevice::ReadWrite));
        const Run r = runOrvik({"probe", "--port", sim.portPath(), "--verbose"});
        // The program that holds it is named: this test.
        QCOMPARE(r.err, QStringLiteral("Trying 19200 Baud\norvik: Cannot open %1: in use by "
                                       "another program (%2, process %3).\n")
                            .arg(sim.portPath(),
                                 QFileInfo(QCoreApplication::applicationFilePath()).fileName())
                            .arg(QCoreApplication::applicationPid()));
        QCOMPARE(r.exitCode, 3);
        holder.close();
        QVERIFY(simReceived(sim.trace()).bytes.isEmpty());
    }

    void probeAtAGivenSpeedSendsOneProbe() {
        SimProcess sim;
        QVERIFY2(sim.start({"--baud", "57600"}), qPrintable(sim.errors()));
        const Run r = runOrvik({"probe", "--port", sim.portPath(), "--baud", "57600"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("57600\n"));
        QVERIFY(sawProbes(sim, 1));
        const SimReceived received = simReceived(sim.trace());
        QCOMPARE(received.bytes, probeBytes);
        QCOMPARE(received.bauds, QList<int>(10, 57600));
    }

    void comPortIsResolvedAsTheWindowsDo() {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errors()));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVIK_COM2"), sim.portPath());
        const Run r = runOrvik({"probe", "--port", "COM2", "--baud", "19200"}, env);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("19200\n"));
    }

    void silentModuleIsNotDetected_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("probes");
        QTest::addColumn<QString>("told");
        QTest::newRow("searching") << QStringList{} << 10 << QString();
        QTest::newRow("searching, naming each speed once")
            << QStringList{"--verbose"} << 10
            << "Trying 19200 Baud\nTrying 115200 Baud\nTrying 9600 Baud\nTrying 38400 Baud\n"
               "Trying 57600 Baud\n";
        QTest::newRow("at a given speed")
            << QStringList{"--baud", "9600", "--timeout", "300"} << 1 << QString();
    }
    void silentModuleIsNotDetected() {
        QFETCH(QStringList, args);
        QFETCH(int, probes);
        QFETCH(QString, told);
        SimProcess sim;
        QVERIFY2(sim.start({"--fault", "silent"}), qPrintable(sim.errors()));
        const Run r = runOrvik(QStringList{"probe", "--port", sim.portPath()} + args);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QString());
        // The outcome is told once.
        QCOMPARE(r.err, told + QStringLiteral("orvik: Sorry ORVIK not detected!\n"));
        QVERIFY(sawProbes(sim, probes));
        QCOMPARE(simReceived(sim.trace()).bytes, probeBytes.repeated(probes));
    }

    void missingPortIsNamed_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        const QString byPath =
            QStringLiteral("orvik: Cannot open %1: no such device.\n").arg(nowhere);
        const QString byCom =
            QStringLiteral("orvik: Cannot open COM2 (%1): no such device.\n").arg(nowhere);
        QTest::newRow("path, searching") << QStringList{"--port", nowhere} << byPath;
        QTest::newRow("path, given speed")
            << QStringList{"--port", nowhere, "--baud", "19200"} << byPath;
        QTest::newRow("COM2, searching") << QStringList{"--port", "COM2"} << byCom;
        QTest::newRow("COM2, given speed")
            << QStringList{"--port", "com2", "--baud", "38400"} << byCom;
    }
    void missingPortIsNamed() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVIK_COM2"), nowhere);
        const Run r = runOrvik(QStringList{"probe"} + args, env);
        QCOMPARE(r.err, message);
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(r.out, QString());
    }

    void usageErrorExitsTwoBeforeTouchingThePort() {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errors()));
        const Run r = runOrvik({"probe", "--port", sim.portPath(), "--address", "300"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.err.startsWith(QStringLiteral("orvik: probe: --address takes")));
        QVERIFY(!sim.waitForTrace(
            [](const QList<QJsonObject>& t) { return !simReceived(t).bytes.isEmpty(); }, 1000));
    }

    void helpAndVersionNeedNoPort() {
        Run r = runOrvik({"help", "probe"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.startsWith(QStringLiteral("Usage: orvik probe [OPTIONS]\n")));
        QCOMPARE(r.err, QString());
        r = runOrvik({"--version"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.startsWith(QStringLiteral("orvik ")));
    }

    void textModeSubcommands_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("wire");
        QByteArray charset = QByteArray::fromHex("0303020018");
        for (int c = 30; c <= 255; ++c)
            charset.append(char(c));
        charset.append("\x03\x03");
        // The attribute is sent, its defaults where none is given: the
        // module keeps the last one set, of an earlier run too.
        const QByteArray defaultAttribute = QByteArray::fromHex("0303 02001a000f000303");
        QTest::newRow("text") << QStringList{"text", "Hi"}
                              << defaultAttribute + QByteArray::fromHex("030302001848690303");
        QTest::newRow("text with attribute and position, 3 escaped")
            << QStringList{"text",   "Hi",   "--x",  "2", "--y",  "3",
                           "--size", "8x16", "--fg", "3", "--bg", "1"}
            // A run may follow one broken off with its frame still open at the
            // module: a first frame without a leading reset is preceded by one.
            << QByteArray::fromHex("0303"                 // reset
                                   "02001a0103000103 03"  // attribute
                                   "0200190203000303"     // position
                                   "030302001848690303"); // text
        QTest::newRow("line break as CR LF")
            << QStringList{"text", "a\nb"}
            << defaultAttribute + QByteArray::fromHex("0303020018 610d0a62 0303");
        QTest::newRow("charset") << QStringList{"charset"} << defaultAttribute + charset;
        QTest::newRow("clear") << QStringList{"clear", "--bg", "2"}
                               << QByteArray::fromHex("0303 02001a000f0203030200 1b0303");
    }
    void textModeSubcommands() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, wire);
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errors()));
        const Run r = runOrvik(args + QStringList{"--port", sim.portPath(), "--baud", "19200"});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QString());
        QVERIFY(sim.waitForTrace([&](const QList<QJsonObject>& t) {
            return simReceived(t).bytes.size() >= wire.size();
        }));
        QCOMPARE(simReceived(sim.trace()).bytes.toHex(' '), wire.toHex(' '));
    }

    void textAfterASearch() {
        SimProcess sim;
        QVERIFY2(sim.start({"--baud", "9600"}), qPrintable(sim.errors()));
        const Run r = runOrvik({"text", "ok", "--port", sim.portPath()});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        // The probes went first: the attribute needs no reset before it.
        const QByteArray text = QByteArray::fromHex("02001a000f000303 03030200186f6b0303");
        QVERIFY(sim.waitForTrace([&](const QList<QJsonObject>& t) {
            return simReceived(t).bytes.size() >= 5 * probeBytes.size() + text.size();
        }));
        const SimReceived received = simReceived(sim.trace());
        QCOMPARE(received.bytes, probeBytes.repeated(5) + text);
        QCOMPARE(received.bauds.last(), 9600);
    }

    void unansweredActionFailsWithTheConsolesMessage_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        // The attribute's ACK is the first reply; the action's DC4 the second.
        QTest::newRow("text awaits DC4") << QStringList{"text", "x"} << "drop:2"
                                         << "orvik: Communication error no dc4 !\n";
        QTest::newRow("clear awaits DC4") << QStringList{"clear"} << "drop:2"
                                          << "orvik: Communication error no dc4 !\n";
        QTest::newRow("the attribute fails first")
            << QStringList{"charset", "--fg", "1"} << "silent"
            << "orvik: Communication error no ack !\n";
    }
    void unansweredActionFailsWithTheConsolesMessage() {
        QFETCH(QStringList, args);
        QFETCH(QString, fault);
        QFETCH(QString, message);
        SimProcess sim;
        QVERIFY2(sim.start({"--fault", fault}), qPrintable(sim.errors()));
        const Run r = runOrvik(
            args + QStringList{"--port", sim.portPath(), "--baud", "19200", "--timeout", "300"});
        QCOMPARE(r.err, message);
        QCOMPARE(r.exitCode, 1);
    }

    // The picture goes into the EEPROM at the address given and, with --show,
    // onto the display: one display line (320 bytes) a row, padding not sent.
    void sendReachesTheDisplay_data() {
        QTest::addColumn<bool>("compressed");
        QTest::newRow("raw") << false;
        QTest::newRow("compressed") << true;
    }
    void sendReachesTheDisplay() {
        QFETCH(bool, compressed);
        QTemporaryDir dir;
        const QList<QByteArray> rows = testRows(22, 5);
        const QString path = writePicture(dir, 22, rows);
        SimProcess sim;
        QVERIFY2(sim.start({"--dump", dumpDir(sim)}), qPrintable(sim.errors()));
        QStringList args{"send",      path,  "--eeprom", "0x100",       "--show",
                         "--display", "640", "--port",   sim.portPath()};
        if (compressed)
            args << "--compressed";
        const Run r = runOrvik(args);
        QCOMPARE(r.err, QString()); // no progress line: standard error is no terminal
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QString());
        QCOMPARE(sim.stop(), 0);

        const QByteArray display = readDump(sim, QStringLiteral("display.bin"));
        QVERIFY(display.size() >= 640 + 5 * 320);
        for (int row = 0; row < 5; ++row) {
            QCOMPARE(display.mid(640 + row * 320, 22), rows[row]);
            QCOMPARE(display.at(640 + row * 320 + 22), '\0');
        }
        const auto bitmap = orvik::readBitmap(path);
        QVERIFY(bitmap);
        const QByteArray sent =
            compressed ? orvik::encodeRunLength(orvik::sendingOrder(*bitmap)) + '\0' : rows.join();
        const QByteArray eeprom = readDump(sim, QStringLiteral("eeprom.bin"));
        QCOMPARE(eeprom.mid(0x100, sent.size()), sent);
        QCOMPARE(eeprom.at(0x100 + sent.size()), char(0xFF)); // nothing more written
    }

    // A file that is no bitmap is refused with the windows' message before
    // the port is touched.
    void badFilesExitFour_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::addColumn<QString>("message");    // empty: the bitmap reader's
        QTest::newRow("missing") << QByteArray() << QString();
        QTest::newRow("too short for a header") << QByteArray("BM\x01\x02", 4) << QString();
        QTest::newRow("pixel data cut short")
            << orvik::test::bmpFile(8, 8, 8, QByteArray(8 * 8, 'x')).left(80) << QString();
        QTest::newRow("no pixels")
            << orvik::test::bmpFile(8, 0, 8, QByteArray())
            << QStringLiteral("The file \"%1\" holds no pixels to send: it is 8 by 0.");
    }
    void badFilesExitFour() {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("in.bmp"));
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        if (message.isEmpty())
            message = orvik::readBitmap(path).problem;
        else
            message = message.arg(path);
        QVERIFY(!message.isEmpty());
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errors()));
        const Run r = runOrvik({"send", path, "--show", "--port", sim.portPath()});
        QCOMPARE(r.err, QStringLiteral("orvik: %1\n").arg(message));
        QCOMPARE(r.exitCode, 4);
        QVERIFY(!sim.waitForTrace(
            [](const QList<QJsonObject>& t) { return !simReceived(t).bytes.isEmpty(); }, 500));
    }

    // On a terminal the download shows its progress on one line, rewritten in
    // place, ending with the whole count.
    void progressLineOnATerminal() {
        if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
            QSKIP("script (util-linux) is needed to give the program a terminal");
        QTemporaryDir dir;
        const QString path = writePicture(dir, 40, testRows(40, 30));
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errors()));
        QProcess process;
        process.setProcessEnvironment(withoutDisplay(QProcessEnvironment::systemEnvironment()));
        const QString command = QStringLiteral("'%1' send '%2' --baud 19200 --port '%3' >/dev/null")
                                    .arg(QStringLiteral(ORVIK_PATH), path, sim.portPath());
        process.start(QStringLiteral("script"), {"-qefc", command, "/dev/null"});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        const QString shown = QString::fromLocal8Bit(process.readAllStandardOutput());
        QVERIFY2(shown.startsWith(QLatin1Char('\r')), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("\r1200 / 1200 bytes  100%  ")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral(" bytes/s  0:00 left\x1b[K")), qPrintable(shown));
        QVERIFY2(shown.endsWith(QLatin1Char('\n')), qPrintable(shown));
    }

    // Ctrl-C, SIGTERM and SIGHUP in the middle of a download stop the
    // sending at once: the port and its lock file are released, and the exit
    // code is 128 + the signal's number (130 for Ctrl-C); the next run finds
    // the module ready for its frames.
    void interruptStopsADownload_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("Ctrl-C") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void interruptStopsADownload() {
        QFETCH(int, signal);
        QTemporaryDir dir;
        const QString path = writePicture(dir, 48, testRows(48, 48));
        SimProcess sim;
        QVERIFY2(sim.start({"--fault", "delay:2000"}), qPrintable(sim.errors()));
        QProcess process;
        startOrvik(process, {"send", path, "--baud", "19200", "--port", sim.portPath()});
        QVERIFY(process.waitForStarted());
        QVERIFY(sim.waitForTrace(
            [](const QList<QJsonObject>& t) { return simReceived(t).bytes.size() > 200; }, 20000));
        QVERIFY2(!portLockFiles(sim.slavePath()).isEmpty(), "no lock file while the port is open");
        interrupt(process, signal);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(portLockFiles(sim.slavePath()), QStringList());
        // The program has ended: once the emulator has seen its port closed,
        // it has read all that the program wrote.
        QVERIFY(sim.waitForTrace([](const QList<QJsonObject>& t) { return !simPortOpen(t); }));
        QVERIFY(simReceived(sim.trace()).bytes.size() < 48 * 48);
        const Run next = runOrvik({"text", "ok", "--baud", "19200", "--port", sim.portPath()});
        QCOMPARE(next.err, QString());
        QCOMPARE(next.exitCode, 0);
    }

    // The windowed program ends cleanly on Ctrl-C, SIGTERM and SIGHUP: a
    // search in progress is abandoned (nothing more is sent), the port and
    // its lock file are released, and the exit code is 128 + the signal's
    // number.
    void windowedProgramEndsOnSignals_data() { interruptStopsADownload_data(); }
    void windowedProgramEndsOnSignals() {
        QFETCH(int, signal);
        SimProcess sim;
        QVERIFY2(sim.start({"--fault", "silent"}), qPrintable(sim.errors()));
        QProcess process;
        startWindows(process, sim);
        QVERIFY(process.waitForStarted());
        // The start-up search is under way: a probe has arrived.
        QVERIFY(sim.waitForTrace(
            [](const QList<QJsonObject>& t) { return !simReceived(t).bytes.isEmpty(); }, 20000));
        const qsizetype before = simReceived(sim.trace()).bytes.size();
        ::kill(pid_t(process.processId()), signal);
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 128 + signal);
        QCOMPARE(portLockFiles(sim.slavePath()), QStringList());
        QVERIFY(sim.waitForTrace([](const QList<QJsonObject>& t) { return !simPortOpen(t); }));
        // At most the probe under way when the signal came, and the next.
        const qsizetype after = simReceived(sim.trace()).bytes.size();
        QVERIFY2(after <= before + 20 || after == 100,
                 qPrintable(QStringLiteral("%1 bytes, %2 at the signal").arg(after).arg(before)));
    }

    // A signal while the windows wait for the user ends the program too.
    void windowedProgramEndsOnSignalWhenIdle() {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errors()));
        QProcess process;
        startWindows(process, sim);
        QVERIFY(process.waitForStarted());
        QVERIFY(sim.waitForTrace(
            [](const QList<QJsonObject>& t) {
                return !simPortOpen(t) && !simReceived(t).bytes.isEmpty();
            },
            20000));
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 128 + SIGTERM);
    }

    // A read gives the register file the register window would save, colours
    // masked as the read does (3C -> 30, FF -> F0), in a file or on standard
    // output with a line end.
    void registersReadGivesTheFile_data() {
        QTest::addColumn<bool>("toFile");
        QTest::newRow("into a file") << true;
        QTest::newRow("onto standard output") << false;
    }
    void registersReadGivesTheFile() {
        QFETCH(bool, toFile);
        SimProcess sim;
        QVERIFY2(startWithRegisters(sim, knownRegisters()), qPrintable(sim.errors()));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("regs.hex"));
        QStringList args{"registers", "read", "--port", sim.portPath(), "--baud", "19200"};
        if (toFile)
            args.insert(2, path);
        const Run r = runOrvik(args);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        const QByteArray expected = readFileOf(knownRegisters());
        QCOMPARE(expected.mid(48, 6), QByteArray("30F000"));
        if (toFile) {
            QCOMPARE(r.out, QString());
            QCOMPARE(fileBytes(path), expected);
        } else {
            QCOMPARE(r.out.toLatin1(), expected + '\n');
            QVERIFY(!QFileInfo::exists(path));
        }
        const QByteArray wire = readFrames();
        QCOMPARE(receivedOnceClosed(sim, wire.size()).toHex(' '), wire.toHex(' '));
    }

    // Written as the file has it, colours unmasked, a 3 escaped; the module
    // ends up holding the file's values.
    void registersWriteSendsTheFile() {
        orvik::sim::RegisterFile values = knownRegisters();
        values[10] = 0xFE;
        QByteArray content = QByteArray::fromStdString(orvik::sim::registersToHex(values));
        content.replace(20, 2, "fe"); // either letter case loads
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("regs.hex"));
        QVERIFY(writeBytes(path, content + "\n"));
        SimProcess sim;
        QVERIFY2(startWithRegisters(sim, orvik::sim::defaultRegisters()), qPrintable(sim.errors()));
        const Run r =
            runOrvik({"registers", "write", path, "--port", sim.portPath(), "--baud", "19200"});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QString());
        const QByteArray wire = writeFrames(values);
        QVERIFY(wire.contains(QByteArray::fromHex("0200160000 2a 4f 0300")));
        QVERIFY(wire.contains(QByteArray::fromHex("020016 18 3cff0f")));
        QCOMPARE(receivedOnceClosed(sim, wire.size()).toHex(' '), wire.toHex(' '));
        QCOMPARE(sim.stop(), 0);
        QCOMPARE(readDump(sim, QStringLiteral("registers.hex")).toUpper(), content.toUpper());
    }

    // What one module reads, another is given; each found by the search.
    void registersRoundTripBetweenModules() {
        orvik::sim::RegisterFile known = knownRegisters();
        known[78] = 4; // the module's speed code for 115200
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("regs.hex"));
        SimProcess from;
        QVERIFY2(startWithRegisters(from, known, {"--baud", "115200"}), qPrintable(from.errors()));
        Run r = runOrvik({"registers", "read", path, "--port", from.portPath()});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(fileBytes(path), readFileOf(known));

        SimProcess to;
        QVERIFY2(startWithRegisters(to, orvik::sim::defaultRegisters()), qPrintable(to.errors()));
        r = runOrvik({"registers", "write", path, "--port", to.portPath()});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(to.stop(), 0);
        QCOMPARE(readDump(to, QStringLiteral("registers.hex")), readFileOf(known));
    }

    void registersInit() {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errors()));
        const Run r = runOrvik({"registers", "init", "--port", sim.portPath(), "--baud", "19200"});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QString());
        const QByteArray wire = resetFrame(23, {});
        QCOMPARE(receivedOnceClosed(sim, wire.size()).toHex(' '), wire.toHex(' '));
    }

    // A module that does not answer: the windows' message, exit 1, and
    // nothing written, neither a file nor standard output; a file that was
    // there stays as it was.
    void registersOfASilentModule_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("read into a file")
            << QStringList{"read", "old.hex"} << "orvik: Communication error !\n";
        QTest::newRow("read into a new file")
            << QStringList{"read", "new.hex"} << "orvik: Communication error !\n";
        QTest::newRow("read onto standard output")
            << QStringList{"read"} << "orvik: Communication error !\n";
        QTest::newRow("write") << QStringList{"write", "old.hex"}
                               << "orvik: Communication error no Dc4 !\n";
        QTest::newRow("init") << QStringList{"init"} << "orvik: Communication error no Dc4 !\n";
    }
    void registersOfASilentModule() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QByteArray old = readFileOf(orvik::sim::defaultRegisters());
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("old.hex")), old));
        SimProcess sim;
        QVERIFY2(sim.start({"--fault", "silent"}), qPrintable(sim.errors()));
        QProcess process;
        process.setWorkingDirectory(dir.path());
        startOrvik(process, QStringList{"registers"} + args +
                                QStringList{"--port", sim.portPath(), "--baud", "19200",
                                            "--timeout", "200"});
        const Run r = finished(process);
        QCOMPARE(r.err, message);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QString());
        QCOMPARE(fileBytes(dir.filePath(QStringLiteral("old.hex"))), old);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"old.hex"});
    }

    // A value reply that never comes would be read as 0 and written back so:
    // the read ends there, unfinished, and keeps nothing.
    void registersReadWithAMissingValueKeepsNothing() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("regs.hex"));
        QVERIFY(writeBytes(path, "old"));
        SimProcess sim;
        // Reply 30: the display set-up frame's 24 values and ACK, then the
        // colour table's fifth value, register 28.
        QVERIFY2(startWithRegisters(sim, knownRegisters(), {"--fault", "drop:30"}),
                 qPrintable(sim.errors()));
        const Run r = runOrvik({"registers", "read", path, "--port", sim.portPath(), "--baud",
                                "19200", "--timeout", "300"});
        QCOMPARE(r.err, QStringLiteral("orvik: Communication error !\n"));
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(fileBytes(path), QByteArray("old"));
        const QByteArray wire = readFrames().left(resetFrame(21, {}).size() + 24 + 1) +
                                resetFrame(21, QByteArray::fromHex("18191a1b1c"), false);
        QCOMPARE(receivedOnceClosed(sim, wire.size()).toHex(' '), wire.toHex(' '));
    }

    // A register file that cannot be loaded is refused as the file window
    // refuses it, before anything is sent.
    void registersWriteOfABadFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        const QByteArray good = QByteArray("00").repeated(81);
        QTest::newRow("missing") << "missing" << QByteArray() << "no such file";
        QTest::newRow("a directory") << "directory" << QByteArray() << "it is a directory";
        QTest::newRow("short") << "file" << good.left(161)
                               << "it holds 161 bytes, and a register file holds 162 "
                                  "hexadecimal digits";
        QTest::newRow("not hexadecimal")
            << "file" << QByteArray(good).replace(7, 1, "G")
            << "the byte at offset 7 (\"G\") is not a hexadecimal digit";
    }
    void registersWriteOfABadFile() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("regs.hex"));
        if (kind == QLatin1String("file"))
            QVERIFY(writeBytes(path, content));
        if (kind == QLatin1String("directory"))
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("regs.hex")));
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errors()));
        const Run r = runOrvik({"registers", "write", path, "--port", sim.portPath()});
        QCOMPARE(r.err, QStringLiteral("orvik: Cannot load %1: %2.\n").arg(path, reason));
        QCOMPARE(r.exitCode, 4);
        QCOMPARE(r.out, QString());
        QVERIFY(nothingReceived(sim));
    }

    // Ctrl-C in the middle of a read keeps nothing of it.
    void registersReadInterruptedKeepsNothing() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("regs.hex"));
        SimProcess sim;
        QVERIFY2(sim.start({"--fault", "silent"}), qPrintable(sim.errors()));
        QProcess process;
        startOrvik(process, {"registers", "read", path, "--port", sim.portPath(), "--baud", "19200",
                             "--timeout", "600000"});
        QVERIFY(process.waitForStarted());
        QVERIFY(sim.waitForTrace(
            [](const QList<QJsonObject>& t) { return simReceived(t).bytes.size() >= 6; }));
        interrupt(process);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // Standard output that takes nothing is a file that cannot be written.
    void registersReadOntoAFullOutput() {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errors()));
        QProcess process;
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
        startOrvik(process, {"registers", "read", "--port", sim.portPath(), "--baud", "19200"});
        const Run r = finished(process);
        QCOMPARE(r.err, QStringLiteral("orvik: Cannot write the registers to standard output.\n"));
        QCOMPARE(r.exitCode, 4);
    }

    // A read that cannot be saved says so, with the file exit code.
    void registersReadThatCannotBeSaved() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("missing/regs.hex"));
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errors()));
        const Run r =
            runOrvik({"registers", "read", path, "--port", sim.portPath(), "--baud", "19200"});
        QVERIFY2(r.err.startsWith(QStringLiteral("orvik: Cannot save %1: ").arg(path)),
                 qPrintable(r.err));
        QCOMPARE(r.exitCode, 4);
        QVERIFY(!QFileInfo::exists(path));
    }

    // The register file is saved only where a plain file may stand: a link
    // is written through; a pipe, a device node and a planted link are
    // refused with exit 4 and left as they were.
    void registersReadSaveTargets_data() { addSaveTargetRows(); }
    void registersReadSaveTargets() {
        QFETCH(QString, kind);
        QFETCH(bool, saved);
        QTemporaryDir dir;
        ORVIK_SAVE_TARGET(target, dir.path(), kind, QStringLiteral("regs.hex"));
        SimProcess sim;
        QVERIFY2(startWithRegisters(sim, knownRegisters()), qPrintable(sim.errors()));
        const Run r = runOrvik(
            {"registers", "read", target.path(), "--port", sim.portPath(), "--baud", "19200"});
        if (saved) {
            QCOMPARE(r.err, QString());
            QCOMPARE(r.exitCode, 0);
        } else {
            QVERIFY2(r.err.startsWith(QStringLiteral("orvik: Cannot save %1: ").arg(target.path())),
                     qPrintable(r.err));
            QCOMPARE(r.exitCode, 4);
        }
        const QString wrong = target.check(saved, readFileOf(knownRegisters()));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // The line speed found that cannot be written out is a failed run,
    // exit 4, as for the registers; nothing of it reaches the port.
    void probeResultThatCannotBeWritten_data() {
        QTest::addColumn<QString>("output");
        QTest::newRow("a full disk") << ">/dev/full";
        QTest::newRow("closed") << ">&-";
    }
    void probeResultThatCannotBeWritten() {
        QFETCH(QString, output);
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errors()));
        const Run r = runThroughShell(
            QStringLiteral("exec \"$0\" probe --port \"$1\" --baud 19200 %1").arg(output),
            sim.portPath());
        QCOMPARE(r.err, QStringLiteral("orvik: Cannot write the line speed to standard output.\n"));
        QCOMPARE(r.exitCode, 4);
        QVERIFY(sawProbes(sim, 1));
        QVERIFY(!sim.waitForTrace(
            [](const QList<QJsonObject>& t) { return simReceived(t).bytes != probeBytes; }, 500));
    }

    // A file name whose bytes are no UTF-8 text names that very file: read,
    // written or sent under exactly the bytes given, nothing else made.
    void fileNamesThatAreNoText_data() {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QByteArray>("made"); // the name the run makes, if any
        QTest::newRow("registers read")
            << "registers read \"$(printf 'out\\351.hex')\"" << QByteArray("out\xe9.hex");
        QTest::newRow("registers write")
            << "registers write \"$(printf 'in\\351.hex')\"" << QByteArray();
        QTest::newRow("send") << "send \"$(printf 'pic\\351.bmp')\"" << QByteArray();
    }
    void fileNamesThatAreNoText() {
        QFETCH(QString, arguments);
        QFETCH(QByteArray, made);
        const QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        orvik::sim::RegisterFile given = knownRegisters();
        given[10] = 0x42;
        const QByteArray givenFile =
            QByteArray::fromStdString(orvik::sim::registersToHex(given)).toUpper();
        const QList<QByteArray> rows = testRows(4, 2);
        QVERIFY(writeNamed(folder + "/in\xe9.hex", givenFile));
        QCOMPARE(::rename(QFile::encodeName(writePicture(dir, 4, rows)).constData(),
                          (folder + "/pic\xe9.bmp").constData()),
                 0);
        SimProcess sim;
        QVERIFY2(startWithRegisters(sim, knownRegisters()), qPrintable(sim.errors()));
        const Run r = runThroughShell(
            QStringLiteral("exec \"$0\" %1 --port \"$1\" --baud 19200").arg(arguments),
            sim.portPath(), dir.path());
        const QList<QByteArray> entries = entryNames(folder);
        const QByteArray madeContent =
            made.isEmpty() ? QByteArray() : readNamed(folder + '/' + made);
        removeEntries(folder);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QList<QByteArray> expected{"in\xe9.hex", "pic\xe9.bmp"};
        if (!made.isEmpty())
            expected << made;
        std::sort(expected.begin(), expected.end());
        QCOMPARE(entries, expected);
        QCOMPARE(madeContent, made.isEmpty() ? QByteArray() : readFileOf(knownRegisters()));
        QCOMPARE(sim.stop(), 0);
        if (arguments.startsWith(QLatin1String("registers write")))
            QCOMPARE(readDump(sim, QStringLiteral("registers.hex")).toUpper(), givenFile);
        if (arguments.startsWith(QLatin1String("send")))
            QCOMPARE(readDump(sim, QStringLiteral("eeprom.bin")).left(8), rows.join());
    }

    // Such a name in a message is shown with its bytes that are no text
    // written out.
    void fileNameThatIsNoTextInAMessage() {
        const QTemporaryDir dir;
        const Run r = runThroughShell(
            QStringLiteral("exec \"$0\" registers write \"$(printf 'no\\351.hex')\" "
                           "--port \"$1\""),
            nowhere, dir.path());
        QCOMPARE(r.err, QStringLiteral("orvik: Cannot load no\\xe9.hex: no such file.\n"));
        QCOMPARE(r.exitCode, 4);
    }

    // On a terminal the progress line counts the bytes confirmed, not the
    // percentage's steps, and is rewritten at most four times a second.
    void progressLineFollowsTheBytes() {
        QTemporaryDir dir;
        const QString path = writePicture(dir, 200, testRows(200, 200)); // 400 bytes a percent
        SimProcess sim;
        QVERIFY2(sim.start({"--fault", "delay:2000"}), qPrintable(sim.errors()));
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0);
        const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        QVERIFY(terminal >= 0);
        QProcess process;
        process.setChildProcessModifier([terminal] { ::dup2(terminal, STDERR_FILENO); });
        QElapsedTimer timer;
        timer.start();
        startOrvik(process, {"send", path, "--baud", "19200", "--port", sim.portPath()});
        const bool started = process.waitForStarted();
        ::close(terminal);
        QVERIFY(started);
        QVERIFY(sim.waitForTrace(
            [](const QList<QJsonObject>& t) { return simReceived(t).bytes.size() > 600; }, 30000));
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(20000));
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(process.exitCode(), 130);
        QByteArray shown;
        char buffer[4096];
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
            shown.append(buffer, n);
        ::close(master);

        static const QRegularExpression line(QStringLiteral("^ *(\\d+) / 40000 bytes +(\\d+)%"));
        QList<qint64> counts;
        QSet<qint64> atZeroPercent;
        for (const QByteArray& piece : shown.split('\r')) {
            const auto match = line.match(QString::fromLatin1(piece.trimmed()));
            if (!match.hasMatch())
                continue;
            counts << match.captured(1).toLongLong();
            if (match.captured(2) == QLatin1String("0") && counts.last() > 0)
                atZeroPercent << counts.last();
        }
        QVERIFY2(!counts.isEmpty(), shown.constData());
        QVERIFY2(std::is_sorted(counts.begin(), counts.end()), shown.constData());
        QVERIFY2(atZeroPercent.size() >= 2, shown.constData());
        QVERIFY2(counts.size() <= elapsed / 250 + 3,
                 qPrintable(QStringLiteral("%1 lines in %2 ms").arg(counts.size()).arg(elapsed)));
    }

    // Ctrl-C while the module is awaited ends the wait at once: nothing more
    // is sent, the message says so, and the exit code is 130.
    void interruptEndsTheWaitAtOnce() {
        SimProcess sim;
        QVERIFY2(sim.start({"--fault", "silent"}), qPrintable(sim.errors()));
        QProcess process;
        startOrvik(process,
                   {"probe", "--port", sim.portPath(), "--baud", "19200", "--timeout", "600000"});
        QVERIFY(process.waitForStarted());
        QVERIFY(sawProbes(sim, 1));
        interrupt(process);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(simReceived(sim.trace()).bytes, probeBytes);
    }
};

QTEST_MAIN(TestCliSim)
#include "tst_cli_sim.moc"
