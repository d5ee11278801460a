// SPDX-License-Identifier: GPL-3.0-or-later
// The link over a scripted port: opening, the receive latch, the reply wait
// and its pass counts, the frame encoding.
#include "link/Frame.h"
#include "link/Link.h"
#include "link/Operation.h"
#include "support/FakePort.h"
#include "support/ReplyWait.h"

#include <QTest>
#include <limits>

using namespace orvik;
using namespace orvik::test;

class TestLink : public QObject {
    Q_OBJECT
private slots:
    void timeOutCountsPasses_data() {
        QTest::addColumn<bool>("visible");
        QTest::addColumn<int>("passes");
        QTest::newRow("main window visible") << true << 100000;
        QTest::newRow("main window hidden") << false << 991;
    }
    void timeOutCountsPasses() {
        QFETCH(bool, visible);
        QFETCH(int, passes);
        FakeLink f;
        f.host.visible = visible;
        int idles = 0;
        f.link.idle = [&] { ++idles; };
        QVERIFY(f.link.openLink());
        QCOMPARE(waitReply(f.link), 0);
        QCOMPARE(f.host.passes, passes);
        QCOMPARE(idles, passes - 1); // no idle after the last pass
    }

    void waitLengthCanBeSet_data() {
        QTest::addColumn<int>("waitPasses");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<int>("passes");
        QTest::newRow("visible, 250") << 250 << true << 250;
        QTest::newRow("hidden, a hundredth") << 10100 << false << 100;
        QTest::newRow("hidden, shorter than one hidden pass") << 50 << false << 1;
        QTest::newRow("none is one pass") << 0 << true << 1;
    }
    void waitLengthCanBeSet() {
        QFETCH(int, waitPasses);
        QFETCH(bool, visible);
        QFETCH(int, passes);
        FakeLink f;
        f.host.visible = visible;
        f.link.idle = [] {};
        f.link.setWaitPasses(waitPasses);
        QVERIFY(f.link.openLink());
        QCOMPARE(waitReply(f.link), 0);
        QCOMPARE(f.host.passes, passes);
    }

    void passesForALength_data() {
        QTest::addColumn<qint64>("milliseconds");
        QTest::addColumn<int>("passes");
        QTest::newRow("the visible wait") << qint64(4000) << Link::VisiblePasses;
        QTest::newRow("one pass is 40 us") << qint64(1) << 25;
        QTest::newRow("zero is one pass") << qint64(0) << 1;
        QTest::newRow("longer than a counter holds")
            << std::numeric_limits<qint64>::max() / 1000 << std::numeric_limits<int>::max();
    }
    void passesForALength() {
        QFETCH(qint64, milliseconds);
        QFETCH(int, passes);
        QCOMPARE(Link::passesFor(std::chrono::milliseconds(milliseconds)), passes);
    }

    void portNamedByItsPathIsNamedOnce() {
        FakeLink f;
        f.port.openError = QStringLiteral("no such device");
        f.link.portName = QStringLiteral("/dev/ttyX9");
        f.link.deviceForPort = [](int) { return QStringLiteral("/dev/ttyX9"); };
        QVERIFY(!f.link.openLink());
        QCOMPARE(f.link.openProblem(), QStringLiteral("/dev/ttyX9: no such device"));
    }

    void latchedByteIsTakenAtFirstPass() {
        FakeLink f;
        QVERIFY(f.link.openLink());
        f.port.incoming = QByteArray("\x06", 1);
        f.link.onBytesReceived();
        QCOMPARE(waitReply(f.link), ACK);
        QCOMPARE(f.host.passes, 1);
        QCOMPARE(f.takeLatchedReply(), std::nullopt);
    }

    void replyEndsTheWaitAtOnce() {
        FakeLink f;
        QVERIFY(f.link.openLink());
        f.host.onPass = [&](int pass) {
            if (pass == 7)
                f.port.incoming = QByteArray("\x14", 1);
        };
        QCOMPARE(waitReply(f.link), DC4);
        QCOMPARE(f.host.passes, 7);
    }

    void severalBytesGiveTheFirstOfTheLastRead() {
        FakeLink f;
        QVERIFY(f.link.openLink());
        f.port.incoming = "\x01\x02";
        f.port.pass(); // a read latched and not taken
        f.port.incoming = "\x06\x07\x08";
        f.port.pass(); // replaced whole by the next read
        QCOMPARE(waitReply(f.link), ACK);
        QCOMPARE(f.port.discards, 1); // whatever came after is thrown away
        QCOMPARE(waitReply(f.link), 0);
    }

