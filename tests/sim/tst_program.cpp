// SPDX-License-Identifier: GPL-3.0-or-later
// orvik-sim over a real pseudo-terminal, played by a host that writes the
// way the utility does.

#include "HostPort.h"
#include "SimWire.h"
#include "core/Registers.h"
#include "core/RunLength.h"
#include "registers/RegisterFile.h"
#include "support/OrdinaryUser.h"
#include "support/SaveTargets.h"
#include "support/SimProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace simtest;
using namespace orvik::sim;
using orvik::test::becomeOrdinaryUser;
using orvik::test::inOrdinaryChild;
using orvik::test::ordinaryUserCannotRun;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Bytes bytesAt(const QByteArray& data, qsizetype at, qsizetype count) {
    const QByteArray part = data.mid(at, count);
    return Bytes(part.begin(), part.end());
}

QString replaceReplies(QString exchange, const QString& by) {
    static const QRegularExpression reply(QStringLiteral("\\[[0-9A-F]{2}\\]"));
    return exchange.replace(reply, by);
}

// CPU seconds the process has used so far.
double cpuSeconds(qint64 pid) {
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    // Fields after the command's closing parenthesis; utime and stime are
    // the 12th and 13th of them.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / sysconf(_SC_CLK_TCK);
}

// The 13 x 2 picture of the block transfer example, with some bytes that
// need escaping, and its run-length stream.
const Bytes kPicture = {0x03, 0x41, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70,
                        0x80, 0x90, 0xA0, 0xB0, 0xB0, 0xB0, 0xB0, 0x03, 0x03,
                        0x00, 0x00, 0x01, 0x02, 0x03, 0xFE, 0xFF, 0xFF};
const Bytes kPictureStream = {0x00, 0x0C, 0x03, 0x41, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60,
                              0x70, 0x80, 0x90, 0xA0, 0x04, 0xB0, 0x02, 0x03, 0x02, 0x00,
                              0x00, 0x04, 0x01, 0x02, 0x03, 0xFE, 0x02, 0xFF, 0x00};

bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// An EEPROM image of the default size: `head` and then erased bytes.
QByteArray eepromImage(const QByteArray& head = {}) {
    return head + QByteArray(131072 - head.size(), '\xFF');
}

// Opens `path` as an ordinary user would: 0, or the errno of the refusal.
int openAsOrdinaryUser(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    return inOrdinaryChild([&] {
        const int fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        return fd < 0 ? errno : 0;
    });
}

QString runSim(const QStringList& args, int& exitCode, const std::function<void()>& setup = {}) {
    QProcess p;
    if (setup)
        p.setChildProcessModifier(setup);
    p.start(ORVIK_SIM_PATH, args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        exitCode = -1;
        return {};
    }
    exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (!p.readAllStandardOutput().isEmpty())
        exitCode = -2; // a refusal never prints the ready line
    return QString::fromLocal8Bit(p.readAllStandardError());
}

// A host downloads `byte` to `address` of the emulator's EEPROM, every
// reply as the module gives it.
bool downloadedTo(const SimProcess& sim, std::uint32_t address, std::uint8_t byte) {
    HostPort host;
    const QString download = downloadExchange(address, {byte});
    return host.open(sim.portPath(), 19200) && host.play(download) == download;
}

// The probe through `link` is answered; then the emulator ends cleanly and
// takes its link with it.
bool probeThenStop(SimProcess& sim, const QString& link) {
    HostPort host;
    if (!host.open(link, 19200) || host.play(kProbe) != kProbe)
        return false;
    host.close();
    return sim.stop() == 0 && !QFileInfo(link).isSymLink();
}

} // namespace

class ProgramTest : public QObject {
    Q_OBJECT

private slots:
    void probeAnsweredAtModuleSpeedOnly_data();
    void probeAnsweredAtModuleSpeedOnly();
    void startUpSearchFindsTheSpeed();
    void speedChangeInsideAFrame();
    void hostReopensThePortManyTimes();
    void noStaleRepliesAfterReopen();
    void bytesKeepTheirSpeedWhileAReplyIsDelayed();
    void lateReplyAtAnotherSpeedArrivesAsALineWould_data();
    void lateReplyAtAnotherSpeedArrivesAsALineWould();
    void traceAndSnapshot();
    void downloadWorkedExample_data();
    void downloadWorkedExample();
    void blockTransferWorkedExample_data();
    void blockTransferWorkedExample();
    void eepromFileKeepsWhatWasWritten();
    void missingEepromFileIsMade();
    void refusedFiles_data();
    void refusedFiles();
    void unwritableEeprom_data();
    void unwritableEeprom();
    void writerTargets_data();
    void writerTargets();
    void eepromThroughALink();
    void eepromOfARunningEmulatorIsRefused_data();
    void eepromOfARunningEmulatorIsRefused();
    void eepromMadeByTwoAtOnce();
    void plantedEepromLinkIsRefusedUnread_data();
    void plantedEepromLinkIsRefusedUnread();
    void namesUpToTheLimit();
    void traceWriteErrorFailsTheRun();
    void fullDiskKeepsTheGoodFiles();
    void registerFileAndPowerUpBlock();
    void registersKeptAcrossARestart();
    void keptRegistersAtStart_data();
    void keptRegistersAtStart();
    void dumpAtExit();
    void linkRemovedAtExit_data();
    void linkRemovedAtExit();
    void linkOfALiveEmulatorIsRefused();
    void linkKeptWhenNoLongerOurs();
    void killedHostLeavesThePortUsable_data();
    void killedHostLeavesThePortUsable();
    void replyFaults_data();
    void replyFaults();
    void unplug();
    void lineTiming();
    void window();
    void badCommandLine_data();
    void badCommandLine();
};

void ProgramTest::probeAnsweredAtModuleSpeedOnly_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("hostBaud");
    QTest::addColumn<bool>("answered");
    QTest::newRow("19200 by default") << QStringList{} << 19200 << true;
    QTest::newRow("default, host at 9600") << QStringList{} << 9600 << false;
    QTest::newRow("default, host at 38400") << QStringList{} << 38400 << false;
    QTest::newRow("115200") << QStringList{"--baud", "115200"} << 115200 << true;
    QTest::newRow("115200, host at 57600") << QStringList{"--baud", "115200"} << 57600 << false;
    QTest::newRow("9600") << QStringList{"--baud", "9600"} << 9600 << true;
    QTest::newRow("any speed answered") << QStringList{"--fault", "anybaud"} << 57600 << true;
}

void ProgramTest::probeAnsweredAtModuleSpeedOnly() {
    QFETCH(QStringList, args);
    QFETCH(int, hostBaud);
    QFETCH(bool, answered);
    SimProcess sim;
    QVERIFY(sim.start(args));
    HostPort host;
    QVERIFY(host.open(sim.portPath(), hostBaud));
    const QString seen = host.play(kProbe, answered ? 4000 : 300);
    QCOMPARE(seen, answered ? kProbe : replaceReplies(kProbe, QStringLiteral("[--]")));
    QVERIFY(host.drain(100).empty());

    // Every byte is in the trace with the speed the host had set, as noise
    // when the module did not listen to it.
    QVERIFY(sim.waitForTrace([](const QList<QJsonObject>& t) {
        return linesOfType(t, "rx").size() + linesOfType(t, "noise").size() == 10;
    }));
    const auto trace = sim.trace();
    const QString expected =
        answered ? kProbe : QStringLiteral("~03 ~03 ~02 ~00 ~12 ~00 ~00 ~00 ~03 ~03");
    QCOMPARE(exchangeOfTrace(trace), expected);
    for (const QJsonObject& line : linesOfType(trace, answered ? "rx" : "noise"))
        QCOMPARE(line.value("baud").toInt(), hostBaud);
    QCOMPARE(sim.stop(), 0);
}

