// SPDX-License-Identifier: GPL-3.0-or-later
// The link through the real serial port implementation, over a
// pseudo-terminal whose far end is served by the test.
#include "link/Commands.h"
#include "link/Frame.h"
#include "link/Link.h"
#include "serial/QtSerialPort.h"
#include "support/CountingPort.h"
#include "support/EventHost.h"
#include "support/PtyPeer.h"
#include "support/ReplyWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

using namespace orvik;
using namespace orvik::test;

namespace {

// Answers ACK to the second ETX of every frame end that follows a frame.
QByteArray ackFrameEnds(std::uint8_t byte, int& etxRun, bool& inFrame) {
    if (byte == STX && etxRun == 0) {
        inFrame = true;
        return {};
    }
    if (byte != ETX) {
        etxRun = 0;
        return {};
    }
    if (++etxRun == 2) {
        etxRun = 0;
        if (inFrame) {
            inFrame = false;
            return QByteArray(1, char(ACK));
        }
    }
    return {};
}

// A device another program holds is refused as in use, and no other line
// speed would change that.
void verifyInUse(const std::optional<SerialPort::Refusal>& refusal) {
    QVERIFY(refusal);
    QCOMPARE(refusal->reason, QStringLiteral("in use by another program"));
    QVERIFY(refusal->atEverySpeed);
}

} // namespace

class TestLinkPty : public QObject {
    Q_OBJECT
private slots:
    void probeIsAnsweredOverARealPort() {
        int etxRun = 0;
        bool inFrame = false;
        PtyPeer peer([&](std::uint8_t b) { return ackFrameEnds(b, etxRun, inFrame); });
        QtSerialPort port;
        EventHost host;
        Link link(port, host);
        link.deviceForPort = [&](int) { return peer.slavePath(); };
        link.setLineSpeed(LineSpeed::Baud19200);
        QVERIFY2(link.openLink(), qPrintable(link.openProblem()));

        QVERIFY(setDisplayAddress(link, 0, true).ok());
        QCOMPARE(peer.received().toHex(' '),
                 QByteArray::fromHex("03030200120000000303").toHex(' '));
        link.closeLinkIfOpen();
    }

