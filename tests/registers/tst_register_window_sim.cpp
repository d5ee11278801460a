// SPDX-License-Identifier: GPL-3.0-or-later
// The register window's transfers end to end: the application's link over a
// pseudo-terminal to the module emulator, every byte on the wire compared.
#include "RegisterRig.h"

#include "console/gui/ConsoleWindow.h"
#include "link/Link.h"
#include "registers/RegisterTexts.h"
#include "ui/gui/BusyMark.h"
#include "ui/gui/Controls.h"

#include <QTest>

using namespace orvik;
using namespace orvik::test;

namespace {

QString shown(const sim::RegisterFile& r, int index) {
    const int v = r[std::size_t(index)];
    return hexText(isColourRegister(index) ? (v & 0xF0) : v);
}

QLineEdit* box(QWidget* w, int index) {
    if (index < 24)
        return control<QLineEdit>(w, qPrintable(QStringLiteral("Text1(%1)").arg(index)));
    if (index < 72)
        return control<QLineEdit>(w, qPrintable(QStringLiteral("Text2(%1)").arg(index - 24)));
    return control<QLineEdit>(w, qPrintable(QStringLiteral("Text3(%1)").arg(index - 72)));
}

QScrollBar* bar(QWidget* w, int k) {
    return control<QScrollBar>(w, qPrintable(QStringLiteral("HScroll1(%1)").arg(k)));
}

ui::Swatch* swatch(QWidget* w, int c) {
    return control<ui::Swatch>(w, qPrintable(QStringLiteral("Shape1(%1)").arg(c)));
}

QPushButton* button(QWidget* w, const char* name) {
    return control<QPushButton>(w, name);
}

// The texts the boxes keep where a read did not reach them.
QString designedText(int index) {
    return index >= 72 ? QStringLiteral("Text3") : QStringLiteral("Text1");
}

// Runs `action` at the next processing of events. A click's operation
// processes none before it waits for its first reply, and it processes them
// on the first pass of every wait, whether the reply is in yet or not: the
// action runs there, during the first wait, however fast the module answers.
void inFirstReplyWait(std::function<void()> action) {
    QMetaObject::invokeMethod(qApp, std::move(action), Qt::QueuedConnection);
}

} // namespace