// The utility's start-up search: the probe at five speeds, two attempts
// each, reopening the port every time and waiting 40 ms for an answer.
void ProgramTest::startUpSearchFindsTheSpeed() {
    SimProcess sim;
    QVERIFY(sim.start({"--baud", "38400"}));
    const int speeds[] = {19200, 115200, 9600, 38400, 57600};
    int found = -1;
    for (int attempt = 0; attempt < 10 && found < 0; ++attempt) {
        HostPort host;
        QVERIFY(host.open(sim.portPath(), speeds[attempt / 2]));
        QVERIFY(host.write(parseExchange(kProbe).written));
        const auto reply = host.read(40);
        if (reply) {
            QCOMPARE(*reply, std::uint8_t{6});
            found = attempt;
        }
    }
    QCOMPARE(found, 6);
    const auto trace = sim.trace();
    QCOMPARE(linesOfType(trace, "noise").size(), 60);
    QCOMPARE(linesOfType(trace, "rx").size(), 10);
    QCOMPARE(sim.stop(), 0);
}

// Bytes at another speed in the middle of a frame are noise: the frame is
// abandoned and its end gets no answer.
void ProgramTest::speedChangeInsideAFrame() {
    SimProcess sim;
    QVERIFY(sim.start());
    HostPort host;
    QVERIFY(host.open(sim.portPath(), 19200));
    int written = 0;
    auto send = [&](const Bytes& bytes) {
        QVERIFY(host.write(bytes));
        written += static_cast<int>(bytes.size());
        // Let the module take the bytes before the speed changes.
        QVERIFY(sim.waitForTrace([&](const QList<QJsonObject>& t) {
            return linesOfType(t, "rx").size() + linesOfType(t, "noise").size() == written;
        }));
    };
    send({2, 0, 18, 0});
    QVERIFY(host.setSpeed(9600));
    send({0});
    QVERIFY(host.setSpeed(19200));
    send({0, 3, 3});
    QVERIFY(host.drain(200).empty());
    QCOMPARE(host.play(kProbe), kProbe);
    QCOMPARE(exchangeOfTrace(sim.trace()), QStringLiteral("02 00 12 00 ~00 00 03 03 ") + kProbe);
    const auto frames = linesOfType(sim.trace(), "frame");
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames[0].value("status").toString(), QStringLiteral("broken"));
    QCOMPARE(frames[1].value("status").toString(), QStringLiteral("ok"));
}

void ProgramTest::hostReopensThePortManyTimes() {
    SimProcess sim;
    QVERIFY(sim.start());
    for (int i = 0; i < 1000; ++i) {
        HostPort host;
        QVERIFY2(host.open(sim.portPath(), 19200), qPrintable(QString::number(i)));
        if (i % 100 == 0)
            QCOMPARE(host.play(kProbe), kProbe);
    }
    QVERIFY(sim.isRunning());
    QVERIFY(sim.waitForTrace(
        [](const QList<QJsonObject>& t) { return !linesOfType(t, "close").isEmpty(); }));

    // Waiting for the next host costs next to nothing, with the port closed
    // and with it open.
    const qint64 pid = sim.processId();
    double before = cpuSeconds(pid);
    QThread::msleep(1000);
    QVERIFY2(cpuSeconds(pid) - before < 0.3, "busy while the port is closed");
    HostPort host;
    QVERIFY(host.open(sim.portPath(), 19200));
    before = cpuSeconds(pid);
    QThread::msleep(1000);
    QVERIFY2(cpuSeconds(pid) - before < 0.3, "busy while the port is open");
    QCOMPARE(host.play(kProbe), kProbe);
    QCOMPARE(sim.stop(), 0);
}

// A host that closes the port before the answer comes does not leave the
// answer for the next host: a closed port receives nothing.
void ProgramTest::noStaleRepliesAfterReopen() {
    SimProcess sim;
    QVERIFY(sim.start());
    const int rounds = 20;
    for (int i = 0; i < rounds; ++i) {
        HostPort host;
        QVERIFY(host.open(sim.portPath(), 19200));
        QVERIFY(host.write(parseExchange(kProbe).written));
    }
    // Every frame decoded, and the emulator has seen the last host go: a
    // close it sees throws away what that host left unread. (A host that
    // closes and a next that opens before the emulator looks are one open
    // port to it, as to a serial port.)
    QVERIFY(sim.waitForTrace([](const QList<QJsonObject>& t) {
        if (linesOfType(t, "frame").size() != rounds)
            return false;
        for (auto line = t.crbegin(); line != t.crend(); ++line) {
            const QString type = line->value(QStringLiteral("t")).toString();
            if (type == QLatin1String("open"))
                return false;
            if (type == QLatin1String("close"))
                return true;
        }
        return true;
    }));
    const auto trace = sim.trace();
    QCOMPARE(linesOfType(trace, "lost").size() + linesOfType(trace, "tx").size(), rounds);
    HostPort host;
    QVERIFY(host.open(sim.portPath(), 19200));
    QVERIFY(host.drain(200).empty());
    QCOMPARE(host.play(kProbe), kProbe);
    QCOMPARE(sim.stop(), 0);
}

// A module that is slow to answer still hears the line: the bytes a host
// writes while a reply is delayed arrive at the speed they were sent at, even
// when the host then sets another speed (as a port restored on closing does)
// before the module has handled them.
void ProgramTest::bytesKeepTheirSpeedWhileAReplyIsDelayed() {
    SimProcess sim;
    QVERIFY(sim.start({"--fault", "delay:300000"}));
    HostPort host;
    QVERIFY(host.open(sim.portPath(), 19200));
    // The first index byte sets the module to its delayed reply; the rest
    // come while it waits.
    QVERIFY(host.write(parseExchange(QStringLiteral("03 03 02 00 15 00")).written));
    QVERIFY(sim.waitForTrace(
        [](const QList<QJsonObject>& t) { return linesOfType(t, "rx").size() == 6; }));
    QVERIFY(host.write(parseExchange(QStringLiteral("01 02 04 03 03")).written));
    QThread::msleep(50);
    QVERIFY(host.setSpeed(38400));
    host.close();
    QVERIFY(sim.waitForTrace([](const QList<QJsonObject>& t) {
        return linesOfType(t, "rx").size() + linesOfType(t, "noise").size() == 11;
    }));
    QCOMPARE(exchangeOfTrace(sim.trace()), QStringLiteral("03 03 02 00 15 00 01 02 04 03 03"));
    QCOMPARE(sim.stop(), 0);
}

// A reply that comes after the host has set its port to another speed (the
// answer to a probe that came after the search went on to the next speed)
// arrives as the host's UART would take it from the line: garbage bytes of
// framing errors, not the reply.
void ProgramTest::lateReplyAtAnotherSpeedArrivesAsALineWould_data() {
    QTest::addColumn<int>("hostBaud");
    QTest::addColumn<QByteArray>("heard");
    QTest::newRow("the module's speed") << 19200 << QByteArray::fromHex("06");
    QTest::newRow("faster") << 115200 << QByteArray::fromHex("0000");
    QTest::newRow("slower") << 9600 << QByteArray::fromHex("f9");
}
void ProgramTest::lateReplyAtAnotherSpeedArrivesAsALineWould() {
    QFETCH(int, hostBaud);
    QFETCH(QByteArray, heard);
    SimProcess sim;
    QVERIFY(sim.start({"--fault", "delay:1500000"}));
    HostPort host;
    QVERIFY(host.open(sim.portPath(), 19200));
    QVERIFY(host.write(parseExchange(QStringLiteral("03 03 02 00 12 00 00 00 03 03")).written));
    QVERIFY(sim.waitForTrace(
        [](const QList<QJsonObject>& t) { return linesOfType(t, "rx").size() == 10; }));
    QVERIFY(host.setSpeed(hostBaud));
    const Bytes got = host.drain(3000);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(got.data()), qsizetype(got.size())), heard);
    QCOMPARE(linesOfType(sim.trace(), "tx").size(), 1); // the module sent its ACK
    QCOMPARE(sim.stop(), 0);
}