    // Each reply costs one sleep on the port and is read there, with
    // nothing to discard after it; the window events come in at their own
    // rate, not once an exchange. A pass that processes events may find the
    // reply through the port's notification instead, at the cost of one
    // more sleep and a discard.
    void exchangesSleepOnThePortAndLetEventsInAtTheirRate() {
        PtyPeer peer(
            [](std::uint8_t b) { return b == 0x55 ? QByteArray(1, char(DC4)) : QByteArray(); });
        CountingPort port(std::make_unique<QtSerialPort>());
        EventHost host;
        Link link(port, host);
        link.deviceForPort = [&](int) { return peer.slavePath(); };
        link.setLineSpeed(LineSpeed::Baud115200);
        QVERIFY2(link.openLink(), qPrintable(link.openProblem()));
        const int exchanges = 300;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < exchanges; ++i) {
            sendByte(link, 0x55);
            QCOMPARE(waitReply(link), DC4);
        }
        const qint64 elapsed = clock.nsecsElapsed();
        const qint64 interval = std::chrono::nanoseconds(Link::EventInterval).count();
        QVERIFY2(host.passes >= 1 && host.passes <= elapsed / interval + 1,
                 qPrintable(QStringLiteral("%1 event passes in %2 ms")
                                .arg(host.passes)
                                .arg(double(elapsed) / 1e6)));
        QVERIFY2(port.waits <= exchanges + host.passes, qPrintable(QString::number(port.waits)));
        QVERIFY2(port.discards <= host.passes, qPrintable(QString::number(port.discards)));
    }

    // A wait that nothing answers keeps its count of passes on schedule:
    // 7500 passes of 40 us while the main window is visible, 991 while it is
    // hidden (the start-up search's short wait). The window events come in
    // during it at their rate: a timer due early in the wait fires inside it.
    void silentWaitKeepsItsScheduleAndLetsEventsIn_data() {
        QTest::addColumn<bool>("visible");
        QTest::addColumn<int>("waitPasses");
        QTest::addColumn<int>("passes");
        QTest::newRow("main window visible") << true << 7500 << 7500;
        QTest::newRow("main window hidden") << false << Link::VisiblePasses << 991;
    }
    void silentWaitKeepsItsScheduleAndLetsEventsIn() {
        QFETCH(bool, visible);
        QFETCH(int, waitPasses);
        QFETCH(int, passes);
        PtyPeer peer(nullptr);
        QtSerialPort port;
        EventHost host;
        host.visible = visible;
        Link link(port, host);
        link.deviceForPort = [&](int) { return peer.slavePath(); };
        link.setLineSpeed(LineSpeed::Baud19200);
        link.setWaitPasses(waitPasses);
        int idles = 0;
        const std::function<void()> sleep = link.idle;
        link.idle = [&] {
            ++idles;
            sleep();
        };
        QVERIFY(link.openLink());
        bool fired = false;
        QTimer::singleShot(15, Qt::PreciseTimer, [&] { fired = true; });
        QElapsedTimer clock;
        clock.start();
        sendByte(link, 0x55);
        QCOMPARE(waitReply(link), 0);
        const qint64 elapsed = clock.nsecsElapsed();
        QCOMPARE(idles, passes - 1); // no idle after the last pass
        const qint64 schedule = std::chrono::nanoseconds(Link::PassLength).count() * (passes - 1);
        QVERIFY2(elapsed >= schedule, qPrintable(QString::number(double(elapsed) / 1e6)));
        QVERIFY(fired);
        const qint64 interval = std::chrono::nanoseconds(Link::EventInterval).count();
        // Every EventInterval at most, and once more at the last pass.
        QVERIFY2(host.passes >= 2 && host.passes <= elapsed / interval + 2,
                 qPrintable(QString::number(host.passes)));
    }

    void unaskedBytesAreLatchedBetweenWaits() {
        PtyPeer peer(nullptr);
        QtSerialPort port;
        EventHost host;
        Link link(port, host);
        link.deviceForPort = [&](int) { return peer.slavePath(); };
        link.setLineSpeed(LineSpeed::Baud9600);
        QVERIFY(link.openLink());
        int received = 0;
        const std::function<void()> latch = port.onReadyRead;
        port.onReadyRead = [&] {
            latch();
            ++received;
        };
        peer.send(QByteArray("\x15\x06", 2));
        QTRY_VERIFY(received > 0); // handled while the event loop runs
        // The wait takes the first latched byte at its first pass.
        int idles = 0;
        link.idle = [&] { ++idles; };
        QCOMPARE(waitReply(link), NAK);
        QCOMPARE(idles, 0);
    }

    void vanishedPeerEndsTheWait() {
        PtyPeer peer(nullptr);
        QtSerialPort port;
        EventHost host;
        Link link(port, host);
        link.deviceForPort = [&](int) { return peer.slavePath(); };
        link.setLineSpeed(LineSpeed::Baud19200);
        QVERIFY(link.openLink());
        int idles = 0;
        const std::function<void()> sleep = link.idle;
        link.idle = [&] {
            ++idles;
            sleep();
        };
        sendByte(link, 1);
        peer.hangUp();
        QCOMPARE(waitReply(link), 0);
        QVERIFY(!link.isOpen());
        QVERIFY2(idles < Link::VisiblePasses - 1, "the wait ran to its time-out");
    }

    void portInUseIsNamed() {
        PtyPeer peer(nullptr);
        QtSerialPort first;
        QVERIFY(!first.open(peer.slavePath(), 19200));
        QtSerialPort second;
        verifyInUse(second.open(peer.slavePath(), 19200));
        QVERIFY(!second.isOpen());
    }

    void twoNamesForOneDeviceMeetTheSameLock() {
        PtyPeer peer(nullptr);
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("by-id-link"));
        QVERIFY(QFile::link(peer.slavePath(), link));
        QtSerialPort first;
        QVERIFY(!first.open(link, 19200));
        QtSerialPort second; // the same device by its own name
        verifyInUse(second.open(peer.slavePath(), 19200));
        first.close();
        QVERIFY(!second.open(peer.slavePath(), 19200));
        QtSerialPort third; // and the other way round
        verifyInUse(third.open(link, 19200));
    }

    void missingDeviceIsNamed() {
        QtSerialPort port;
        EventHost host;
        Link link(port, host);
        link.deviceForPort = [](int) { return QStringLiteral("/dev/orvik-no-such-port"); };
        link.setLineSpeed(LineSpeed::Baud19200);
        QVERIFY(!link.openLink());
        QCOMPARE(link.openProblem(),
                 QStringLiteral("COM1 (/dev/orvik-no-such-port): no such device"));
    }
};

QTEST_GUILESS_MAIN(TestLinkPty)
#include "tst_link_pty.moc"