    void emptyNotificationLatchesNothing() {
        FakeLink f;
        QVERIFY(f.link.openLink());
        f.link.onBytesReceived();
        QCOMPARE(f.takeLatchedReply(), std::nullopt);
    }

    // A reply that comes after its wait has timed out is latched between
    // operations; the next opening drops it, so that it is never taken as the
    // answer to what the next operation sends. Without a new opening the next
    // wait takes it at once.
    void lateReplyIsNotTakenAfterReopening_data() {
        QTest::addColumn<bool>("reopen");
        QTest::addColumn<int>("reply");
        QTest::addColumn<int>("passes");
        QTest::newRow("reopened: dropped") << true << 0 << 991;
        QTest::newRow("not reopened: latched") << false << int(NAK) << 1;
    }
    void lateReplyIsNotTakenAfterReopening() {
        QFETCH(bool, reopen);
        QFETCH(int, reply);
        QFETCH(int, passes);
        FakeLink f;
        f.host.visible = false;
        QVERIFY(f.link.openLink());
        QCOMPARE(waitReply(f.link), 0); // timed out
        f.port.incoming = QByteArray("\x15", 1);
        f.port.pass(); // the late reply, handled between operations
        if (reopen) {
            f.link.closeLinkIfOpen();
            QVERIFY(f.link.openLink());
        }
        f.host.passes = 0;
        QCOMPARE(waitReply(f.link), reply);
        QCOMPARE(f.host.passes, passes);
    }

    // An operation that ends with a frame begun and not ended leaves it open
    // at the module, which answers the ETX ETX that closes it. The next
    // leading reset takes that answer and drops it, so the frame after it
    // gets its own reply. Nothing extra is written.
    void answerToResetClosingAnOpenFrameIsDropped_data() {
        QTest::addColumn<bool>("visible");
        QTest::newRow("main window visible") << true;
        QTest::newRow("main window hidden") << false;
    }
    void answerToResetClosingAnOpenFrameIsDropped() {
        QFETCH(bool, visible);
        FakeLink f;
        f.host.visible = visible;
        f.port.answers = {-1, ACK, ACK};
        QVERIFY(f.link.openLink());
        QVERIFY(beginFrame(f.link));
        sendByte(f.link, 0x41);
        QCOMPARE(waitReply(f.link), 0); // no DC4: the frame stays open
        QVERIFY(!f.link.frameLeftOpen());

        QVERIFY(f.link.openLink()); // the next operation
        QVERIFY(f.link.frameLeftOpen());
        f.host.passes = 0;
        sendFrameEnd(f.link); // its leading reset, answered at once
        QCOMPARE(f.host.passes, 1);
        QVERIFY(!f.link.frameLeftOpen());
        QCOMPARE(f.takeLatchedReply(), std::nullopt);
        QVERIFY(beginFrame(f.link));
        sendFrameEnd(f.link); // the frame's own end: no wait
        QCOMPARE(f.host.passes, 1);
        QCOMPARE(waitReply(f.link), ACK);
        QVERIFY(f.port.answers.empty());
        QCOMPARE(f.port.written, QByteArray("\x02\x00\x41\x03\x03\x02\x00\x03\x03", 9));
    }

    // A frame without a leading reset of its own (a console action) after
    // one that was broken off: ETX ETX closes the open frame first and its
    // answer is dropped, so the frame gets its own reply. A frame that
    // follows a whole one is written as it is.
    void frameWithoutResetClosesTheOpenFrameFirst() {
        FakeLink f;
        f.port.answers = {-1, ACK, ACK, ACK};
        QVERIFY(f.link.openLink());
        QVERIFY(beginFrame(f.link));
        sendByte(f.link, 0x41);
        QCOMPARE(waitReply(f.link), 0); // no DC4: the frame stays open

        QVERIFY(f.link.openLink());
        QVERIFY(beginFrame(f.link));
        QVERIFY(!f.link.frameLeftOpen());
        QCOMPARE(f.takeLatchedReply(), std::nullopt);
        sendByte(f.link, 25);
        sendFrameEnd(f.link);
        QCOMPARE(waitReply(f.link), ACK);
        QCOMPARE(f.port.written, QByteArray("\x02\x00\x41\x03\x03\x02\x00\x19\x03\x03", 10));

        QVERIFY(f.link.openLink());
        f.port.written.clear();
        QVERIFY(beginFrame(f.link));
        sendByte(f.link, 25);
        sendFrameEnd(f.link);
        QCOMPARE(waitReply(f.link), ACK);
        QCOMPARE(f.port.written, QByteArray("\x02\x00\x19\x03\x03", 5));
    }