void ProgramTest::traceAndSnapshot() {
    SimProcess sim;
    const QString snapshot = sim.filePath("panel.png");
    QVERIFY(sim.start({"--snapshot", snapshot}));
    QVERIFY(!QFileInfo::exists(snapshot)); // no power-up block, no frame yet

    HostPort host;
    QVERIFY(host.open(sim.portPath(), 19200));
    // White on red, then clear the display.
    const QString exchange = "03 03 02 00 1A 00 0F 04 03 03[06] 02 00 1B[14] 03 03[06]";
    QCOMPARE(host.play(exchange), exchange);

    QImage panel(snapshot);
    QCOMPARE(panel.size(), QSize(320, 240));
    const QRgb red = qRgb(182, 0, 0); // table colour A0 00 00 as a 3-3-2 pixel
    for (const QPoint p : {QPoint(0, 0), QPoint(319, 0), QPoint(160, 120), QPoint(319, 239)})
        QCOMPARE(panel.pixel(p), red);

    // Text changes it again.
    QCOMPARE(host.play("02 00 18 48[14] 69[14] 03 03[06]"), "02 00 18 48[14] 69[14] 03 03[06]");
    panel.load(snapshot);
    int white = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            white += panel.pixel(x, y) == qRgb(255, 255, 255);
    QVERIFY(white > 10);
    QCOMPARE(panel.pixel(20, 0), red);

    const auto trace = sim.trace();
    QCOMPARE(trace.first().value("t").toString(), QStringLiteral("open"));
    QCOMPARE(exchangeOfTrace(trace),
             exchange + QStringLiteral(" 02 00 18 48[14] 69[14] 03 03[06]"));
    for (const QJsonObject& line : linesOfType(trace, "rx"))
        QCOMPARE(line.value("baud").toInt(), 19200);
    const auto frames = linesOfType(trace, "frame");
    QCOMPARE(frames.size(), 3);
    const QJsonObject attribute{{"t", "frame"},
                                {"address", 0},
                                {"command", 26},
                                {"params", QJsonArray{0, 15, 4}},
                                {"replies", QJsonArray{6}},
                                {"status", "ok"}};
    QCOMPARE(frames[0], attribute);
    QCOMPARE(frames[1].value("replies").toArray(), (QJsonArray{20, 6}));
    QCOMPARE(frames[2].value("params").toArray(), (QJsonArray{0x48, 0x69}));
    QCOMPARE(sim.stop(), 0);
}

// The download examples, played byte by byte: the replies the host gets,
// the exchange as the module saw it, and the EEPROM afterwards.
void ProgramTest::downloadWorkedExample_data() {
    QTest::addColumn<QString>("exchange");
    QTest::addColumn<Bytes>("eeprom"); // from address 256
    QTest::newRow("raw") << "03 03 02 00 13 00 01 00 03 03[06] 02 00 11 03 00[14] 41[14] 03 03[06]"
                         << Bytes{0x03, 0x41, 0xFF};
    QTest::newRow("compressed") << "03 03 02 00 13 00 01 00 03 03[06] "
                                   "02 00 11 00[14] 02[14] 03 00[14] 41[14] 00[14] 03 03[06]"
                                << Bytes{0x00, 0x02, 0x03, 0x41, 0x00, 0xFF};
}

void ProgramTest::downloadWorkedExample() {
    QFETCH(QString, exchange);
    QFETCH(Bytes, eeprom);
    SimProcess sim;
    QVERIFY(sim.start({"--dump", sim.filePath("dump")}));
    HostPort host;
    QVERIFY(host.open(sim.portPath(), 19200));
    QCOMPARE(host.play(exchange), exchange);
    QVERIFY(host.drain(100).empty());
    QCOMPARE(exchangeOfTrace(sim.trace()), exchange);
    QCOMPARE(sim.stop(), 0);
    const QByteArray dumped = readAll(sim.filePath("dump/eeprom.bin"));
    QCOMPARE(dumped.size(), 131072);
    QCOMPARE(bytesAt(dumped, 256, static_cast<qsizetype>(eeprom.size())), eeprom);
    QCOMPARE(bytesAt(dumped, 0, 256), Bytes(256, 0xFF));
}

void ProgramTest::blockTransferWorkedExample_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<Bytes>("eeprom"); // downloaded at 256 first
    QTest::newRow("raw") << "14" << kPicture;
    QTest::newRow("compressed") << "1C" << kPictureStream;
}

void ProgramTest::blockTransferWorkedExample() {
    QFETCH(QString, command);
    QFETCH(Bytes, eeprom);
    QCOMPARE(unpackRunLength(kPictureStream, 26), kPicture);

    SimProcess sim;
    QVERIFY(sim.start({"--dump", sim.filePath("dump")}));
    HostPort host;
    QVERIFY(host.open(sim.portPath(), 19200));
    const QString download = downloadExchange(256, eeprom);
    QCOMPARE(host.play(download), download);
    host.close();

    // A new opening, as the utility makes for every operation.
    QVERIFY(host.open(sim.portPath(), 19200));
    const QString transfer = "03 03 02 00 12 00 00 00 03 03[06] 02 00 13 00 01 00 03 03[06] "
                             "02 00 " +
                             command + " 0C 00 01 00[14] 03 03[06]";
    QCOMPARE(host.play(transfer), transfer);
    QVERIFY(host.drain(100).empty());
    QVERIFY(exchangeOfTrace(sim.trace()).endsWith(transfer));
    QCOMPARE(sim.stop(), 0);

    // Two rows of 13 bytes, one line pitch (320 bytes) apart.
    const QByteArray display = readAll(sim.filePath("dump/display.bin"));
    QCOMPARE(display.size(), 131072);
    QCOMPARE(bytesAt(display, 0, 14), Bytes(kPicture.begin(), kPicture.begin() + 13) + Bytes{0});
    QCOMPARE(bytesAt(display, 320, 14), Bytes(kPicture.begin() + 13, kPicture.end()) + Bytes{0});
    QCOMPARE(bytesAt(display, 640, 13), Bytes(13, 0));
}

void ProgramTest::eepromFileKeepsWhatWasWritten() {
    QTemporaryDir dir;
    const QString file = dir.filePath("eeprom.bin");
    QVERIFY(writeFile(file, eepromImage("\x01\x02\x03\x04")));
    SimProcess sim;
    QVERIFY(sim.start({"--eeprom", file}));
    HostPort host;
    QVERIFY(host.open(sim.portPath(), 19200));
    const QString download = downloadExchange(1000, {7, 3, 9});
    QCOMPARE(host.play(download), download);
    // Written back as soon as the data frame was complete.
    QByteArray saved = readAll(file);
    QCOMPARE(saved.size(), 131072);
    QCOMPARE(bytesAt(saved, 0, 5), (Bytes{1, 2, 3, 4, 0xFF}));
    QCOMPARE(bytesAt(saved, 999, 5), (Bytes{0xFF, 7, 3, 9, 0xFF}));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"eeprom.bin"});

    // A data frame left open is saved at exit.
    QCOMPARE(host.play("02 00 11 05[14]"), "02 00 11 05[14]");
    QCOMPARE(sim.stop(), 0);
    saved = readAll(file);
    QCOMPARE(bytesAt(saved, 1003, 1), Bytes{5});

    // The next run starts with it.
    SimProcess again;
    QVERIFY(again.start({"--eeprom", file, "--dump", again.filePath("dump")}));
    QCOMPARE(again.stop(), 0);
    QCOMPARE(readAll(again.filePath("dump/eeprom.bin")), saved);
}

