// SPDX-License-Identifier: GPL-3.0-or-later
// orvik-sim on an existing serial device. The device is one end of a pair of
// pseudo-terminals that socat joins; the utility's command line is on the
// other end, as a product's board would be on the far side of a USB serial
// adapter. The bytes on the wire are checked with the speed the device was
// set to when each came, read from the device itself.

#include "core/Registers.h"
#include "serial/QtSerialPort.h"
#include "support/OrvikRun.h"
#include "support/RegisterFrames.h"
#include "support/SimProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace orvik::test;
using orvik::sim::RegisterFile;

namespace {

// Two pseudo-terminals joined by socat: what is written to one is read
// from the other, whatever speed either is set to.
class DevicePair {
public:
    DevicePair() = default;
    DevicePair(const DevicePair&) = delete;
    DevicePair& operator=(const DevicePair&) = delete;
    ~DevicePair() { end(); }

    // Starts socat and waits until both ends are there; false when it did
    // not get that far.
    bool start() {
        const auto end = [](const QString& link) {
            return QStringLiteral("PTY,link=%1,raw,echo=0").arg(link);
        };
        socat_.setReadChannel(QProcess::StandardError);
        socat_.start(QStringLiteral("socat"), {"-d", "-d", end(device()), end(host())});
        if (!socat_.waitForStarted(10000))
            return false;
        // socat says this once both links are made.
        QDeadlineTimer deadline(10000);
        while (!said_.contains("starting data transfer loop")) {
            if (socat_.state() != QProcess::Running || deadline.hasExpired())
                return false;
            socat_.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1)));
            said_ += socat_.readAllStandardError();
        }
        return true;
    }
    // Ends socat, as when the adapter is pulled.
    void end() {
        if (socat_.state() == QProcess::NotRunning)
            return;
        socat_.terminate();
        socat_.waitForFinished(10000);
    }
    qint64 processId() const { return socat_.processId(); }

    QString device() const { return dir_.filePath(QStringLiteral("device")); }
    QString host() const { return dir_.filePath(QStringLiteral("host")); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QProcess socat_;
    QByteArray said_;
};

bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The default registers with a 3 in the module set-up group (escaped on the
// wire) and the line speed code `speedCode`.
RegisterFile registersAt(int speedCode) {
    RegisterFile r = orvik::sim::defaultRegisters();
    r[74] = 3;
    r[orvik::sim::reg::kLineSpeed] = std::uint8_t(speedCode);
    return r;
}

// Every byte received, each with the speed it came at, as runs:
// "@19200 03 03 02 ... @115200 03 03 ...".
QString wireText(const SimReceived& received) {
    QString text;
    int baud = 0;
    for (qsizetype i = 0; i < received.bytes.size(); ++i) {
        if (received.bauds[i] != baud) {
            baud = received.bauds[i];
            text += QStringLiteral("@%1 ").arg(baud);
        }
        text += QString::number(std::uint8_t(received.bytes[i]), 16).rightJustified(2, u'0') + u' ';
    }
    return text.trimmed();
}

QString wireText(const QByteArray& bytes, int baud) {
    return wireText({bytes, QList<int>(bytes.size(), baud)});
}

} // namespace

class DeviceTest : public QObject {
    Q_OBJECT

private slots:
    void registersAndSpeedSwitch_data();
    void registersAndSpeedSwitch();
    void refused_data();
    void refused();
    void utilityRefusedWhileTheEmulatorHoldsTheDevice();
    void deviceGoneEndsTheRun();
};

// The utility writes the registers with register 78 naming 115200, and has
// the module apply them: the device follows at once, and the registers
// read back at 115200 are those written.
void DeviceTest::registersAndSpeedSwitch_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("startBaud");
    QTest::newRow("the speed register 78 says") << QStringList{} << 19200;
    QTest::newRow("--baud") << QStringList{"--baud", "57600"} << 57600;
}

void DeviceTest::registersAndSpeedSwitch() {
    QFETCH(QStringList, args);
    QFETCH(int, startBaud);
    DevicePair pair;
    QVERIFY(pair.start());
    SimProcess sim;
    QVERIFY(sim.start(QStringList{"--device", pair.device()} + args));
    QCOMPARE(sim.slavePath(), pair.device());

    const RegisterFile registers = registersAt(4); // 115200
    const QString written = pair.filePath(QStringLiteral("written.hex"));
    QVERIFY(writeFile(written, QByteArray::fromStdString(orvik::sim::registersToHex(registers))));
    const QString start = QString::number(startBaud);
    for (const QStringList& command : {QStringList{"registers", "write", written, "--baud", start},
                                       QStringList{"registers", "init", "--baud", start}}) {
        const Run run = runOrvik(command + QStringList{"--port", pair.host()});
        QVERIFY2(run.exitCode == 0, qPrintable(command.join(' ') + ": " + run.err));
    }
    const QString read = pair.filePath(QStringLiteral("read.hex"));
    const Run run =
        runOrvik({"registers", "read", read, "--baud", "115200", "--port", pair.host()});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(readAll(read), readAll(written));

    QCOMPARE(wireText(simReceived(sim.trace())),
             wireText(writeFrames(registers) + resetFrame(23, {}), startBaud) + u' ' +
                 wireText(readFrames(), 115200));
    QCOMPARE(sim.stop(), 0);
    QVERIFY2(sim.errors().isEmpty(), qPrintable(sim.errors()));
}

