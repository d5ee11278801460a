// The link over a scripted port: opening, the receive latch, the reply wait
// and its pass counts, the frame encoding.
#include "link/Frame.h"
#include "link/Link.h"
#include "support/FakePort.h"

#include <QTest>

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
        QCOMPARE(f.link.waitReply(), 0);
        QCOMPARE(f.host.passes, passes);
        QCOMPARE(idles, passes - 1); // no idle after the last pass
    }

    void latchedByteIsTakenAtFirstPass() {
        FakeLink f;
        f.link.rxData = QByteArray("\x06", 1);
        f.link.rxFlag = true;
        QCOMPARE(f.link.waitReply(), ACK);
        QCOMPARE(f.host.passes, 1);
        QVERIFY(!f.link.rxFlag);
    }

    void replyEndsTheWaitAtOnce() {
        FakeLink f;
        QVERIFY(f.link.openLink());
        f.host.onPass = [&](int pass) {
            if (pass == 7)
                f.port.incoming = QByteArray("\x14", 1);
        };
        QCOMPARE(f.link.waitReply(), DC4);
        QCOMPARE(f.host.passes, 7);
    }

    void severalBytesGiveTheFirstOfTheLastRead() {
        FakeLink f;
        QVERIFY(f.link.openLink());
        f.port.incoming = "\x01\x02";
        f.port.pass(); // a read latched and not taken
        f.port.incoming = "\x06\x07\x08";
        f.port.pass(); // replaced whole by the next read
        QCOMPARE(f.link.waitReply(), ACK);
        QCOMPARE(f.port.discards, 1); // whatever came after is thrown away
        QCOMPARE(f.link.waitReply(), 0);
    }

    void emptyNotificationLatchesNothing() {
        FakeLink f;
        QVERIFY(f.link.openLink());
        f.link.onComm();
        QVERIFY(!f.link.rxFlag);
        QVERIFY(f.link.rxData.isEmpty());
    }

    void lateReplySurvivesReopening() {
        FakeLink f;
        f.host.visible = false;
        QVERIFY(f.link.openLink());
        QCOMPARE(f.link.waitReply(), 0); // timed out
        f.port.incoming = QByteArray("\x15", 1);
        f.port.pass(); // the late reply, handled between operations
        QVERIFY(f.link.rxFlag);
        f.link.closeLinkIfOpen();
        QVERIFY(f.link.openLink());
        f.host.passes = 0;
        QCOMPARE(f.link.waitReply(), NAK);
        QCOMPARE(f.host.passes, 1);
    }

    void openLinkUsesCommPortAndBaudRate() {
        FakeLink f;
        f.link.commPort = 3;
        f.link.baudRate = QStringLiteral("115200");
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
        f.link.commPort = 2;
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
        QCOMPARE(f.link.waitReply(), 0);
        QCOMPARE(f.host.passes, 3);
        QVERIFY(!f.link.isOpen());
        f.host.onPass = nullptr;
        QVERIFY(f.link.openLink()); // the next opening tries again
        f.port.incoming = QByteArray("\x06", 1);
        QCOMPARE(f.link.waitReply(), ACK);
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