void ProgramTest::missingEepromFileIsMade() {
    SimProcess sim;
    const QString file = sim.filePath("new.bin");
    QVERIFY(sim.start({"--eeprom", file}));
    QCOMPARE(readAll(file), eepromImage()); // at once, erased
    HostPort host;
    QVERIFY(host.open(sim.portPath(), 19200));
    const QString download = downloadExchange(0, {0x42});
    QCOMPARE(host.play(download), download);
    QCOMPARE(sim.stop(), 0);
    QCOMPARE(readAll(file), eepromImage("\x42"));
}

// Files that cannot be the EEPROM or the register file are refused at
// start, and left as they are.
void ProgramTest::refusedFiles_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("content"); // of FILE, which the args name
    QTest::addColumn<QStringList>("said");   // parts of the message
    const QByteArray none = "-";
    QTest::newRow("EEPROM is a directory")
        << QStringList{"--eeprom", "DIR"} << none << QStringList{"DIR", "not a regular file"};
    QTest::newRow("EEPROM is a device") << QStringList{"--eeprom", "/dev/zero"} << none
                                        << QStringList{"/dev/zero", "not a regular file"};
    QTest::newRow("EEPROM file shorter")
        << QStringList{"--eeprom", "FILE"} << QByteArray("\x01\x02\x03\x04", 4)
        << QStringList{"FILE holds 4 bytes", "131072", "--eeprom-size"};
    QTest::newRow("EEPROM file longer")
        << QStringList{"--eeprom", "FILE"} << eepromImage() + "X"
        << QStringList{"FILE holds 131073 bytes", "131072", "--eeprom-size"};
    QTest::newRow("EEPROM file for another --eeprom-size")
        << QStringList{"--eeprom-size", "65536", "--eeprom", "FILE"} << eepromImage()
        << QStringList{"FILE holds 131072 bytes", "has 65536", "--eeprom-size 131072"};
    QTest::newRow("empty EEPROM file") << QStringList{"--eeprom", "FILE"} << QByteArray("")
                                       << QStringList{"FILE holds 0 bytes", "131072"};
    QTest::newRow("registers is a directory")
        << QStringList{"--registers", "DIR"} << none << QStringList{"DIR", "not a regular file"};
    QTest::newRow("registers is a device") << QStringList{"--registers", "/dev/zero"} << none
                                           << QStringList{"/dev/zero", "not a regular file"};
    QTest::newRow("registers not a register file")
        << QStringList{"--registers", "FILE"} << QByteArray("hello")
        << QStringList{"FILE", "not a register file"};
}

void ProgramTest::refusedFiles() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, said);
    QTemporaryDir dir;
    const QString file = dir.filePath("file.bin");
    if (content != "-")
        QVERIFY(writeFile(file, content));
    auto place = [&](QString text) {
        return text.replace("FILE", file).replace("DIR", dir.path());
    };
    for (QString& a : args)
        a = place(a);
    int exitCode = 0;
    const QString errors = runSim(args, exitCode);
    QCOMPARE(exitCode, 2);
    for (const QString& part : said)
        QVERIFY2(errors.contains(place(part)), qPrintable(errors));
    if (content != "-")
        QCOMPARE(readAll(file), content);
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             content != "-" ? QStringList{"file.bin"} : QStringList{});
}

// An EEPROM file that cannot be written would have every download
// acknowledged and nothing kept, a snapshot every picture lost: both are
// refused at start, and left as they are.
void ProgramTest::unwritableEeprom_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("writableDirectory"); // the file itself read-only
    for (const QString option : {"--eeprom", "--snapshot"}) {
        const QByteArray o = option.toLatin1();
        QTest::newRow(o + ": file in a read-only directory") << option << true << false;
        QTest::newRow(o + ": missing file in a read-only directory") << option << false << false;
        QTest::newRow(o + ": read-only file") << option << true << true;
    }
}

void ProgramTest::unwritableEeprom() {
    QFETCH(QString, option);
    QFETCH(bool, exists);
    QFETCH(bool, writableDirectory);
    if (const QString why = ordinaryUserCannotRun(ORVIK_SIM_PATH); !why.isEmpty())
        QSKIP(qPrintable(why));
    QTemporaryDir dir;
    const QString sub = dir.filePath("readonly");
    QVERIFY(QDir().mkdir(sub));
    const QString file = sub + (option == "--eeprom" ? "/eeprom.bin" : "/panel.png");
    const QByteArray content = option == "--eeprom" ? eepromImage("\x11") : "the picture before";
    if (exists) {
        QVERIFY(writeFile(file, content));
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0444) == 0);
    }
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(sub).constData(), writableDirectory ? 0777 : 0555) == 0);
    int exitCode = 0;
    const QString errors = runSim({option, file}, exitCode, [] {
        if (!becomeOrdinaryUser())
            _exit(99);
    });
    QVERIFY(::chmod(QFile::encodeName(sub).constData(), 0755) == 0);
    QCOMPARE(exitCode, 2);
    QVERIFY2(errors.contains(file), qPrintable(errors));
    QVERIFY2(errors.contains("Permission denied"), qPrintable(errors));
    QCOMPARE(QDir(sub).entryList(QDir::Files | QDir::Hidden),
             exists ? QStringList{QFileInfo(file).fileName()} : QStringList{});
    if (exists)
        QCOMPARE(readAll(file), content);
}

// The emulator's files are written only where a regular file may stand:
// through a link, never over a pipe, a device node or a link planted in a
// sticky directory. The dump is written at exit and the snapshot at every
// change; both are checked at start, where a refusal ends the run.
void ProgramTest::writerTargets_data() {
    orvik::test::addSaveTargetRows({"--dump", "--snapshot"});
}

void ProgramTest::writerTargets() {
    QFETCH(QString, variant);
    QFETCH(QString, kind);
    QFETCH(bool, saved);
    QTemporaryDir dir;
    const bool dump = variant == "--dump";
    ORVIK_SAVE_TARGET(target, dir.path(), kind, dump ? "registers.hex" : "panel.png");
    // A power-up block draws the panel at start, which saves the snapshot.
    RegisterFile registers = defaultRegisters();
    registers[reg::kPowerUpWidthLow] = 7; // 8 x 2
    registers[reg::kPowerUpWidthHigh] = 0;
    registers[reg::kPowerUpHeightLow] = 1;
    registers[reg::kPowerUpHeightHigh] = 0;
    const QString regs = dir.filePath("regs.hex");
    QVERIFY(writeFile(regs, QByteArray::fromStdString(registersToHex(registers))));
    // The dump's folder is named, the snapshot's file.
    const QString named = dump ? QFileInfo(target.path()).path() : target.path();
    const QStringList args{"--registers", regs, variant, named};
    if (saved) {
        SimProcess sim;
        QVERIFY(sim.start(args));
        QCOMPARE(sim.stop(), 0);
        QVERIFY2(sim.errors().isEmpty(), qPrintable(sim.errors()));
        if (dump) {
            const QString wrong =
                target.check(true, QByteArray::fromStdString(registersToHex(registers)));
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
            return;
        }
        QCOMPARE(QFileInfo(target.path()).isSymLink(), kind == "link" || kind.contains("link in"));
        QCOMPARE(QImage(target.writtenPath()).size(), QSize(320, 240));
        return;
    }
    int exitCode = 0;
    const QString errors = runSim(args, exitCode);
    QCOMPARE(exitCode, 2);
    QVERIFY2(errors.contains(named), qPrintable(errors));
    const QString wrong = target.check(false, {});
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

// An EEPROM file given by a link is read and written through it; the link
// stays.
void ProgramTest::eepromThroughALink() {
    QTemporaryDir dir;
    const QString file = dir.filePath("eeprom.bin");
    const QString link = dir.filePath("eeprom.link");
    QVERIFY(writeFile(file, eepromImage("\x11\x22")));
    QVERIFY(QFile::link("eeprom.bin", link));
    SimProcess sim;
    QVERIFY(sim.start({"--eeprom", link}));
    QVERIFY(downloadedTo(sim, 1, 0x42));
    QCOMPARE(readAll(file), eepromImage("\x11\x42"));
    QCOMPARE(sim.stop(), 0);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readAll(file), eepromImage("\x11\x42"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{"eeprom.bin", "eeprom.link"}));
}

