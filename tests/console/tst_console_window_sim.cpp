// SPDX-License-Identifier: GPL-3.0-or-later
// The character console end to end: the whole application on the real
// serial port, over a pseudo-terminal to the module emulator. A user opens
// the console, writes coloured text at a chosen position, shows the
// character set and clears the display.
#include "PanelCheck.h"
#include "console/Console.h"
#include "console/gui/ConsoleWindow.h"
#include "link/Commands.h"
#include "link/Frame.h"
#include "registers/gui/RegisterWindow.h"
#include "support/ComPorts.h"
#include "support/GuiSession.h"
#include "support/OrvikRun.h"
#include "support/SimProcess.h"
#include "ui/gui/BusyMark.h"
#include "ui/gui/Swatch.h"

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

using namespace orvik;
using namespace orvik::test;

namespace {

const QByteArray positionZero = QByteArray::fromHex("02001900000303");
// The console opened as the run's first operation: its frame is preceded by
// the ETX ETX that closes a frame an earlier run may have left open.
const QByteArray runStartReset = QByteArray::fromHex("0303");

// The emulator, and the application wired to it with the main window up as
// after a search that found the module at 19200.
struct SimConsole {
    explicit SimConsole(const QStringList& args = {}) {
        started = sim.start(args);
        if (!started)
            return;
        ports = std::make_unique<ComPorts>(sim.portPath());
        g = std::make_unique<GuiSession>(GuiSession::Real);
        g->session.link().setLineSpeed(LineSpeed::Baud19200);
        g->session.link().setPortNumber(1);
        g->session.showMainWindow();
        g->session.moduleFound();
    }
    void open() {
        QTest::mouseClick(control<QPushButton>(g->mainWindow(), "Command5"), Qt::LeftButton);
        window = g->session.consoleWindow.load();
    }
    void click(const char* name) {
        QTest::mouseClick(control<QPushButton>(window, name), Qt::LeftButton);
    }
    // A step of the bar's arrow. The first colour step reads the registers
    // while the arrow is held; a synthetic click delivers its release only
    // after that read, so on a slow machine the arrow's auto-repeat would add
    // steps no user makes. The action is the one the arrow triggers (the
    // mouse on the arrows is covered by the window's own tests).
    void arrow(const char* barName, bool up, int times) {
        auto* bar = control<QScrollBar>(window, barName);
        for (int i = 0; i < times; ++i)
            bar->triggerAction(up ? QAbstractSlider::SliderSingleStepSub
                                  : QAbstractSlider::SliderSingleStepAdd);
    }
    // The bytes the emulator received since `from`, once it has all that the
    // application wrote and sees the port as the application left it.
    QByteArray receivedSince(qsizetype from) {
        if (!sim.waitForSettled(g->realPort->written(), g->session.link().isOpen())) {
            qWarning("the emulator did not receive all that the application wrote");
            return {};
        }
        return simReceived(sim.trace()).bytes.mid(from);
    }
    qsizetype receivedCount() { return simReceived(sim.trace()).bytes.size(); }

    SimProcess sim;
    bool started = false;
    std::unique_ptr<ComPorts> ports;
    std::unique_ptr<GuiSession> g;
    ConsoleWindow* window = nullptr;
};

// The frames of the register read the emulator decoded.
int readFrames(const QList<QJsonObject>& trace) {
    int frames = 0;
    for (const QJsonObject& e : trace)
        if (e.value(QLatin1String("t")).toString() == QLatin1String("frame") &&
            e.value(QLatin1String("command")).toInt() == CmdReadRegisters)
            ++frames;
    return frames;
}

// A colour of the emulator's power-up table as the register window reads it.
QColor tableEntry(int colour) {
    const sim::RegisterFile registers = sim::defaultRegisters();
    const auto component = [&](int j) {
        return registers[std::size_t(24 + 3 * colour + j)] & 0xF0;
    };
    return QColor(component(0), component(1), component(2));
}

QByteArray characterSetFrame() {
    QByteArray frame = QByteArray::fromHex("0303020018");
    for (int code = 30; code <= 255; ++code)
        frame.append(char(code));
    return frame + QByteArray::fromHex("0303");
}

} // namespace

