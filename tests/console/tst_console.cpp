// SPDX-License-Identifier: GPL-3.0-or-later
// The console's actions on a scripted port: the messages, the refusals that
// write nothing, and the text of the box as codes.
#include "console/Console.h"
#include "link/Frame.h"
#include "support/FakePort.h"
#include "support/Hex.h"

#include <QTest>

using namespace orvik;
using namespace orvik::test;

namespace {

using Action = std::function<OperationResult(Link&)>;

} // namespace

// Lets a QVariant hold an Action, which the test table needs for its "action" column and QFETCH
// needs to read it back. It stands outside the anonymous namespace because Qt's macro specialises
// a template of its own at global scope.
Q_DECLARE_METATYPE(Action)

class TestConsole : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<Action>(); }

    // Each action with the replies given and the message it ends with; the
    // port is left open either way.
    void actionEndsWithItsMessage_data() {
        QTest::addColumn<Action>("action");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QString>("message");
        // On the wire the 3 is followed by an extra 00, so that it can't be taken for the ETX that
        // ends the frame: 01 for tall, 03 00, then 00 for the background, then 03 03.
        const Action attribute = [](Link& l) { return console::setAttribute(l, true, 3, 0); };
        const Action position = [](Link& l) { return console::setPosition(l, 80, 60); };
        // The line break goes out as two codes, 0d 0a, so this text needs four DC4 answers before
        // the final ACK.
        const Action text = [](Link& l) { return console::sendText(l, u"A\nB"); };
        const Action clear = [](Link& l) { return console::clearDisplay(l); };
        const QString ok;
        QTest::newRow("attribute acknowledged")
            << attribute << QList<int>{ACK} << hex("02001a010300000303") << ok;
        QTest::newRow("attribute answered NAK")
            << attribute << QList<int>{NAK} << hex("02001a010300000303") << NoAckError;
        // The -1 stands for no reply at all, and it ends in the same message as a NAK.
        QTest::newRow("position without an answer")
            << position << QList<int>{-1} << hex("020019503c0303") << NoAckError;
        QTest::newRow("text whole")
            << text << QList<int>{DC4, DC4, DC4, DC4, ACK} << hex("030302001841 0d0a42 0303") << ok;
        // The first DC4 lets 0d follow 41. The ACK that answers 0d is not the DC4 expected there,
        // so 0a, 42 and the closing 03 03 are never written.
        QTest::newRow("text broken off at the line break")
            << text << QList<int>{DC4, ACK} << hex("0303020018410d") << console::NoDc4Message;
        // The fifth DC4 arrives where the ACK is due, so the frame is complete but still fails.
        QTest::newRow("text without its ACK") << text << QList<int>{DC4, DC4, DC4, DC4, DC4}
                                              << hex("030302001841 0d0a42 0303") << NoAckError;
        QTest::newRow("clear without its DC4")
            << clear << QList<int>{ACK} << hex("02001b") << console::NoDc4Message;
        // The first DC4 releases 03 03; the second is the wrong answer to it.
        QTest::newRow("clear without its ACK")
            << clear << QList<int>{DC4, DC4} << hex("02001b0303") << NoAckError;
    }
    void actionEndsWithItsMessage() {
        QFETCH(Action, action);
        QFETCH(QList<int>, answers);
        QFETCH(QByteArray, written);
        QFETCH(QString, message);
        FakeLink f;
        f.port.answers.assign(answers.begin(), answers.end());
        const OperationResult result = action(f.link);
        QCOMPARE(result.message, message);
        QCOMPARE(result.ok(), message.isEmpty());
        // Compared as spaced hex so that a failure prints readable bytes.
        QCOMPARE(f.port.written.toHex(' '), written.toHex(' '));
        QVERIFY(f.link.isOpen());
    }

    // Any other operation holding the link refuses every console action
    // before the port is touched.
    void actionsAreRefusedWhileAnotherOperationRuns() {
        const QList<Action> actions{
            [](Link& l) { return console::setAttribute(l, false, 15, 0); },
            [](Link& l) { return console::setPosition(l, 0, 0); },
            [](Link& l) { return console::showCharacterSet(l); },
            [](Link& l) { return console::sendText(l, u"AB"); },
            [](Link& l) { return console::clearDisplay(l); },
        };
        for (const Action& action : actions) {
            // A new link for each action, so the port's records can only come from that action.
            FakeLink f;
            // Must stay alive while the action runs. Being declared after f, it is also destroyed
            // before it.
            const LinkOperation other(f.link);
            QVERIFY(other.acquired());
            const OperationResult result = action(f.link);
            QCOMPARE(result.status, OperationResult::Refused);
            QVERIFY(!result.hasMessage());
            QVERIFY(f.port.written.isEmpty());
            QVERIFY(f.port.opens.isEmpty());
        }
    }

    // A character without a code stops the text before the port is opened.
    void uncodableTextIsRefusedBeforeAnyByte() {
        FakeLink f;
        const OperationResult result = console::sendText(f.link, u"ab\nc\u0416d");
        QCOMPARE(result.status, OperationResult::Failed);
        // Positions count from 1 and the line break counts as one character: a, b, line break, c,
        // then U+0416 as the fifth.
        QCOMPARE(result.message,
                 QStringLiteral("The character \"\u0416\" (U+0416) at position 5 cannot be sent: "
                                "the module's character set has no code for it."));
        QVERIFY(f.port.opens.isEmpty());
        QVERIFY(f.port.written.isEmpty());
    }

    void textBoxCodes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("codes");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("two lines") << QStringLiteral("AB\nC") << hex("41420d0a43");
        QTest::newRow("empty lines") << QStringLiteral("\n\n") << hex("0d0a0d0a");
        // The existing CR is not doubled: the result is 0d 0a, not 0d 0d 0a.
        QTest::newRow("a CR LF stays one line break")
            << QStringLiteral("A\r\nB") << hex("410d0a42");
        // Each character becomes one byte: e9 equals the code point of U+00E9, while U+20AC is
        // mapped to 80.
        QTest::newRow("blank and accents") << QStringLiteral(" \u00e9\u20ac") << hex("20e980");
    }
    void textBoxCodes() {
        QFETCH(QString, text);
        QFETCH(QByteArray, codes);
        const auto coded = console::textBoxCodes(text);
        // QVERIFY returns on failure, so the dereference below is reached only with a result.
        QVERIFY(coded);
        QCOMPARE(coded->toHex(' '), codes.toHex(' '));
    }
};

QTEST_GUILESS_MAIN(TestConsole)
#include "tst_console.moc"