// Two emulators on one EEPROM file would each keep their own and the last
// to end would win: the second refuses to start, also after the first has
// replaced the file by saving, and also when it is given the file by a link.
void ProgramTest::eepromOfARunningEmulatorIsRefused_data() {
    QTest::addColumn<bool>("made");       // the first emulator made the file
    QTest::addColumn<bool>("secondLink"); // the second is given a link to it
    QTest::newRow("existing file") << false << false;
    QTest::newRow("file the first made") << true << false;
    QTest::newRow("through a link") << false << true;
}

void ProgramTest::eepromOfARunningEmulatorIsRefused() {
    QFETCH(bool, made);
    QFETCH(bool, secondLink);
    QTemporaryDir dir;
    const QString file = dir.filePath("eeprom.bin");
    if (!made)
        QVERIFY(writeFile(file, eepromImage()));
    SimProcess first;
    QVERIFY(first.start({"--eeprom", file}));
    QVERIFY(downloadedTo(first, 0, 0x42)); // the file replaced, the lock moved

    QString second = file;
    if (secondLink) {
        second = dir.filePath("other-name");
        QVERIFY(QFile::link(file, second));
    }
    int exitCode = 0;
    const QString errors = runSim({"--eeprom", second}, exitCode);
    QCOMPARE(exitCode, 2);
    QVERIFY2(errors.contains(second + " is in use by another orvik-sim"), qPrintable(errors));
    QCOMPARE(first.stop(), 0);
    QCOMPARE(readAll(file), eepromImage("\x42"));

    SimProcess after; // the lock ends with the emulator
    QVERIFY2(after.start({"--eeprom", second}), qPrintable(after.errors()));
    QCOMPARE(after.stop(), 0);
}

// Two emulators started at once on an EEPROM file that does not exist yet:
// one makes it, erased, and runs; the other finds it locked and refuses.
// The largest EEPROM makes the making take long enough for both to find the
// file missing.
void ProgramTest::eepromMadeByTwoAtOnce() {
    const auto becameReady = [](QProcess& p) {
        while (!p.canReadLine())
            if (!p.waitForReadyRead(30000))
                return false;
        return p.readLine().startsWith("ready ");
    };
    for (int trial = 0; trial < 5; ++trial) {
        QTemporaryDir dir;
        const QString file = dir.filePath("race.bin");
        QProcess first;
        QProcess second;
        for (QProcess* p : {&first, &second})
            p->start(ORVIK_SIM_PATH, {"--eeprom-size", "16777216", "--eeprom", file});
        const bool firstReady = becameReady(first);
        const bool secondReady = becameReady(second);
        QCOMPARE(int(firstReady) + int(secondReady), 1);
        QProcess& running = firstReady ? first : second;
        QProcess& refused = firstReady ? second : first;
        QVERIFY(refused.state() == QProcess::NotRunning || refused.waitForFinished(30000));
        QCOMPARE(refused.exitCode(), 2);
        const QString errors = QString::fromLocal8Bit(refused.readAllStandardError());
        QVERIFY2(errors.contains(file + " is in use by another orvik-sim"), qPrintable(errors));
        running.terminate();
        QVERIFY(running.waitForFinished(30000));
        QCOMPARE(running.exitCode(), 0);
        QCOMPARE(readAll(file), QByteArray(16777216, '\xFF'));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"race.bin"});
    }
}

// An EEPROM file given by a link that another user planted in a sticky
// directory, or through one, is refused before anything is read through
// it: the message tells nothing of what it leads to.
void ProgramTest::plantedEepromLinkIsRefusedUnread_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("to the file") << "planted link in a sticky folder";
    QTest::newRow("to its directory") << "planted link to a folder in a sticky folder";
}

void ProgramTest::plantedEepromLinkIsRefusedUnread() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    ORVIK_SAVE_TARGET(target, dir.path(), kind, "eeprom.bin");
    if (kind.contains("folder in"))
        QVERIFY(writeFile(target.writtenPath(), orvik::test::saveTargetOldContent));
    int exitCode = 0;
    const QString errors = runSim({"--eeprom", target.path()}, exitCode);
    QCOMPARE(exitCode, 2);
    QVERIFY2(errors.contains(target.path()) && errors.contains("another user made"),
             qPrintable(errors));
    QVERIFY2(!errors.contains("holds"), qPrintable(errors));
    const QString wrong = target.check(false, {});
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