    // A module that had already let the open frame go does not answer the
    // reset: the wait for the answer is bounded and happens once.
    void unansweredResetWaitsBoundedOnce() {
        FakeLink f;
        f.host.visible = false;
        QVERIFY(f.link.openLink());
        QVERIFY(beginFrame(f.link));
        QVERIFY(f.link.openLink());
        f.host.passes = 0;
        sendFrameEnd(f.link);
        QCOMPARE(f.host.passes, Link::ResetAnswerPasses);
        QVERIFY(f.link.openLink());
        f.host.passes = 0;
        sendFrameEnd(f.link);
        QCOMPARE(f.host.passes, 0);
    }

    // A new run cannot know whether the run before it left the module inside
    // a frame, so its first frame is preceded by an ETX ETX (the probe's own
    // leading reset, or one written for a frame without it) whose answer is
    // dropped: a module that was inside a frame answers it, an idle one does
    // not, and costs the run one wait of ResetAnswerPasses. Later frames are
    // written and waited for as usual.
    void newRunClosesAFrameTheRunBeforeLeftOpen_data() {
        QTest::addColumn<bool>("leadingReset");
        QTest::addColumn<int>("resetAnswer"); // -1: the module was idle
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<int>("passes");
        const QByteArray probe = QByteArray::fromHex("03030200120000000303");
        const QByteArray position = QByteArray::fromHex("0303020019010203 03");
        QTest::newRow("probe, module inside a frame") << true << int(ACK) << probe << 1;
        QTest::newRow("probe, module idle") << true << -1 << probe << Link::ResetAnswerPasses;
        QTest::newRow("no reset of its own, module inside a frame")
            << false << int(DC4) << position << 1;
        QTest::newRow("no reset of its own, module idle")
            << false << -1 << position << Link::ResetAnswerPasses;
    }
    void newRunClosesAFrameTheRunBeforeLeftOpen() {
        QFETCH(bool, leadingReset);
        QFETCH(int, resetAnswer);
        QFETCH(QByteArray, written);
        QFETCH(int, passes);
        FakePort port;
        FakeHost host;
        host.port = &port;
        Link link(port, host);
        link.deviceForPort = [](int n) { return QStringLiteral("/dev/fake%1").arg(n); };
        link.idle = [] {};
        link.setEventInterval({});
        link.setLineSpeed(LineSpeed::Baud19200);
        QVERIFY(link.frameLeftOpen());
        port.answers = {resetAnswer, ACK, ACK};
        QVERIFY(link.openLink());
        if (leadingReset) {
            sendFrameEnd(link);
            QCOMPARE(host.passes, passes);
            QVERIFY(beginFrame(link));
            sendByte(link, CmdSetDisplayAddress);
            for (int i = 0; i < 3; ++i)
                sendByte(link, 0);
        } else {
            QVERIFY(beginFrame(link));
            QCOMPARE(host.passes, passes);
            sendByte(link, CmdSetTextPosition);
            sendByte(link, 1);
            sendByte(link, 2);
        }
        QVERIFY(!link.frameLeftOpen());
        sendFrameEnd(link);
        QCOMPARE(waitReply(link), ACK); // the frame's own answer
        QCOMPARE(port.written.toHex(' '), written.toHex(' '));

        // The next operation waits for nothing but its own replies.
        QVERIFY(link.openLink());
        host.passes = 0;
        sendFrameEnd(link);
        QCOMPARE(host.passes, 0);
        QVERIFY(beginFrame(link));
        sendFrameEnd(link);
        QCOMPARE(waitReply(link), ACK);
        QCOMPARE(host.passes, 1);
    }

    // Frames that end, and leading resets with no frame left open, wait for
    // nothing more than before.
    void resetAfterWholeFramesDoesNotWait() {
        FakeLink f;
        f.port.answers = {ACK};
        for (int operation = 0; operation < 2; ++operation) {
            QVERIFY(f.link.openLink());
            f.host.passes = 0;
            sendFrameEnd(f.link);
            QVERIFY(beginFrame(f.link));
            sendFrameEnd(f.link);
            QCOMPARE(f.host.passes, 0);
            QVERIFY(!f.link.frameLeftOpen());
            waitReply(f.link);
        }
    }

