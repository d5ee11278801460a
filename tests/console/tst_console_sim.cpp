// SPDX-License-Identifier: GPL-3.0-or-later
// The console's actions end to end: the utility's link through the real
// serial port, over a pseudo-terminal, to the module emulator. The bytes are
// checked in the emulator's trace, and the text on its panel.
#include "PanelCheck.h"
#include "console/Console.h"
#include "link/Frame.h"
#include "support/SimLink.h"

#include <QImage>
#include <QTest>

using namespace orvik;
using namespace orvik::test;

namespace {

using Action = std::function<OperationResult(Link&)>;

QString type(const QJsonObject& e) {
    return e.value(QLatin1String("t")).toString();
}

// What the emulator received and sent, in order: "<02" a byte received,
// ">14" a reply sent.
QStringList exchange(const QList<QJsonObject>& trace) {
    QStringList bytes;
    for (const QJsonObject& e : trace) {
        const QString t = type(e);
        const QString b =
            QStringLiteral("%1").arg(e.value(QLatin1String("b")).toInt(), 2, 16, QLatin1Char('0'));
        if (t == QLatin1String("rx"))
            bytes << QLatin1Char('<') + b;
        else if (t == QLatin1String("tx"))
            bytes << QLatin1Char('>') + b;
    }
    return bytes;
}

QStringList received(const QByteArray& bytes, const QList<int>& repliesAfter = {},
                     std::uint8_t reply = DC4) {
    QStringList out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        out << QStringLiteral("<%1").arg(quint8(bytes[i]), 2, 16, QLatin1Char('0'));
        if (repliesAfter.contains(int(i)))
            out << QStringLiteral(">%1").arg(reply, 2, 16, QLatin1Char('0'));
    }
    return out;
}

// `count` positions from `first` on.
QList<int> positions(int first, int count) {
    QList<int> list;
    for (int i = 0; i < count; ++i)
        list << first + i;
    return list;
}

QStringList replied(std::uint8_t reply) {
    return {QStringLiteral(">%1").arg(reply, 2, 16, QLatin1Char('0'))};
}

// The frame of write text with the codes, each answered DC4, and its end
// answered ACK.
QStringList textFrame(const QByteArray& codes) {
    const QByteArray head = QByteArray::fromHex("0303020018");
    return received(head + codes + QByteArray::fromHex("0303"),
                    positions(int(head.size()), int(codes.size()))) +
           replied(ACK);
}

// The emulator's trace once it has received all that the link wrote and
// sees the port as the link left it.
QList<QJsonObject> settledTrace(const SimProcess& sim, const SimLink& s) {
    sim.waitForSettled(s.port.written(), s.link.isOpen());
    return sim.trace();
}

} // namespace

Q_DECLARE_METATYPE(Action)