// Names as long as the system allows are written: the temporary file beside
// each keeps within the limit too.
void ProgramTest::namesUpToTheLimit() {
    QTemporaryDir dir;
    const QString name = QString(251, QLatin1Char('e')) + ".bin";
    const QString file = dir.filePath(name);
    SimProcess sim;
    QVERIFY2(sim.start({"--eeprom", file}), qPrintable(sim.errors()));
    QVERIFY(downloadedTo(sim, 0, 0x42));
    QCOMPARE(sim.stop(), 0);
    QCOMPARE(readAll(file), eepromImage("\x42"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    // The registers' file beside it would need a longer name: said, not kept.
    QVERIFY2(sim.errors().contains(file + ".registers.hex: File name too long; the registers "
                                          "are not kept"),
             qPrintable(sim.errors()));
}

// A trace that cannot be written (a full disk) is said at once, and the
// run ends with a failure; the module goes on answering meanwhile.
void ProgramTest::traceWriteErrorFailsTheRun() {
    QProcess sim;
    sim.start(ORVIK_SIM_PATH, {"--trace", "/dev/full"});
    QVERIFY(sim.waitForStarted());
    QByteArray ready;
    while (!ready.endsWith('\n') && sim.waitForReadyRead(10000))
        ready += sim.readAllStandardOutput();
    QVERIFY2(ready.startsWith("ready "), ready.constData());
    HostPort host;
    QVERIFY(host.open(QString::fromLocal8Bit(ready.mid(6).trimmed()), 19200));
    QCOMPARE(host.play(kProbe), kProbe);
    host.close();
    ::kill(pid_t(sim.processId()), SIGTERM);
    QVERIFY(sim.waitForFinished(10000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 1);
    const QString errors = QString::fromLocal8Bit(sim.readAllStandardError());
    QCOMPARE(errors.count("cannot write the trace"), 1);
    QVERIFY2(
        errors.contains("orvik-sim: cannot write the trace /dev/full: No space left on device"),
        qPrintable(errors));
}

// With the disk full (here: a file size limit below the EEPROM's size, its
// signal left to its default) no file is replaced by a part of itself: each
// stays as it was, nothing is left beside it, and the emulator says so and
// ends with a failure.
void ProgramTest::fullDiskKeepsTheGoodFiles() {
    QTemporaryDir dir;
    const QString eepromFile = dir.filePath("eeprom.bin");
    const QString snapshot = dir.filePath("panel.png");
    const QString dump = dir.filePath("dump");
    // A power-up block of noise fills the panel: its picture cannot be
    // compressed below the limit either.
    QByteArray noise(131072, '\0');
    QRandomGenerator random(15);
    for (char& c : noise)
        c = static_cast<char>(random.bounded(256));
    QVERIFY(writeFile(eepromFile, noise));
    QVERIFY(writeFile(snapshot, "the picture before"));
    RegisterFile registers = defaultRegisters();
    registers[reg::kPowerUpWidthLow] = 0x3F; // 320 x 240
    registers[reg::kPowerUpWidthHigh] = 0x01;
    registers[reg::kPowerUpHeightLow] = 0xEF;
    registers[reg::kPowerUpHeightHigh] = 0x00;
    QVERIFY(
        writeFile(dir.filePath("regs.hex"), QByteArray::fromStdString(registersToHex(registers))));

    SimProcess sim;
    sim.setChildSetup([] {
        const rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_DFL); // the emulator has a write past the limit fail
    });
    QVERIFY(sim.start({"--eeprom", eepromFile, "--registers", dir.filePath("regs.hex"),
                       "--snapshot", snapshot, "--dump", dump}));
    HostPort host;
    QVERIFY(host.open(sim.portPath(), 19200));
    const QString download = downloadExchange(0, {1, 2, 3});
    QCOMPARE(host.play(download), download);
    QCOMPARE(readAll(eepromFile), noise);
    QCOMPARE(sim.stop(), 1);

    QCOMPARE(readAll(eepromFile), noise);
    QCOMPARE(readAll(snapshot), QByteArray("the picture before"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
             (QStringList{"eeprom.bin", "panel.png", "regs.hex"}));
    // What fits is written; nothing else is there.
    QCOMPARE(QDir(dump).entryList(QDir::Files), QStringList{"registers.hex"});
    const QString errors = sim.errors();
    QCOMPARE(errors.count("cannot write " + eepromFile), 2); // after the frame and at exit
    QVERIFY2(errors.contains("cannot write " + snapshot), qPrintable(errors));
    QVERIFY2(errors.contains("cannot write " + dump + "/eeprom.bin"), qPrintable(errors));
    QVERIFY2(errors.contains("cannot write " + dump + "/display.bin"), qPrintable(errors));
    QVERIFY2(errors.contains("left as it was"), qPrintable(errors));
}

// A register file at start: the module listens at its line speed and shows
// its power-up block from the EEPROM.
void ProgramTest::registerFileAndPowerUpBlock() {
    QTemporaryDir dir;
    RegisterFile registers = defaultRegisters();
    registers[reg::kPowerUpWidthLow] = 12; // 13 x 2
    registers[reg::kPowerUpWidthHigh] = 0;
    registers[reg::kPowerUpHeightLow] = 1;
    registers[reg::kPowerUpHeightHigh] = 0;
    registers[reg::kLineSpeed] = 4;
    const std::string text = registersToHex(registers);
    QFile regs(dir.filePath("regs.hex"));
    QVERIFY(regs.open(QIODevice::WriteOnly));
    regs.write(text.data(), static_cast<qint64>(text.size()));
    regs.close();
    QFile eeprom(dir.filePath("eeprom.bin"));
    QVERIFY(writeFile(eeprom.fileName(),
                      eepromImage(QByteArray(reinterpret_cast<const char*>(kPicture.data()),
                                             static_cast<qsizetype>(kPicture.size())))));

    SimProcess sim;
    QVERIFY(sim.start({"--registers", regs.fileName(), "--eeprom", eeprom.fileName(), "--snapshot",
                       sim.filePath("panel.png"), "--dump", sim.filePath("dump")}));
    QVERIFY(QFileInfo::exists(sim.filePath("panel.png")));
    HostPort host;
    QVERIFY(host.open(sim.portPath(), 115200));
    QCOMPARE(host.play(kProbe), kProbe);
    QCOMPARE(sim.stop(), 0);

    const QByteArray display = readAll(sim.filePath("dump/display.bin"));
    QCOMPARE(bytesAt(display, 0, 13), Bytes(kPicture.begin(), kPicture.begin() + 13));
    QCOMPARE(bytesAt(display, 320, 13), Bytes(kPicture.begin() + 13, kPicture.end()));
    QCOMPARE(readAll(sim.filePath("dump/registers.hex")), QByteArray::fromStdString(text));
}

// The registers the host writes are kept beside the EEPROM file, in the
// utility's register file format, as soon as the write is acknowledged; the
// next run starts with them, so the power-up picture shows again.
void ProgramTest::registersKeptAcrossARestart() {
    QTemporaryDir dir;
    const QString eeprom = dir.filePath("eeprom.bin");
    const QString kept = eeprom + ".registers.hex";
    SimProcess sim;
    QVERIFY(sim.start({"--eeprom", eeprom}));
    HostPort host;
    QVERIFY(host.open(sim.portPath(), 19200));
    const QString download = downloadExchange(0, {0x11, 0x22, 0x03, 0x44});
    QCOMPARE(host.play(download), download);
    QVERIFY(!QFileInfo::exists(kept)); // no register written yet
    // The power-up block, 2 x 2 (registers 72 to 75), and register 24 := 3
    // (escaped on the wire).
    const QString writes = "03 03 02 00 16 48 01[14] 00[14] 01[14] 00[14] 03 03[06] "
                           "02 00 16 18 03 00[14] 03 03[06]";
    QCOMPARE(host.play(writes), writes);
    RegisterFile expected = defaultRegisters();
    expected[reg::kPowerUpWidthLow] = 1;
    expected[reg::kPowerUpWidthHigh] = 0;
    expected[reg::kPowerUpHeightLow] = 1;
    expected[reg::kPowerUpHeightHigh] = 0;
    expected[24] = 3;
    // Read with the utility's own reader.
    const auto texts = orvik::loadRegisterFile(kept);
    QVERIFY2(texts, qPrintable(texts.problem));
    const auto values = orvik::registerValues(*texts, {});
    QVERIFY2(values, qPrintable(values.problem));
    QCOMPARE(RegisterFile(*values), expected);
    host.close();
    QCOMPARE(sim.stop(), 0);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
             (QStringList{"eeprom.bin", "eeprom.bin.registers.hex"}));

    SimProcess again;
    QVERIFY(again.start({"--eeprom", eeprom, "--dump", again.filePath("dump")}));
    QCOMPARE(again.stop(), 0);
    QCOMPARE(readAll(again.filePath("dump/registers.hex")),
             QByteArray::fromStdString(registersToHex(expected)));
    const QByteArray display = readAll(again.filePath("dump/display.bin"));
    QCOMPARE(bytesAt(display, 0, 3), (Bytes{0x11, 0x22, 0}));
    QCOMPARE(bytesAt(display, 320, 3), (Bytes{0x03, 0x44, 0}));
}

// What the emulator starts with when a file is kept beside the EEPROM
// file: its registers, unless --registers names others (--baud still sets
// the line speed); a kept file that is not a register file is refused and
// left as it is, or with --registers said and not read.
void ProgramTest::keptRegistersAtStart_data() {
    QTest::addColumn<QByteArray>("kept");   // "DIR": a directory there
    QTest::addColumn<QStringList>("args");  // REGS: a register file of other registers
    QTest::addColumn<QString>("registers"); // "kept", "other" or "refused"
    QTest::addColumn<QStringList>("said");  // parts of standard error; KEPT: its path
    RegisterFile kept = defaultRegisters();
    kept[3] = 0x27;
    kept[reg::kAddress] = 9;
    const QByteArray keptFile = QByteArray::fromStdString(registersToHex(kept));
    // The utility writes its files with the digits' own letter case.
    QTest::newRow("kept file read")
        << keptFile.toLower() << QStringList{} << "kept" << QStringList{};
    QTest::newRow("--baud sets the kept line speed")
        << keptFile << QStringList{"--baud", "57600"} << "kept, 57600" << QStringList{};
    QTest::newRow("--registers wins")
        << keptFile << QStringList{"--registers", "REGS"} << "other" << QStringList{};
    QTest::newRow("damaged kept file refused")
        << keptFile.left(100) + "G" + keptFile.mid(101) << QStringList{} << "refused"
        << QStringList{"KEPT: not a register file", "offset 100", "--registers", "left as it is"};
    QTest::newRow("kept file cut short refused")
        << keptFile.left(161) << QStringList{} << "refused"
        << QStringList{"KEPT: not a register file", "161 bytes"};
    QTest::newRow("damaged kept file with --registers")
        << QByteArray("not registers") << QStringList{"--registers", "REGS"} << "other"
        << QStringList{"KEPT: not a register file", "replaced at the first register write"};
    QTest::newRow("kept path is a directory") << QByteArray("DIR") << QStringList{} << "refused"
                                              << QStringList{"KEPT", "not a regular file"};
}

void ProgramTest::keptRegistersAtStart() {
    QFETCH(QByteArray, kept);
    QFETCH(QStringList, args);
    QFETCH(QString, registers);
    QFETCH(QStringList, said);
    QTemporaryDir dir;
    const QString eeprom = dir.filePath("eeprom.bin");
    const QString keptPath = eeprom + ".registers.hex";
    QVERIFY(writeFile(eeprom, eepromImage()));
    if (kept == "DIR")
        QVERIFY(QDir().mkdir(keptPath));
    else
        QVERIFY(writeFile(keptPath, kept));
    RegisterFile other = defaultRegisters();
    other[3] = 0x13;
    const QString regs = dir.filePath("other.hex");
    QVERIFY(writeFile(regs, QByteArray::fromStdString(registersToHex(other))));
    args.replaceInStrings("REGS", regs);

    QString errors;
    if (registers == "refused") {
        int exitCode = 0;
        errors = runSim(QStringList{"--eeprom", eeprom} + args, exitCode);
        QCOMPARE(exitCode, 2);
    } else {
        SimProcess sim;
        QVERIFY(sim.start(QStringList{"--eeprom", eeprom, "--dump", sim.filePath("dump")} + args));
        QCOMPARE(sim.stop(), 0);
        errors = sim.errors();
        RegisterFile expected =
            registers.startsWith("kept") ? *registersFromHex(kept.toStdString()) : other;
        if (registers.endsWith("57600"))
            expected[reg::kLineSpeed] = 3;
        QCOMPARE(readAll(sim.filePath("dump/registers.hex")),
                 QByteArray::fromStdString(registersToHex(expected)));
    }
    for (const QString& part : said)
        QVERIFY2(errors.contains(QString(part).replace("KEPT", keptPath)), qPrintable(errors));
    if (said.isEmpty())
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
    // Nothing was written to the host, so the kept file is as it was.
    if (kept != "DIR")
        QCOMPARE(readAll(keptPath), kept);
}

void ProgramTest::dumpAtExit() {
    SimProcess sim;
    QVERIFY(sim.start({"--dump", sim.filePath("out/dump")}));
    HostPort host;
    QVERIFY(host.open(sim.portPath(), 19200));
    // Register 80 := 7, register 24 := 3 (escaped).
    const QString exchange = "03 03 02 00 16 50 07[14] 03 03[06] 02 00 16 18 03 00[14] 03 03[06]";
    QCOMPARE(host.play(exchange), exchange);
    QCOMPARE(sim.stop(), 0);

    RegisterFile expected = defaultRegisters();
    expected[80] = 7;
    expected[24] = 3;
    const QByteArray registers = readAll(sim.filePath("out/dump/registers.hex"));
    QCOMPARE(registers.size(), 162);
    QCOMPARE(registers, QByteArray::fromStdString(registersToHex(expected)));
    QCOMPARE(registers.mid(160), QByteArray("07"));
    QCOMPARE(registers.mid(48, 2), QByteArray("03"));
    QCOMPARE(readAll(sim.filePath("out/dump/display.bin")), QByteArray(131072, '\0'));
    QCOMPARE(readAll(sim.filePath("out/dump/eeprom.bin")), QByteArray(131072, '\xFF'));
}

void ProgramTest::linkRemovedAtExit_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void ProgramTest::linkRemovedAtExit() {
    QFETCH(int, signal);
    SimProcess sim;
    const QString link = sim.filePath("port");
    // A link left behind by an earlier run is replaced.
    QVERIFY(QFile::link("/nonexistent", link));
    QVERIFY(sim.start({"--link", link, "--dump", sim.filePath("dump")}));
    QCOMPARE(sim.portPath(), link);
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.slavePath());
    HostPort host;
    QVERIFY(host.open(link, 19200));
    QCOMPARE(host.play(kProbe), kProbe);
    host.close();
    QCOMPARE(::kill(static_cast<pid_t>(sim.processId()), signal), 0);
    QCOMPARE(sim.stop(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
    QCOMPARE(readAll(sim.filePath("dump/eeprom.bin")), eepromImage());
}

// A second emulator given the same link leaves it to the first.
void ProgramTest::linkOfALiveEmulatorIsRefused() {
    SimProcess first;
    const QString link = first.filePath("port");
    QVERIFY(first.start({"--link", link}));
    int exitCode = 0;
    const QString errors = runSim({"--link", link}, exitCode);
    QCOMPARE(exitCode, 2);
    QVERIFY2(errors.contains(link) && errors.contains(first.slavePath()), qPrintable(errors));
    QCOMPARE(QFileInfo(link).symLinkTarget(), first.slavePath());
    QVERIFY(probeThenStop(first, link));
}

// A link that leads elsewhere by the time the emulator ends is not its to
// remove.
void ProgramTest::linkKeptWhenNoLongerOurs() {
    SimProcess first;
    SimProcess second;
    const QString link = first.filePath("port");
    QVERIFY(first.start({"--link", link}));
    QVERIFY(second.start());
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(second.slavePath(), link));
    QCOMPARE(first.stop(), 0);
    QCOMPARE(QFileInfo(link).symLinkTarget(), second.slavePath());
    HostPort host;
    QVERIFY(host.open(link, 19200));
    QCOMPARE(host.play(kProbe), kProbe);
}

// A host that is killed cannot end the exclusive use it asked for; the port
// must not stay refused to every later host, as a serial port does not
// after its last close.
void ProgramTest::killedHostLeavesThePortUsable_data() {
    QTest::addColumn<bool>("emulatorAsRoot");
    QTest::newRow("emulator run by the user") << false;
    QTest::newRow("emulator run by root") << true;
}

void ProgramTest::killedHostLeavesThePortUsable() {
    QFETCH(bool, emulatorAsRoot);
    const bool root = geteuid() == 0;
    if (emulatorAsRoot && !root)
        QSKIP("needs root");
    if (root && inOrdinaryChild([] { return 0; }) != 0)
        QSKIP("cannot become an ordinary user");
    if (!emulatorAsRoot)
        if (const QString why = ordinaryUserCannotRun(ORVIK_SIM_PATH); !why.isEmpty())
            QSKIP(qPrintable(why));
    SimProcess sim;
    const QString link = sim.filePath("port");
    if (root && !emulatorAsRoot) {
        QVERIFY(::chmod(QFile::encodeName(sim.filePath(".")).constData(), 0777) == 0);
        sim.setChildSetup([] {
            if (!becomeOrdinaryUser())
                _exit(99);
        });
    }
    QVERIFY(sim.start({"--link", link}));
    if (emulatorAsRoot) // the ordinary user may use the port
        QVERIFY(::chmod(QFile::encodeName(sim.slavePath()).constData(), 0666) == 0);

    // The host: opens the port for itself alone, as a serial port library
    // does, and is killed while it has it.
    int ready[2];
    QVERIFY(::pipe(ready) == 0);
    const QByteArray slave = QFile::encodeName(sim.slavePath());
    const pid_t host = fork();
    if (host == 0) {
        ::close(ready[0]);
        if (!becomeOrdinaryUser())
            _exit(99);
        const int fd = ::open(slave.constData(), O_RDWR | O_NOCTTY);
        if (fd < 0 || ::ioctl(fd, TIOCEXCL) != 0)
            _exit(98);
        (void)!::write(ready[1], "x", 1);
        for (;;)
            pause();
    }
    ::close(ready[1]);
    char x = 0;
    const bool opened = ::read(ready[0], &x, 1) == 1;
    ::close(ready[0]);
    QVERIFY(sim.waitForTrace(
        [](const QList<QJsonObject>& t) { return !linesOfType(t, "open").isEmpty(); }));
    ::kill(host, SIGKILL);
    ::waitpid(host, nullptr, 0);
    QVERIFY(opened);
    QVERIFY(sim.waitForTrace(
        [](const QList<QJsonObject>& t) { return !linesOfType(t, "close").isEmpty(); }));
    // Without privileges the emulator can only make the port anew; the link
    // leads to it.
    if (!emulatorAsRoot)
        QVERIFY(sim.waitForTrace(
            [](const QList<QJsonObject>& t) { return !linesOfType(t, "renew").isEmpty(); }));
    const QString port = QFileInfo(link).symLinkTarget();
    if (emulatorAsRoot)
        QCOMPARE(port, sim.slavePath());
    QCOMPARE(openAsOrdinaryUser(port), 0);
    QVERIFY(probeThenStop(sim, link));
}

void ProgramTest::replyFaults_data() {
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QString>("exchange");
    QTest::addColumn<QString>("seen");
    QTest::newRow("drop:2") << QStringList{"drop:2"} << kProbe + " " + kProbe + " " + kProbe
                            << kProbe + " " + replaceReplies(kProbe, "[--]") + " " + kProbe;
    QTest::newRow("wrong:1:21") << QStringList{"wrong:1:21"} << kProbe + " " + kProbe
                                << replaceReplies(kProbe, "[15]") + " " + kProbe;
    QTest::newRow("counted over all replies")
        << QStringList{"drop:1", "wrong:3:0"} << QString("02 00 11 01[14] 02[14] 03 03[06]")
        << QString("02 00 11 01[--] 02[14] 03 03[00]");
    QTest::newRow("silent") << QStringList{"silent"} << QString("02 00 17[14] 03 03[06]")
                            << QString("02 00 17[--] 03 03[--]");
    QTest::newRow("nak:18") << QStringList{"nak:18"} << kProbe << replaceReplies(kProbe, "[15]");
    QTest::newRow("nak:19, others fine")
        << QStringList{"nak:19"} << kProbe + " 02 00 13 00 00 00 03 03[06]"
        << kProbe + " 02 00 13 00 00 00 03 03[15]";
}

void ProgramTest::replyFaults() {
    QFETCH(QStringList, faults);
    QFETCH(QString, exchange);
    QFETCH(QString, seen);
    QStringList args;
    for (const QString& f : faults)
        args << "--fault" << f;
    SimProcess sim;
    QVERIFY(sim.start(args));
    HostPort host;
    QVERIFY(host.open(sim.portPath(), 19200));
    QCOMPARE(host.play(exchange, 500), seen);
    QVERIFY(host.drain(100).empty());
    // The trace shows what went out.
    QCOMPARE(exchangeOfTrace(sim.trace()), QString(seen).remove("[--]"));
    QCOMPARE(sim.stop(), 0);
}

void ProgramTest::unplug() {
    SimProcess sim;
    const QString link = sim.filePath("port");
    QVERIFY(sim.start({"--link", link, "--fault", "unplug:5"}));
    HostPort host;
    QVERIFY(host.open(link, 19200));
    QVERIFY(host.write(Bytes{3, 3, 2, 0, 18}));
    QVERIFY(host.hungUp(4000));
    QVERIFY(sim.waitForTrace(
        [](const QList<QJsonObject>& t) { return !linesOfType(t, "unplug").isEmpty(); }));
    QCOMPARE(exchangeOfTrace(sim.trace()), QStringLiteral("03 03 02 00 12"));
    // The port is gone; the link points nowhere; the emulator runs on.
    QVERIFY(!QFileInfo::exists(sim.slavePath()));
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo::exists(link));
    HostPort again;
    QVERIFY(!again.open(link, 19200));
    QThread::msleep(100);
    QVERIFY(sim.isRunning());
    QCOMPARE(sim.stop(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

// With line timing every byte takes 10 bit times: 45 bytes to the module and
// 41 back at 9600 baud cannot take less than 86 x 1.04 ms.
void ProgramTest::lineTiming() {
    SimProcess sim;
    QVERIFY(sim.start({"--baud", "9600", "--line-timing"}));
    HostPort host;
    QVERIFY(host.open(sim.portPath(), 9600));
    QString exchange = "02 00 11";
    for (int i = 0; i < 40; ++i)
        exchange += QStringLiteral(" %1[14]").arg(hex(static_cast<std::uint8_t>(0x40 + i)));
    exchange += " 03 03[06]";
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(host.play(exchange), exchange);
    QVERIFY2(timer.elapsed() >= 86, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(sim.stop(), 0);
}

void ProgramTest::window() {
    SimProcess sim;
    QVERIFY(sim.start({"--window", "--snapshot", sim.filePath("panel.png")}));
    HostPort host;
    QVERIFY(host.open(sim.portPath(), 19200));
    QCOMPARE(host.play(kProbe), kProbe);
    QCOMPARE(host.play("02 00 1B[14] 03 03[06]"), "02 00 1B[14] 03 03[06]");
    QVERIFY(QFileInfo::exists(sim.filePath("panel.png")));
    QCOMPARE(sim.stop(), 0);
}

void ProgramTest::badCommandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("speed") << QStringList{"--baud", "12345"} << 2;
    QTest::newRow("fault") << QStringList{"--fault", "nonsense"} << 2;
    QTest::newRow("option") << QStringList{"--frobnicate"} << 2;
    QTest::newRow("link in a missing directory") << QStringList{"--link", "/nonexistent/port"} << 1;
    QTest::newRow("missing register file") << QStringList{"--registers", "/nonexistent.hex"} << 2;
    QTest::newRow("link is a file") << QStringList{"--link", "/etc/passwd"} << 2;
}

void ProgramTest::badCommandLine() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QProcess p;
    p.start(ORVIK_SIM_PATH, args);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);
    QVERIFY(p.readAllStandardOutput().isEmpty());
    QVERIFY(!p.readAllStandardError().isEmpty());
}

QTEST_GUILESS_MAIN(ProgramTest)
#include "tst_program.moc"