class TestRegisterWindowSim : public QObject {
    Q_OBJECT
private slots:
    void loadReadsAllRegistersBeforeShowing() {
        RegisterRig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errors()));
        bool visibleWhileReading = false;
        auto original = rig.g->session.link().idle;
        rig.g->session.link().idle = [&, original] {
            visibleWhileReading |= rig.g->session.registerWindow.loaded() &&
                                   rig.g->session.registerWindow.loaded()->isVisible();
            original();
        };
        RegisterWindow* w = rig.openWindow();
        QVERIFY(w->isVisible());
        QVERIFY(!visibleWhileReading);
        QCOMPARE(w->objectName(), QStringLiteral("Form4"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Display controller register values"));
        QVERIFY(rig.g->messages.isEmpty());

        for (int i = 0; i < RegisterCount; ++i)
            QCOMPARE(box(w, i)->text(), shown(rig.registers, i));
        // The colour mask: 3C shows 30 with its bar at 48, FF shows F0 at 240.
        QCOMPARE(box(w, 27)->text(), QStringLiteral("30"));
        QCOMPARE(bar(w, 3)->value(), 48);
        QCOMPARE(box(w, 29)->text(), QStringLiteral("F0"));
        QCOMPARE(bar(w, 5)->value(), 240);
        for (int c = 0; c < ColourCount; ++c) {
            const auto rgb = [&](int j) {
                return rig.registers[std::size_t(24 + 3 * c + j)] & 0xF0;
            };
            QCOMPARE(swatch(w, c)->fillColour(), QColor(rgb(0), rgb(1), rgb(2)));
            for (int j = 0; j < 3; ++j)
                QCOMPARE(bar(w, 3 * c + j)->value(), rgb(j));
        }
        QCOMPARE(w->colourText(3), QStringLiteral("30"));
        QCOMPARE(rig.g->session.lookUpTableColour(1), QColor(0x30, 0, 0xF0));

        // Three frames, each on its own opening with its leading reset;
        // index 3 goes as 3, 0.
        QVERIFY(rig.settled(readFrames().size()));
        QCOMPARE(rig.received(), readFrames());
        QVERIFY(readFrames().startsWith(QByteArray::fromHex("0303020015000102030004")));
        QCOMPARE(rig.openings, 3);
        QVERIFY(!rig.g->session.link().isOpen());

        // A later "Modify Registers" shows the same window without reading.
        QCOMPARE(rig.openWindow(), w);
        QTest::qWait(50);
        QCOMPARE(rig.received(), readFrames());
    }

    void lookUpTableColourLoadsTheWindowHidden() {
        RegisterRig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errors()));
        QVERIFY(!rig.g->session.registerWindow.loaded());
        QCOMPARE(rig.g->session.lookUpTableColour(9), QColor(0x50, 0x50, 0xF0));
        QVERIFY(rig.g->session.registerWindow.loaded());
        QVERIFY(!rig.g->session.registerWindow.load()->isVisible());
        QVERIFY(rig.settled(readFrames().size()));
        QCOMPARE(rig.received(), readFrames());
        // Once loaded, the boxes are read as they stand.
        rig.g->session.registerWindow.load()->colourBoxes[27]->setText(QStringLiteral("G5"));
        QCOMPARE(rig.g->session.lookUpTableColour(9), QColor(0, 0x50, 0xF0));
        QCOMPARE(rig.received(), readFrames());
    }

    // Loaded while another operation holds the link (a download, the
    // console's character set), the window cannot read at once: its boxes
    // are empty until the link is free, and then it reads, whether it was
    // loaded hidden by the console's colour bar or shown by "Modify
    // Registers". The console's swatch follows the read. A "Read from ORVIK"
    // click meanwhile is refused, and the waiting read is kept.
    void firstReadWaitsForTheLink_data() {
        QTest::addColumn<bool>("fromConsole");
        QTest::addColumn<bool>("clickRead");
        QTest::newRow("console colour bar") << true << false;
        QTest::newRow("Modify Registers") << false << false;
        QTest::newRow("Modify Registers, a refused Read") << false << true;
    }
    void firstReadWaitsForTheLink() {
        QFETCH(bool, fromConsole);
        QFETCH(bool, clickRead);
        RegisterRig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errors()));
        ConsoleWindow* console = nullptr;
        qsizetype before = 0;
        if (fromConsole) {
            // Its load sends the writing position 0/0 and keeps the port open.
            console = rig.g->session.consoleWindow.load();
            const QByteArray position = QByteArray::fromHex("030302001900000303");
            QTRY_COMPARE(rig.received(), position);
            before = position.size();
        }
        auto hold = std::make_unique<LinkOperation>(rig.g->session.link());
        QVERIFY(hold->acquired());
        RegisterWindow* w = nullptr;
        if (fromConsole) {
            ui::setRisingValue(console->foregroundBar, 1);
            QVERIFY(rig.g->session.registerWindow.loaded());
            w = rig.g->session.registerWindow.load();
            QVERIFY(!w->isVisible());
            QCOMPARE(console->foregroundSwatch->fillColour(), QColor(Qt::black));
        } else {
            w = rig.openWindow();
            QVERIFY(w->isVisible());
        }
        QVERIFY(w->firstReadPending());
        if (clickRead) {
            QTest::mouseClick(button(w, "Command1"), Qt::LeftButton);
            QVERIFY(w->firstReadPending());
            QVERIFY(!ui::BusyMark::isBusy(button(w, "Command1")));
        }
        for (int i = 0; i < RegisterCount; ++i)
            QCOMPARE(box(w, i)->text(), QString());
        QTest::qWait(150);
        QCOMPARE(rig.received().size(), before);

        // The read runs from the window's events: they are processed until
        // it has ended.
        hold.reset();
        QTRY_VERIFY(!w->firstReadPending() && !rig.g->session.link().busy());
        QVERIFY(rig.settled(before + readFrames().size()));
        QCOMPARE(rig.received().mid(before), readFrames());
        QVERIFY(rig.g->messages.isEmpty());
        for (int i = 0; i < RegisterCount; ++i)
            QCOMPARE(box(w, i)->text(), shown(rig.registers, i));
        QCOMPARE(swatch(w, 1)->fillColour(), QColor(0x30, 0, 0xF0));
        if (fromConsole)
            QCOMPARE(console->foregroundSwatch->fillColour(), QColor(0x30, 0, 0xF0));
    }

    // What the user puts in the boxes while the read waits is kept: typed
    // there, or loaded from a register file.
    void valuesGivenWhileTheReadWaitsAreKept_data() {
        QTest::addColumn<bool>("typed");
        QTest::newRow("typed") << true;
        QTest::newRow("loaded from a file") << false;
    }
    void valuesGivenWhileTheReadWaitsAreKept() {
        QFETCH(bool, typed);
        RegisterRig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errors()));
        auto hold = std::make_unique<LinkOperation>(rig.g->session.link());
        RegisterWindow* w = rig.openWindow();
        if (typed) {
            QTest::keyClicks(box(w, 3), QStringLiteral("7"));
        } else {
            RegisterTexts texts;
            texts.fill(QStringLiteral("07"));
            rig.g->session.setRegisterTexts(texts);
        }
        QVERIFY(!w->firstReadPending());
        hold.reset();
        QTest::qWait(150);
        QCOMPARE(rig.received(), QByteArray());
        QCOMPARE(box(w, 3)->text(), typed ? QStringLiteral("7") : QStringLiteral("07"));
    }

    void writeSendsTheBoxesAsTheyStand() {
        RegisterRig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errors()));
        RegisterWindow* w = rig.openWindow();
        sim::RegisterFile expected = rig.registers;
        for (int i = 24; i < 72; ++i)
            expected[std::size_t(i)] &= 0xF0; // as read
        // A value 3 goes as 3, 0; a typed colour value goes unmasked; either
        // letter case and blanks around are read.
        box(w, 0)->setText(QStringLiteral("3"));
        expected[0] = 3;
        box(w, 24)->setText(QStringLiteral("A"));
        expected[24] = 10;
        box(w, 71)->setText(QStringLiteral(" ff "));
        expected[71] = 255;
        box(w, 80)->setText(QStringLiteral("0"));
        expected[80] = 0;

        bool busyWhileWriting = false;
        inFirstReplyWait([&] { busyWhileWriting = ui::BusyMark::isBusy(button(w, "Command2")); });
        QTest::mouseClick(button(w, "Command2"), Qt::LeftButton);
        QVERIFY2(rig.g->messages.isEmpty(), qPrintable(rig.g->messages.join('\n')));
        QVERIFY(busyWhileWriting);
        QVERIFY(!ui::BusyMark::isBusy(button(w, "Command2")));
        const QByteArray wire = readFrames() + writeFrames(expected);
        QVERIFY(rig.settled(wire.size()));
        QCOMPARE(rig.received(), wire);
        QCOMPARE(rig.openings, 6);
        QCOMPARE(rig.dumpedRegisters(), QByteArray::fromStdString(sim::registersToHex(expected)));
    }

    void initialiseSendsItsFrame() {
        RegisterRig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errors()));
        RegisterWindow* w = rig.openWindow();
        QTest::mouseClick(button(w, "Command3"), Qt::LeftButton);
        QVERIFY2(rig.g->messages.isEmpty(), qPrintable(rig.g->messages.join('\n')));
        const QByteArray wire =
            readFrames() + QByteArray::fromHex("0303020017") + QByteArray::fromHex("0303");
        QVERIFY(rig.settled(wire.size()));
        QCOMPARE(rig.received(), wire);
        QVERIFY(!ui::BusyMark::isBusy(button(w, "Command3")));
    }

    void failures_data() {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QString>("button"); // empty: the load's read
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("wire"); // after the load's read for a button
        QTest::addColumn<int>("groupsRead");  // by the load

        const sim::RegisterFile r = RegisterRig::startRegisters();
        sim::RegisterFile read = r;
        for (int i = 24; i < 72; ++i)
            read[std::size_t(i)] &= 0xF0;
        const QByteArray frames = readFrames();
        const qsizetype first = resetFrame(21, QByteArray(24, 0)).size() + 1; // index 3 escaped
        const qsizetype second = first + resetFrame(21, QByteArray(48, 1)).size();
        // Replies are counted over the whole run: the load's read takes 84
        // (24 values and an ACK, 48 and an ACK, 9 and an ACK).
        QTest::newRow("read: first frame not acknowledged")
            << QStringList{"--fault", "wrong:25:21"} << ""
            << "Communication error !" << frames.left(first) << 1;
        QTest::newRow("read: second frame not acknowledged")
            << QStringList{"--fault", "wrong:74:21"} << ""
            << "Communication error !" << frames.left(second) << 2;
        QTest::newRow("read: third frame not acknowledged")
            << QStringList{"--fault", "wrong:84:0"} << ""
            << "Communication error !" << frames << 3;
        QTest::newRow("write: no DC4 after the fifth value")
            << QStringList{"--fault", "wrong:89:6"} << "Command2"
            << "Communication error no Dc4 !" << writeFrame(DisplaySetupGroup, read, false, 5) << 3;
        QTest::newRow("write: second frame not acknowledged")
            << QStringList{"--fault", "wrong:158:20"} << "Command2"
            << "Communication error !"
            << writeFrame(DisplaySetupGroup, read) + writeFrame(ColourTableGroup, read) << 3;
        QTest::newRow("write: answered NAK")
            << QStringList{"--fault", "nak:22"} << "Command2"
            << "Communication error !" << writeFrame(DisplaySetupGroup, read) << 3;
        QTest::newRow("initialise: no DC4")
            << QStringList{"--fault", "wrong:85:6"} << "Command3"
            << "Communication error no Dc4 !" << QByteArray::fromHex("0303020017") << 3;
        QTest::newRow("initialise: answered NAK")
            << QStringList{"--fault", "nak:23"} << "Command3"
            << "Communication error !" << QByteArray::fromHex("03030200170303") << 3;
        QTest::newRow("read again: first frame not acknowledged")
            << QStringList{"--fault", "wrong:109:21"} << "Command1"
            << "Communication error !" << frames.left(first) << 3;
    }
    void failures() {
        QFETCH(QStringList, faults);
        QFETCH(QString, button);
        QFETCH(QString, message);
        QFETCH(QByteArray, wire);
        QFETCH(int, groupsRead);
        RegisterRig rig;
        QVERIFY2(rig.start(faults), qPrintable(rig.sim.errors()));
        bool busyAtMessage = button.isEmpty();
        RegisterWindow* w = nullptr;
        ui::setMessageHandler([&](const QString& text, bool) {
            rig.g->messages << text;
            if (w)
                busyAtMessage = ui::BusyMark::isBusy(control<QPushButton>(w, qPrintable(button)));
            return false;
        });
        w = rig.openWindow();
        QByteArray all = wire;
        if (!button.isEmpty()) {
            QVERIFY2(rig.g->messages.isEmpty(), qPrintable(rig.g->messages.join('\n')));
            QTest::mouseClick(control<QPushButton>(w, qPrintable(button)), Qt::LeftButton);
            all = readFrames() + wire;
        }
        QCOMPARE(rig.g->messages, QStringList{message});
        QVERIFY(busyAtMessage);
        if (!button.isEmpty())
            QVERIFY(!ui::BusyMark::isBusy(control<QPushButton>(w, qPrintable(button))));
        QVERIFY(!rig.g->session.link().isOpen());
        // Nothing after the failed check: a broken-off frame has no ETX ETX.
        QVERIFY(rig.settled(all.size()));
        QVERIFY(rig.settledAll());
        QCOMPARE(rig.received(), all);
        // The groups the load did not reach keep their designed texts.
        const int reached = groupsRead == 1 ? 24 : groupsRead == 2 ? 72 : 81;
        for (int i = reached; i < RegisterCount; ++i)
            QCOMPARE(box(w, i)->text(), designedText(i));
        if (reached > 0)
            QCOMPARE(box(w, reached - 1)->text(), shown(rig.registers, reached - 1));
    }

    void silentModuleLeavesZerosAndOneMessage() {
        RegisterRig rig;
        // The main window hidden: the short reply wait.
        QVERIFY2(rig.start({"--fault", "silent"}, false), qPrintable(rig.sim.errors()));
        RegisterWindow* w = rig.g->session.registerWindow.load();
        QCOMPARE(rig.g->messages, QStringList{QStringLiteral("Communication error !")});
        for (int i = 0; i < RegisterCount; ++i)
            QCOMPARE(box(w, i)->text(), i < 24 ? QStringLiteral("0") : designedText(i));
        QVERIFY(rig.settled(resetFrame(21, QByteArray(24, 0)).size() + 1));
        QCOMPARE(rig.received(), readFrames().left(resetFrame(21, QByteArray(24, 0)).size() + 1));
        // A designed text is no byte: the write names the first such box
        // and sends nothing.
        QTest::mouseClick(button(w, "Command2"), Qt::LeftButton);
        QCOMPARE(rig.g->messages.size(), 2);
        QCOMPARE(rig.g->messages.last(),
                 QStringLiteral("The Red box of \"Colour 00\" holds \"Text1\", which is not a byte "
                                "in hexadecimal (0 to FF). Nothing was sent to the module."));
        QVERIFY(rig.settledAll());
        QCOMPARE(rig.received().size(), resetFrame(21, QByteArray(24, 0)).size() + 1);
    }

    void writeRefusesABadTextBeforeTheFirstFrame() {
        RegisterRig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errors()));
        RegisterWindow* w = rig.openWindow();
        box(w, 40)->setText(QStringLiteral("G5"));
        box(w, 80)->setText(QStringLiteral("100"));
        QTest::mouseClick(button(w, "Command2"), Qt::LeftButton);
        QCOMPARE(rig.g->messages,
                 QStringList{QStringLiteral(
                     "The Green box of \"Colour 05\" holds \"G5\", which is not a byte in "
                     "hexadecimal (0 to FF). Nothing was sent to the module.")});
        QVERIFY(!ui::BusyMark::isBusy(button(w, "Command2")));
        QVERIFY(rig.settledAll());
        QCOMPARE(rig.received(), readFrames());
    }

    void clicksDuringATransferAreRefused() {
        RegisterRig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errors()));
        RegisterWindow* w = rig.openWindow();
        QVERIFY(rig.settled(readFrames().size()));
        // In the middle of a read: the same button (busy) and another one
        // (the link is held) both do nothing.
        bool checked = false;
        inFirstReplyWait([&] {
            checked = true;
            QVERIFY(ui::BusyMark::isBusy(button(w, "Command1")));
            QTest::mouseClick(button(w, "Command1"), Qt::LeftButton);
            // The refused click leaves the running one's mark in place.
            QVERIFY(ui::BusyMark::isBusy(button(w, "Command1")));
            QTest::mouseClick(button(w, "Command2"), Qt::LeftButton);
            QTest::mouseClick(button(w, "Command3"), Qt::LeftButton);
            QVERIFY(!ui::BusyMark::isBusy(button(w, "Command2")));
        });
        QTest::mouseClick(button(w, "Command1"), Qt::LeftButton);
        QVERIFY(checked);
        QVERIFY(rig.g->messages.isEmpty());
        QVERIFY(rig.settled(2 * readFrames().size()));
        QVERIFY(rig.settledAll());
        QCOMPARE(rig.received(), readFrames() + readFrames());
    }

    void closingTheWindowMidReadEndsItAtOnce() {
        RegisterRig rig;
        QVERIFY2(rig.start(), qPrintable(rig.sim.errors()));
        RegisterWindow* w = rig.openWindow();
        QPointer<RegisterWindow> first = w;
        inFirstReplyWait([&] { w->close(); });
        QTest::mouseClick(button(w, "Command1"), Qt::LeftButton);
        QVERIFY(rig.g->messages.isEmpty());
        QVERIFY(!rig.g->session.registerWindow.loaded());
        QVERIFY(!rig.g->session.link().isOpen());
        QVERIFY(rig.settledAll());
        // The second read stopped after its first index byte.
        QCOMPARE(rig.received(), readFrames() + QByteArray::fromHex("030302001500"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());
    }
};

QTEST_MAIN(TestRegisterWindowSim)
#include "tst_register_window_sim.moc"
