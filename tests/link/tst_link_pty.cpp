// SPDX-License-Identifier: GPL-3.0-or-later
// The link through the real serial port implementation, over a
// pseudo-terminal whose far end is served by the test.
#include "link/Commands.h"
#include "link/Frame.h"
#include "link/Link.h"
#include "serial/QtSerialPort.h"
#include "support/EventHost.h"
#include "support/PtyPeer.h"
#include "support/ReplyWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orvik;
using namespace orvik::test;

namespace {

// Answers ACK to the second ETX of every frame end that follows a frame.
QByteArray ackFrameEnds(std::uint8_t byte, int& etxRun, bool& inFrame) {
    // STX opens a frame only when no ETX came just before it. After a lone ETX it falls through to
    // the next test and merely clears the run.
    if (byte == STX && etxRun == 0) {
        inFrame = true;
        return {};
    }
    if (byte != ETX) {
        etxRun = 0;
        return {};
    }
    // The run returns to 0 after a pair, so an STX right behind it counts. With 03 03 02 00 12 00
    // 00 00 03 03 the first pair finds inFrame false and gets nothing; the last pair gets the ACK.
    // An escaped 3 goes out as 03 00, and its 00 breaks the run.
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
    // A failed QVERIFY returns from this helper, which keeps the dereferences below off an empty
    // optional.
    QVERIFY(refusal);
    QCOMPARE(refusal->reason, QStringLiteral("in use by another program"));
    QVERIFY(refusal->atEverySpeed);
}

} // namespace

// The peer is declared ahead of the ports and links that use it, so it is destroyed after them and
// the far end outlives every open port.
class TestLinkPty : public QObject {
    Q_OBJECT
private slots:
    void probeIsAnsweredOverARealPort() {
        // The responder sees one byte per call, so its state lives here and is captured by
        // reference.
        int etxRun = 0;
        bool inFrame = false;
        PtyPeer peer([&](std::uint8_t b) { return ackFrameEnds(b, etxRun, inFrame); });
        QtSerialPort port;
        EventHost host;
        Link link(port, host);
        link.deviceForPort = [&](int) { return peer.slavePath(); };
        link.setLineSpeed(LineSpeed::Baud19200);
        QVERIFY2(link.openLink(), qPrintable(link.openProblem()));

        // The leading 03 03 meets no open frame, so the peer stays silent and the link goes on
        // after its bounded wait. Only the ETX ETX that ends the frame brings the ACK that makes
        // the result ok.
        QVERIFY(setDisplayAddress(link, 0, true).ok());
        QCOMPARE(peer.received().toHex(' '),
                 QByteArray::fromHex("03030200120000000303").toHex(' '));
        link.closeLinkIfOpen();
    }

    void replyEndsTheWaitWithoutSleepingThroughIt() {
        PtyPeer peer(
            [](std::uint8_t b) { return b == 0x55 ? QByteArray(1, char(DC4)) : QByteArray(); });
        QtSerialPort port;
        EventHost host;
        Link link(port, host);
        link.deviceForPort = [&](int) { return peer.slavePath(); };
        link.setLineSpeed(LineSpeed::Baud115200);
        QVERIFY2(link.openLink(), qPrintable(link.openProblem()));
        // Twenty exchanges: each wait ends with its reply, long before the
        // 100000 passes of a time-out.
        for (int i = 0; i < 20; ++i) {
            // Reset for each exchange, so that the limit below holds for every single wait and not
            // for their sum.
            host.passes = 0;
            sendByte(link, 0x55);
            QCOMPARE(waitReply(link), DC4);
            QVERIFY2(host.passes < 100000, qPrintable(QString::number(host.passes)));
        }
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
        // A copy, because the wrapper replaces the member it came from and would otherwise call
        // itself. It runs before the count rises, so received > 0 means the bytes are already
        // latched.
        const std::function<void()> latch = port.onReadyRead;
        port.onReadyRead = [&] {
            latch();
            ++received;
        };
        // NAK first, then ACK: a wait that took the last byte instead of the first would return
        // ACK.
        peer.send(QByteArray("\x15\x06", 2));
        QTRY_VERIFY(received > 0); // handled while the event loop runs
        // The wait takes the first latched byte at its first pass.
        host.passes = 0;
        QCOMPARE(waitReply(link), NAK);
        QCOMPARE(host.passes, 1);
    }

    void vanishedPeerEndsTheWait() {
        PtyPeer peer(nullptr);
        QtSerialPort port;
        EventHost host;
        Link link(port, host);
        link.deviceForPort = [&](int) { return peer.slavePath(); };
        link.setLineSpeed(LineSpeed::Baud19200);
        QVERIFY(link.openLink());
        sendByte(link, 1);
        peer.hangUp();
        QElapsedTimer clock;
        clock.start();
        // A time-out returns 0 as well; the closed link and the pass count below tell the two
        // apart.
        QCOMPARE(waitReply(link), 0);
        QVERIFY(!link.isOpen());
        QVERIFY2(host.passes < 100000, "the wait ran to its time-out");
    }

    void portInUseIsNamed() {
        PtyPeer peer(nullptr);
        QtSerialPort first;
        // open() returns a refusal, so an empty result means the port is open.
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
        // Opened through the symbolic link, so the refusal below shows that the lock follows the
        // device and not the spelling of its path.
        QVERIFY(!first.open(link, 19200));
        QtSerialPort second; // the same device by its own name
        verifyInUse(second.open(peer.slavePath(), 19200));
        // Closing must release the lock, or the next open would be refused too. The same object
        // that was refused before now succeeds and becomes the holder for the reverse case.
        first.close();
        QVERIFY(!second.open(peer.slavePath(), 19200));
        QtSerialPort third; // and the other way round
        verifyInUse(third.open(link, 19200));
    }

    void missingDeviceIsNamed() {
        QtSerialPort port;
        EventHost host;
        Link link(port, host);
        // No port number is set here, so the message names the default, COM1, with this path in
        // brackets.
        link.deviceForPort = [](int) { return QStringLiteral("/dev/orvik-no-such-port"); };
        link.setLineSpeed(LineSpeed::Baud19200);
        QVERIFY(!link.openLink());
        QCOMPARE(link.openProblem(),
                 QStringLiteral("COM1 (/dev/orvik-no-such-port): no such device"));
    }
};

// Runs on a QCoreApplication: the event loop that delivers serial data is there, but no display is
// needed.
QTEST_GUILESS_MAIN(TestLinkPty)
#include "tst_link_pty.moc"