class TestConsoleSim : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<Action>(); }

    // Each action's frame byte for byte, with the replies where they come.
    void frameOnTheWire_data() {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QStringList>("wire");
        QTest::addColumn<QString>("message");
        const QString ok;
        const QStringList none;

        QTest::newRow("attribute 8x16, 3, 0: the 3 escaped, no leading reset of its own")
            << none << Action([](Link& l) { return console::setAttribute(l, true, 3, 0); })
            << received(QByteArray::fromHex("02001a010300000303")) + replied(ACK) << ok;
        QTest::newRow("attribute 8x8, 15, 12")
            << none << Action([](Link& l) { return console::setAttribute(l, false, 15, 12); })
            << received(QByteArray::fromHex("02001a000f0c0303")) + replied(ACK) << ok;
        QTest::newRow("position: X 80 before Y 60")
            << none << Action([](Link& l) { return console::setPosition(l, 80, 60); })
            << received(QByteArray::fromHex("020019503c0303")) + replied(ACK) << ok;
        QTest::newRow("position 3, 3: both escaped")
            << none << Action([](Link& l) { return console::setPosition(l, 3, 3); })
            << received(QByteArray::fromHex("02001903000300 0303")) + replied(ACK) << ok;

        QByteArray set;
        for (int c = 30; c <= 255; ++c)
            set.append(char(c));
        QTest::newRow("character set: 226 codes, ETX ETX after the last DC4")
            << none << Action([](Link& l) { return console::showCharacterSet(l); })
            << textFrame(set) << ok;
        QTest::newRow("text over two lines")
            << none << Action([](Link& l) { return console::sendText(l, u"AB\nC"); })
            << textFrame("AB\r\nC") << ok;
        QTest::newRow("empty text: the command byte, then ETX ETX")
            << none << Action([](Link& l) { return console::sendText(l, u""); }) << textFrame({})
            << ok;
        QTest::newRow("clear: ETX ETX only after the DC4")
            << none << Action([](Link& l) { return console::clearDisplay(l); })
            << received(QByteArray::fromHex("02001b"), {2}) +
                   received(QByteArray::fromHex("0303")) + replied(ACK)
            << ok;

        QTest::newRow("character set without the 40th DC4: no further code, no ETX ETX")
            << QStringList{"--fault", "drop:40"}
            << Action([](Link& l) { return console::showCharacterSet(l); })
            << received(QByteArray::fromHex("0303020018") + set.left(40), positions(5, 39))
            << console::NoDc4Message;
        QTest::newRow("text without its ACK")
            << QStringList{"--fault", "drop:3"}
            << Action([](Link& l) { return console::sendText(l, u"AB"); })
            << received(QByteArray::fromHex("030302001841420303"), {5, 6}) << NoAckError;
        QTest::newRow("text answered wrongly at its first code")
            << QStringList{"--fault", "wrong:1:6"}
            << Action([](Link& l) { return console::sendText(l, u"AB"); })
            << received(QByteArray::fromHex("030302001841")) + replied(ACK)
            << console::NoDc4Message;
        QTest::newRow("clear without its DC4: no ETX ETX")
            << QStringList{"--fault", "drop:1"}
            << Action([](Link& l) { return console::clearDisplay(l); })
            << received(QByteArray::fromHex("02001b")) << console::NoDc4Message;
        QTest::newRow("clear without its ACK")
            << QStringList{"--fault", "drop:2"}
            << Action([](Link& l) { return console::clearDisplay(l); })
            << received(QByteArray::fromHex("02001b"), {2}) + received(QByteArray::fromHex("0303"))
            << NoAckError;
        QTest::newRow("attribute answered NAK")
            << QStringList{"--fault", "nak:26"}
            << Action([](Link& l) { return console::setAttribute(l, false, 1, 2); })
            << received(QByteArray::fromHex("02001a0001020303")) + replied(NAK) << NoAckError;
        QTest::newRow("position without its ACK")
            << QStringList{"--fault", "drop:1"}
            << Action([](Link& l) { return console::setPosition(l, 0, 0); })
            << received(QByteArray::fromHex("02001900000303")) << NoAckError;
    }
    void frameOnTheWire() {
        QFETCH(QStringList, faults);
        QFETCH(Action, action);
        QFETCH(QStringList, wire);
        QFETCH(QString, message);
        SimProcess sim;
        QVERIFY2(sim.start(faults), qPrintable(sim.errors()));
        SimLink s(sim);
        // The first frame of a run closes a frame an earlier run may have
        // left open: an action without a leading reset of its own is
        // preceded by an ETX ETX, which an idle module does not answer.
        if (wire.value(0) != QLatin1String("<03"))
            wire = received(QByteArray::fromHex("0303")) + wire;

        const OperationResult result = action(s.link);
        QCOMPARE(result.message, message);
        QCOMPARE(result.ok(), message.isEmpty());
        // No console action closes the port, whatever its outcome.
        QVERIFY(s.link.isOpen());
        const QList<QJsonObject> trace = settledTrace(sim, s);
        QVERIFY(simPortOpen(trace));
        QCOMPARE(exchange(trace), wire);
    }

    // The actions one after another on the same opening of the emulator's
    // line: each reopens the port and leaves it open.
    void actionsFollowOneAnother() {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errors()));
        SimLink s(sim);
        QVERIFY(console::clearDisplay(s.link).ok());
        QVERIFY(console::setAttribute(s.link, false, 14, 1).ok());
        QVERIFY(console::setPosition(s.link, 2, 1).ok());
        QVERIFY(console::sendText(s.link, u"ok").ok());
        QVERIFY(s.link.isOpen());
        QVERIFY(simPortOpen(settledTrace(sim, s)));
    }

    // Typed text appears on the panel at the set position, in the set size
    // and colours: every pixel of each cell is the glyph's, in foreground or
    // background.
    void panelShowsTheText_data() {
        QTest::addColumn<bool>("tall");
        QTest::addColumn<int>("foreground");
        QTest::addColumn<int>("background");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("row");
        QTest::newRow("8x16 yellow on blue at 5, 3") << true << 14 << 1 << 5 << 3;
        QTest::newRow("8x8 white on red at 0, 0") << false << 15 << 4 << 0 << 0;
    }
    void panelShowsTheText() {
        QFETCH(bool, tall);
        QFETCH(int, foreground);
        QFETCH(int, background);
        QFETCH(int, column);
        QFETCH(int, row);
        SimProcess sim;
        const QString snapshot = sim.filePath(QStringLiteral("panel.png"));
        QVERIFY2(sim.start({"--snapshot", snapshot}), qPrintable(sim.errors()));
        SimLink s(sim);

        QVERIFY(
            console::setAttribute(s.link, tall, std::uint8_t(foreground), std::uint8_t(background))
                .ok());
        QVERIFY(console::setPosition(s.link, std::uint8_t(column), std::uint8_t(row)).ok());
        QVERIFY(console::sendText(s.link, u"Hi!\nG\u00e9").ok());

        const int next = row + (tall ? 2 : 1); // a line break goes one text line down
        const QImage panel(snapshot);
        const QString mismatch = panelMismatch(panel, tall, foreground, background,
                                               {{'H', column, row},
                                                {'i', column + 1, row},
                                                {'!', column + 2, row},
                                                {'G', 0, next},
                                                {0xe9, 1, next}});
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        // Nothing before the position was drawn.
        if (column > 0)
            QCOMPARE(panel.pixel(column * 8 - 1, row * 8), QColor(Qt::black).rgb());
    }
};

QTEST_MAIN(TestConsoleSim)
#include "tst_console_sim.moc"