    void openLinkUsesCommPortAndBaudRate() {
        FakeLink f;
        f.link.setPortNumber(3);
        f.link.setLineSpeed(LineSpeed::Baud115200);
        QVERIFY(f.link.openLink());
        f.port.incoming = "junk";
        QVERIFY(f.link.openLink()); // reopening closes first and empties the queue
        QCOMPARE(f.port.opens, QList<QString>({"/dev/fake3@115200", "/dev/fake3@115200"}));
        QVERIFY(f.port.incoming.isEmpty());
        QVERIFY(f.link.isOpen());
        f.link.closeLinkIfOpen();
        QVERIFY(!f.link.isOpen());
        f.link.closeLinkIfOpen(); // closing a closed port does nothing
    }

    void openFailureNamesPortDeviceAndReason() {
        FakeLink f;
        f.link.setPortNumber(2);
        f.port.openError = QStringLiteral("permission denied, join the dialout group");
        QVERIFY(!f.link.openLink());
        QVERIFY(!f.link.isOpen());
        QCOMPARE(f.link.openProblem(),
                 QStringLiteral("COM2 (/dev/fake2): permission denied, join the dialout group"));

        f.link.deviceForPort = [](int) { return QString(); };
        QVERIFY(!f.link.openLink());
        QCOMPARE(
            f.link.openProblem(),
            QStringLiteral("COM2: no serial device stands for it (set ORVIK_COM2 to its path)"));
        QVERIFY(f.port.written.isEmpty());
    }

    void vanishedDeviceEndsTheWait() {
        FakeLink f;
        QVERIFY(f.link.openLink());
        f.host.onPass = [&](int pass) {
            if (pass == 3)
                f.port.onVanished();
        };
        QCOMPARE(waitReply(f.link), 0);
        QCOMPARE(f.host.passes, 3);
        QVERIFY(!f.link.isOpen());
        f.host.onPass = nullptr;
        QVERIFY(f.link.openLink()); // the next opening tries again
        f.port.incoming = QByteArray("\x06", 1);
        QCOMPARE(waitReply(f.link), ACK);
    }

    void oneOperationAtATime() {
        FakeLink f;
        {
            LinkOperation first(f.link);
            QVERIFY(first.acquired());
            LinkOperation second(f.link);
            QVERIFY(!second.acquired());
            QVERIFY(f.link.busy());
        }
        QVERIFY(!f.link.busy());
        LinkOperation again(f.link);
        QVERIFY(again.acquired());
    }

    // The end of the operation that held the link says that it is free,
    // once and with the link free; a refused operation's end says nothing.
    void linkSaysWhenItIsFree() {
        FakeLink f;
        int freed = 0;
        bool busyWhenFreed = false;
        QObject::connect(&f.link, &Link::freed, [&] {
            ++freed;
            busyWhenFreed |= f.link.busy();
        });
        {
            LinkOperation first(f.link);
            {
                LinkOperation refused(f.link);
                QVERIFY(!refused.acquired());
            }
            QCOMPARE(freed, 0);
            QVERIFY(f.link.busy());
        }
        QCOMPARE(freed, 1);
        QVERIFY(!busyWhenFreed);
        { DeviceOperation operation(f.link); }
        QCOMPARE(freed, 2);
    }

    void abandonedOperationStopsAtOnce() {
        FakeLink f;
        f.link.abandonOperation(); // with no operation running: nothing happens
        QVERIFY(!f.link.abandoned());
        {
            DeviceOperation operation(f.link);
            QVERIFY(!operation.open());
            f.port.answers = {DC4, DC4}; // the third byte goes unanswered
            int abandonedAtPass = 0;
            f.host.onPass = [&](int pass) {
                if (f.port.written.size() == 6 && !abandonedAtPass) {
                    abandonedAtPass = pass;
                    f.link.abandonOperation(); // its window is closed during the wait
                }
            };
            const QByteArray data("\x41\x42\x43\x44", 4);
            const FrameResult r =
                writeData(f.link, std::span(reinterpret_cast<const std::uint8_t*>(data.data()), 4));
            QCOMPARE(r.status, FrameResult::Abandoned);
            QCOMPARE(f.host.passes, abandonedAtPass); // no pass after it
            QVERIFY(!f.link.isOpen());
            QCOMPARE(f.port.written, QByteArray("\x02\x00\x11\x41\x42\x43", 6));
            // Nothing more is written, opened or waited for until the operation ends.
            sendFrameEnd(f.link);
            QVERIFY(!f.link.openLink());
            QCOMPARE(waitReply(f.link), 0);
            QCOMPARE(operation.failed(r, QStringLiteral("no")).status, OperationResult::Abandoned);
            QCOMPARE(f.port.written.size(), 6);
            QCOMPARE(f.port.opens.size(), 1);
        }
        QVERIFY(!f.link.abandoned());
        f.host.onPass = nullptr;
        QVERIFY(f.link.openLink()); // the next operation uses the link as usual
        sendFrameEnd(f.link);
        QCOMPARE(f.port.written.size(), 8);
    }