class TestConsoleWindowSim : public QObject {
    Q_OBJECT
private slots:
    // Opening sends the position 0/0 alone and leaves the port open; no
    // register is read.
    void openingSendsTheTopLeftPosition() {
        SimConsole s;
        QVERIFY2(s.started, qPrintable(s.sim.errors()));
        s.open();
        QVERIFY(s.window->isVisible());
        QCOMPARE(s.receivedSince(0).toHex(' '), (runStartReset + positionZero).toHex(' '));
        QVERIFY(s.g->session.link().isOpen());
        QVERIFY(simPortOpen(s.sim.trace()));
        QVERIFY(s.g->messages.isEmpty());
        QVERIFY(!s.g->session.registerWindow.loaded());
        // The foreground is the module's table entry 15 as it starts, white,
        // and said so; the background its black entry 0.
        QCOMPARE(control<QLineEdit>(s.window, "Text1")->text(), QStringLiteral(" 15"));
        QCOMPARE(control<ui::Swatch>(s.window, "Shape1")->fillColour(), QColor(Qt::white));
        QCOMPARE(control<ui::Swatch>(s.window, "Shape2")->fillColour(), QColor(Qt::black));
    }

    // The console keeps the port open, as its note says: the command line
    // meets the port in use, is told which program holds it, and sends
    // nothing.
    void commandLineIsToldWhoHoldsThePort() {
        SimConsole s;
        QVERIFY2(s.started, qPrintable(s.sim.errors()));
        s.open();
        QVERIFY(s.g->session.link().isOpen());
        QVERIFY(s.window->portNote->isVisibleTo(s.window));
        QVERIFY2(s.window->portNote->text().startsWith(
                     QLatin1String("The port stays open after these actions")),
                 qPrintable(s.window->portNote->text()));
        const qsizetype before = s.receivedCount();
        const Run r = runOrvik({"clear", "--port", s.sim.portPath(), "--baud", "19200"});
        QCOMPARE(r.exitCode, 3);
        const QString holder =
            QStringLiteral("in use by another program (%1, process %2).\n")
                .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName())
                .arg(QCoreApplication::applicationPid());
        QVERIFY2(r.err.startsWith(QLatin1String("orvik: Cannot open ")) && r.err.endsWith(holder),
                 qPrintable(r.err));
        QCOMPARE(s.receivedSince(before), QByteArray());
    }

    // Without an answer to the opening's frame the message comes, the window
    // opens, and Set X/Y Position works at once.
    void openingWithoutAnAnswer() {
        SimConsole s({"--fault", "drop:1"});
        QVERIFY2(s.started, qPrintable(s.sim.errors()));
        s.open();
        QCOMPARE(s.g->messages, QStringList{NoAckError});
        QVERIFY(s.window->isVisible());
        s.click("Command3");
        QCOMPARE(s.g->messages.size(), 1);
        QCOMPARE(s.receivedSince(0).toHex(' '),
                 (runStartReset + positionZero.repeated(2)).toHex(' '));
        QVERIFY(simPortOpen(s.sim.trace()));
    }

    // What a user does: 8x16, yellow on blue, at 5/3, two lines of text;
    // then the character set; then a clear display.
    void userWritesColouredText() {
        SimConsole s({"--snapshot", "panel.png"});
        QVERIFY2(s.started, qPrintable(s.sim.errors()));
        const QString snapshot = s.sim.filePath(QStringLiteral("panel.png"));
        s.open();

        QTest::mouseClick(control<QRadioButton>(s.window, "Option2"), Qt::LeftButton);
        // The first colour change reads the registers into the register
        // window, hidden; the swatches show the module's table entries as
        // that window holds them (upper four bits).
        s.arrow("VScroll1", false, 1); // 15 -> 14
        s.arrow("VScroll2", true, 1);  // 0 -> 1
        QVERIFY(s.g->session.registerWindow.loaded());
        QVERIFY(!s.g->session.registerWindow.load()->isVisible());
        QCOMPARE(readFrames(s.sim.trace()), 3);
        QCOMPARE(control<ui::Swatch>(s.window, "Shape1")->fillColour(), tableEntry(14));
        QCOMPARE(control<ui::Swatch>(s.window, "Shape2")->fillColour(), tableEntry(1));
        s.arrow("VScroll3", true, 5);
        s.arrow("VScroll4", true, 3);
        QCOMPARE(control<QLineEdit>(s.window, "Text3")->text(), QStringLiteral(" 5"));
        QCOMPARE(control<QLineEdit>(s.window, "Text4")->text(), QStringLiteral(" 3"));
        qsizetype from = s.receivedCount();
        s.click("Command1");
        s.click("Command3");
        QCOMPARE(s.receivedSince(from).toHex(' '),
                 QByteArray::fromHex("02001a010e010303 02001905030003 03").toHex(' '));

        auto* text = control<QPlainTextEdit>(s.window, "Text5");
        QTest::keyClicks(text, QStringLiteral("Hi!"));
        QTest::keyClick(text, Qt::Key_Return);
        QTest::keyClicks(text, QStringLiteral("G"));
        text->insertPlainText(QStringLiteral("\u00e9")); // typed keys are ASCII only
        from = s.receivedCount();
        s.click("Command5");
        QCOMPARE(s.receivedSince(from).toHex(' '),
                 QByteArray::fromHex("0303020018486921 0d0a47e9 0303").toHex(' '));
        QVERIFY(s.g->messages.isEmpty());
        const QString mismatch =
            panelMismatch(QImage(snapshot), true, 14, 1,
                          {{'H', 5, 3}, {'i', 6, 3}, {'!', 7, 3}, {'G', 0, 5}, {0xe9, 1, 5}});
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

        from = s.receivedCount();
        s.click("Command2");
        QCOMPARE(s.receivedSince(from).toHex(' '), characterSetFrame().toHex(' '));

        from = s.receivedCount();
        s.click("Command6");
        QCOMPARE(s.receivedSince(from).toHex(' '), QByteArray::fromHex("02001b0303").toHex(' '));
        // The panel is cleared to the background colour: the cell of the H
        // holds no glyph any more.
        const QImage cleared(snapshot);
        QCOMPARE(cleared.pixel(5 * 8 + 3, 3 * 8 + 4), cleared.pixel(0, 0));
        QCOMPARE(cleared.pixel(319, 239), cleared.pixel(0, 0));
        QVERIFY(s.g->messages.isEmpty());
        QVERIFY(simPortOpen(s.sim.trace()));
    }

    // While Send Text waits for its slow replies, its button ignores a
    // second click and the other console buttons are refused by the link:
    // the emulator receives the text frame alone.
    void aWaitingActionHoldsTheLink() {
        SimConsole s({"--fault", "delay:150000"});
        QVERIFY2(s.started, qPrintable(s.sim.errors()));
        s.open();
        control<QPlainTextEdit>(s.window, "Text5")->setPlainText(QStringLiteral("AB"));
        const qsizetype from = s.receivedCount();
        bool busy = false;
        QTimer::singleShot(50, s.window, [&] {
            busy = ui::BusyMark::isBusy(control<QPushButton>(s.window, "Command5"));
            for (const char* name : {"Command5", "Command1", "Command2", "Command3", "Command6"})
                s.click(name);
        });
        s.click("Command5");
        QVERIFY(busy);
        QCOMPARE(s.receivedSince(from).toHex(' '),
                 QByteArray::fromHex("03030200184142 0303").toHex(' '));
        QVERIFY(s.g->messages.isEmpty());
        QVERIFY(!ui::BusyMark::isBusy(control<QPushButton>(s.window, "Command5")));
    }
};

QTEST_MAIN(TestConsoleWindowSim)
#include "tst_console_window_sim.moc"