// What cannot be served is refused before the ready line, with exit 2 and
// the reason; DEVICE is the pair's device, held by the utility's own port
// where the row says so.
void DeviceTest::refused_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("held");
    // The first part starts the message; PID is this process's number.
    QTest::addColumn<QStringList>("said");
    QTest::newRow("missing") << QStringList{"--device", "DIR/none"} << false
                             << QStringList{"DIR/none: no such device"};
    QTest::newRow("a regular file")
        << QStringList{"--device", "DIR/file"} << false << QStringList{"DIR/file: not a terminal"};
    QTest::newRow("a directory") << QStringList{"--device", "DIR"} << false
                                 << QStringList{"DIR: not a terminal"};
    QTest::newRow("a device that is no terminal") << QStringList{"--device", "/dev/null"} << false
                                                  << QStringList{"/dev/null: not a terminal"};
    // socat keeps the device open too, and is named with this process.
    QTest::newRow("held by another program")
        << QStringList{"--device", "DEVICE"} << true
        << QStringList{"DEVICE: in use by another program (", "sim_device, process PID"};
    QTest::newRow("a speed the module does not have")
        << QStringList{"--device", "DEVICE", "--baud", "12345"} << false
        << QStringList{"--baud must be 9600, 19200, 38400, 57600 or 115200"};
    QTest::newRow("with --link") << QStringList{"--device", "DEVICE", "--link", "DIR/link"} << false
                                 << QStringList{"--link and --device cannot be given together"};
}

void DeviceTest::refused() {
    QFETCH(QStringList, args);
    QFETCH(bool, held);
    QFETCH(QStringList, said);
    DevicePair pair;
    QVERIFY(pair.start());
    QVERIFY(writeFile(pair.filePath(QStringLiteral("file")), "not a device"));
    orvik::QtSerialPort utility;
    if (held)
        QVERIFY(!utility.open(pair.device(), 19200));
    const auto place = [&](QString text) {
        return text.replace(QStringLiteral("DEVICE"), pair.device())
            .replace(QStringLiteral("DIR"), pair.path())
            .replace(QStringLiteral("PID"), QString::number(QCoreApplication::applicationPid()));
    };
    for (QString& a : args)
        a = place(a);
    QProcess p;
    p.start(QStringLiteral(ORVIK_SIM_PATH), args);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(p.readAllStandardOutput().isEmpty()); // no ready line
    const QString errors = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(errors.startsWith(QStringLiteral("orvik-sim: ") + place(said.first())),
             qPrintable(errors));
    for (const QString& part : said)
        QVERIFY2(errors.contains(place(part)), qPrintable(errors));
}

// The lock is the utility's own: the utility refuses the device the
// emulator serves, and names it.
void DeviceTest::utilityRefusedWhileTheEmulatorHoldsTheDevice() {
    DevicePair pair;
    QVERIFY(pair.start());
    SimProcess sim;
    QVERIFY(sim.start({"--device", pair.device()}));
    const Run run = runOrvik({"probe", "--port", pair.device()});
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains(QStringLiteral("in use by another program")) &&
                 run.err.contains(QStringLiteral("orvik-sim, process %1").arg(sim.processId())),
             qPrintable(run.err));
    QCOMPARE(sim.stop(), 0);
}

// A device that goes away (the adapter pulled) ends the run as failed,
// saying so, rather than serving nothing.
void DeviceTest::deviceGoneEndsTheRun() {
    DevicePair pair;
    QVERIFY(pair.start());
    QProcess sim;
    sim.start(QStringLiteral(ORVIK_SIM_PATH), {"--device", pair.device()});
    QVERIFY(sim.waitForReadyRead(10000));
    QCOMPARE(sim.readLine(), "ready " + pair.device().toLocal8Bit() + '\n');
    pair.end();
    QVERIFY(sim.waitForFinished(10000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 1);
    const QString errors = QString::fromLocal8Bit(sim.readAllStandardError());
    QCOMPARE(errors, QStringLiteral("orvik-sim: %1 went away\n").arg(pair.device()));
}

QTEST_GUILESS_MAIN(DeviceTest)
#include "tst_device.moc"