    void deviceOperationHoldsOpensAndCloses() {
        FakeLink f;
        {
            DeviceOperation first(f.link);
            QVERIFY(!first.open());
            QVERIFY(f.link.isOpen());
            DeviceOperation second(f.link); // started inside a wait of the first
            const auto refused = second.open();
            QVERIFY(refused);
            QCOMPARE(refused->status, OperationResult::Refused);
            QVERIFY(!refused->hasMessage());
        }
        QVERIFY(!f.link.isOpen()); // closed at its end
        {
            DeviceOperation console(f.link, DeviceOperation::PortAtEnd::LeaveOpen);
            QVERIFY(!console.open());
        }
        QVERIFY(f.link.isOpen());
        QVERIFY(!f.link.busy());

        f.port.openError = QStringLiteral("in use by another program");
        DeviceOperation failing(f.link);
        const auto notOpened = failing.open();
        QVERIFY(notOpened);
        QCOMPARE(notOpened->status, OperationResult::Failed);
        QCOMPARE(notOpened->message,
                 QStringLiteral("Cannot open COM1 (/dev/fake1): in use by another program."));
        f.port.openError.clear();
        f.host.address = QStringLiteral("300");
        const auto noAddress = failing.open();
        QVERIFY(noAddress);
        QVERIFY(noAddress->message.contains(QStringLiteral("255")));
        QVERIFY(f.port.written.isEmpty());
    }

    void sendByteEscapesOnlyThree_data() {
        QTest::addColumn<int>("byte");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("3") << 3 << QByteArray("\x03\x00", 2);
        QTest::newRow("0") << 0 << QByteArray(1, '\0');
        QTest::newRow("2") << 2 << QByteArray("\x02");
        QTest::newRow("255") << 255 << QByteArray("\xff");
    }
    void sendByteEscapesOnlyThree() {
        QFETCH(int, byte);
        QFETCH(QByteArray, wire);
        FakeLink f;
        QVERIFY(f.link.openLink());
        sendByte(f.link, std::uint8_t(byte));
        QCOMPARE(f.port.written, wire);
    }

    void beginFrameWritesTheAddressUnescaped_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("initial") << "0" << QByteArray("\x02\x00", 2);
        QTest::newRow("3 is not escaped") << "3" << QByteArray("\x02\x03");
        QTest::newRow("scroll bar form") << " 7" << QByteArray("\x02\x07");
        QTest::newRow("empty") << "" << QByteArray("\x02\x00", 2);
        QTest::newRow("letters") << "12abc" << QByteArray("\x02\x0c");
        QTest::newRow("half to even") << "2.5" << QByteArray("\x02\x02");
        QTest::newRow("hex") << "&H1F" << QByteArray("\x02\x1f");
        QTest::newRow("out of range") << "256" << QByteArray();
    }
    void beginFrameWritesTheAddressUnescaped() {
        QFETCH(QString, field);
        QFETCH(QByteArray, wire);
        FakeLink f;
        QVERIFY(f.link.openLink());
        f.host.address = field;
        QCOMPARE(beginFrame(f.link), !wire.isEmpty());
        QCOMPARE(f.port.written, wire);
        QCOMPARE(f.port.rts, !wire.isEmpty());
    }

    void frameExample() {
        // Command 19 with the parameters 0, 3, 0 to address 0.
        FakeLink f;
        QVERIFY(f.link.openLink());
        QVERIFY(beginFrame(f.link));
        for (std::uint8_t b : {19, 0, 3, 0})
            sendByte(f.link, b);
        sendFrameEnd(f.link);
        QCOMPARE(f.port.written, QByteArray("\x02\x00\x13\x00\x03\x00\x00\x03\x03", 9));
    }
};

QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
