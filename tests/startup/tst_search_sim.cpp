// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up search end to end: the application's own link, through the
// real serial port, over a pseudo-terminal to the module emulator.
#include "support/ComPorts.h"
#include "support/GuiSession.h"
#include "support/Probes.h"
#include "support/SimProcess.h"

#include <QJsonArray>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

using namespace orvik;
using namespace orvik::test;

class TestSearchSim : public QObject {
    Q_OBJECT
private slots:
    void silentModuleIsNotDetected() {
        SimProcess sim;
        QVERIFY2(sim.start({"--fault", "silent"}), qPrintable(sim.errors()));
        ComPorts ports(sim.portPath());
        GuiSession g(GuiSession::Real);
        g.session.start();

        // The port searched on the line below, shortened when long, and
        // whole in the tooltip.
        QLabel* status = control<QLabel>(g.session.startupWindow.load(), "Label2");
        QVERIFY2(status->text().startsWith(QLatin1String("Sorry ORVIK not detected!\nCOM1 (")),
                 qPrintable(status->text()));
        QCOMPARE(status->toolTip(),
                 QStringLiteral("Sorry ORVIK not detected!\nCOM1 (%1)").arg(sim.portPath()));
        QCOMPARE(g.session.link().lineSpeed().text(), QStringLiteral("57600"));
        QCOMPARE(control<QGroupBox>(g.mainWindow(), "Frame3")->title(),
                 QStringLiteral("Port at 57600 Baud"));
        QVERIFY(!control<QPushButton>(g.mainWindow(), "Command4")->isEnabled());
        QVERIFY(sawProbes(sim, 10));
        verifyProbes(simReceived(sim.trace()), 10);
        QVERIFY(g.messages.isEmpty());
    }

    void missingEmulatorIsNamed() {
        const QString nowhere = QStringLiteral("/tmp/orvik-no-emulator-here");
        ComPorts ports(nowhere);
        GuiSession g(GuiSession::Real);
        g.session.start();
        QCOMPARE(control<QLabel>(g.session.startupWindow.load(), "Label2")->text(),
                 QStringLiteral("COM1 (%1): no such device").arg(nowhere));
        QVERIFY(g.messages.isEmpty());
    }

    // A long device path, as the by-id links are, gives way to the reason:
    // the path is shortened in its middle, the whole text is the tooltip.
    void longDevicePathLeavesTheReasonReadable() {
        const QString device = QStringLiteral(
            "/tmp/orvik-nowhere/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        ComPorts ports(device);
        GuiSession g(GuiSession::Real);
        g.session.start();
        const QString whole = QStringLiteral("COM1 (%1): no such device").arg(device);
        QLabel* status = control<QLabel>(g.session.startupWindow.load(), "Label2");
        QCOMPARE(status->toolTip(), whole);
        const QString shown = status->text();
        QVERIFY2(shown != whole, qPrintable(shown));
        QVERIFY2(shown.startsWith(QLatin1String("COM1 (/tmp/")), qPrintable(shown));
        QVERIFY2(shown.endsWith(QLatin1String("port0): no such device")), qPrintable(shown));
        QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
        const QRect needed = status->fontMetrics().boundingRect(
            status->rect(), int(status->alignment()) | Qt::TextWordWrap, shown);
        QVERIFY(needed.height() <= status->height());
        QVERIFY(needed.width() <= status->width());

        // A short one is shown whole.
        ComPorts shortPorts(QStringLiteral("/tmp/orvik-x"));
        QTest::keyClick(g.session.startupWindow.load(), Qt::Key_Return);
        QCOMPARE(status->text(), QStringLiteral("COM1 (/tmp/orvik-x): no such device"));
        QCOMPARE(status->toolTip(), status->text());
    }

    void moduleIsFoundAtItsSpeed_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("probes");
        QTest::addColumn<QString>("status");
        QTest::newRow("9600 at the fifth attempt")
            << QStringList{"--baud", "9600"} << 5 << "Found ORVIK on 9600 Baud";
        QTest::newRow("NAK counts as found")
            << QStringList{"--fault", "nak:18"} << 1 << "Found ORVIK on 19200 Baud";
    }
    void moduleIsFoundAtItsSpeed() {
        QFETCH(QStringList, args);
        QFETCH(int, probes);
        QFETCH(QString, status);
        SimProcess sim;
        QVERIFY2(sim.start(args), qPrintable(sim.errors()));
        ComPorts ports(sim.portPath());
        GuiSession g(GuiSession::Real);
        g.session.start();

        QCOMPARE(control<QLabel>(g.session.startupWindow.load(), "Label2")->text(), status);
        QVERIFY(control<QPushButton>(g.mainWindow(), "Command4")->isEnabled());
        QVERIFY(control<QPushButton>(g.mainWindow(), "Command5")->isEnabled());
        QVERIFY(sawProbes(sim, probes));
        verifyProbes(simReceived(sim.trace()), probes);
    }

    // A close request (the window manager's close, Alt+F4) while a search
    // waits for a reply, the first one or one a key started: the search ends
    // at once, with no further probe, the window goes once the search has
    // returned, and the application ends, as closing its only window does.
    void closingDuringASearchEndsItAndTheApplication_data() {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("the first search") << false;
        QTest::newRow("a search started by a key") << true;
    }
    void closingDuringASearchEndsItAndTheApplication() {
        QFETCH(bool, byKey);
        SimProcess sim;
        QVERIFY2(sim.start({"--fault", "silent"}), qPrintable(sim.errors()));
        ComPorts ports(sim.portPath());
        GuiSession g(GuiSession::Real);
        Link& link = g.session.link();
        QPointer<StartupWindow> window;
        // A hidden main window makes each wait about 990 passes: the close
        // arrives, as an event, in the middle of the second attempt's wait.
        // The first search of the run waits ResetAnswerPasses before that,
        // for an answer to its first leading reset.
        const int closeAt = byKey ? 1500 : Link::ResetAnswerPasses + 1500;
        int passes = 0;
        bool armed = !byKey;
        const auto pass = link.idle;
        link.idle = [&] {
            if (armed && ++passes == closeAt) {
                window = g.session.startupWindow.load(); // the one searching now
                QMetaObject::invokeMethod(
                    window, [&] { window->close(); }, Qt::QueuedConnection);
            }
            pass();
        };
        g.session.start();
        int probesBefore = 0;
        if (byKey) {
            QVERIFY(g.session.startupWindow.loaded());
            probesBefore = 10;
            armed = true;
            QTest::keyClick(g.session.startupWindow.load(), Qt::Key_Return);
        }

        QVERIFY(passes >= closeAt);
        QVERIFY(passes < closeAt - 1500 + 2 * 990);
        QVERIFY(!g.session.startupWindow.loaded());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(window.isNull());
        QCOMPARE(g.quits, 1);
        QVERIFY(!g.session.mainWindowVisible());
        QVERIFY(!link.isOpen());
        QVERIFY(!link.busy());
        QVERIFY(g.messages.isEmpty());

        QVERIFY(sawProbes(sim, probesBefore + 2));
        // Nothing still on its way.
        QVERIFY(sim.waitForSettled(g.realPort->written(), link.isOpen()));
        const SimReceived r = simReceived(sim.trace());
        QCOMPARE(r.bytes, probeBytes.repeated(probesBefore + 2));
        verifyProbes({r.bytes.mid(10 * probesBefore), r.bauds.mid(10 * probesBefore)}, 2);
    }

    void keyThreeSearchesOnComThree() {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errors()));
        ComPorts ports(QStringLiteral("/tmp/orvik-no-emulator-here"), sim.portPath());
        GuiSession g(GuiSession::Real);
        g.session.start();
        QVERIFY(control<QLabel>(g.session.startupWindow.load(), "Label2")
                    ->text()
                    .startsWith(QLatin1String("COM1 (")));

        QTest::keyClick(g.session.startupWindow.load(), '3');
        QCOMPARE(control<QLabel>(g.session.startupWindow.load(), "Label2")->text(),
                 QStringLiteral("Found ORVIK on 19200 Baud"));
        QCOMPARE(g.session.link().portNumber(), 3);
        QVERIFY(control<QRadioButton>(g.mainWindow(), "Option3")->isChecked());
        QCOMPARE(control<QRadioButton>(g.mainWindow(), "Option3")->toolTip(), sim.portPath());
        QVERIFY(sawProbes(sim, 1));
        verifyProbes(simReceived(sim.trace()), 1);
    }

    // While no module has been found, choosing a port in the main window
    // searches there: the emulator that was not there at start-up is found
    // on the port chosen, the buttons come on and the port frame shows the
    // speed; from then on only that port can be chosen.
    void choosingAPortSearchesAgain_data() {
        QTest::addColumn<int>("port");
        QTest::newRow("the port searched at start-up") << 1;
        QTest::newRow("another port") << 3;
    }
    void choosingAPortSearchesAgain() {
        QFETCH(int, port);
        QTemporaryDir dir;
        const QString later = dir.filePath(QStringLiteral("link"));
        ComPorts ports(later, later);
        GuiSession g(GuiSession::Real);
        g.session.start();
        QCOMPARE(control<QLabel>(g.session.startupWindow.load(), "Label2")->text(),
                 QStringLiteral("COM1 (%1): no such device").arg(later));
        g.session.showMainWindow();
        g.session.startupWindow.unload();
        MainWindow* main = g.mainWindow();
        QVERIFY(!control<QPushButton>(main, "Command4")->isEnabled());
        for (const char* name : {"Option1", "Option2", "Option3", "Option4"})
            QVERIFY(control<QRadioButton>(main, name)->isEnabled());

        SimProcess sim;
        QVERIFY2(sim.start({"--link", later}), qPrintable(sim.errors()));
        auto* option =
            control<QRadioButton>(main, qPrintable(QStringLiteral("Option%1").arg(port)));
        QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(4, option->height() / 2));
        QVERIFY(option->isChecked());
        QCOMPARE(g.session.link().portNumber(), port);
        QCOMPARE(g.messages, QStringList());
        QVERIFY(control<QPushButton>(main, "Command4")->isEnabled());
        QVERIFY(control<QPushButton>(main, "Command5")->isEnabled());
        QCOMPARE(control<QGroupBox>(main, "Frame3")->title(), QStringLiteral("Port at 19200 Baud"));
        QCOMPARE(g.session.link().lineSpeed().text(), QStringLiteral("19200"));
        QVERIFY(!g.session.link().isOpen());
        QVERIFY(sawProbes(sim, 1));
        verifyProbes(simReceived(sim.trace()), 1);
        for (int n = 1; n <= 4; ++n)
            QCOMPARE(control<QRadioButton>(main, qPrintable(QStringLiteral("Option%1").arg(n)))
                         ->isEnabled(),
                     n == port);

        // Found: a click on the port does not search again.
        QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(4, option->height() / 2));
        QVERIFY(sim.waitForSettled(g.realPort->written(), g.session.link().isOpen()));
        QCOMPARE(simReceived(sim.trace()).bytes, probeBytes);
    }

    // A search from the main window that finds nothing says so, naming the
    // port, after the ten probes; the buttons stay off.
    void searchFromTheMainWindowThatFindsNothing() {
        SimProcess sim;
        QVERIFY2(sim.start({"--fault", "silent"}), qPrintable(sim.errors()));
        ComPorts ports(sim.portPath());
        GuiSession g(GuiSession::Real);
        g.session.start();
        g.session.showMainWindow();
        g.session.startupWindow.unload();
        QVERIFY(sawProbes(sim, 10));
        MainWindow* main = g.mainWindow();
        auto* option = control<QRadioButton>(main, "Option1");
        QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(4, option->height() / 2));
        QCOMPARE(g.messages,
                 QStringList{
                     QStringLiteral("Sorry ORVIK not detected!\nCOM1 (%1)").arg(sim.portPath())});
        QVERIFY(!control<QPushButton>(main, "Command4")->isEnabled());
        QCOMPARE(control<QGroupBox>(main, "Frame3")->title(), QStringLiteral("Port"));
        QVERIFY(!g.session.link().isOpen());
        QVERIFY(!g.session.link().busy());
        QVERIFY(sawProbes(sim, 20));
        // The second search's probes, at the speeds of the search's order.
        const SimReceived both = simReceived(sim.trace());
        QCOMPARE(both.bytes, probeBytes.repeated(20));
        verifyProbes({both.bytes.mid(100), both.bauds.mid(100)}, 10);
    }
};

QTEST_MAIN(TestSearchSim)
#include "tst_search_sim.moc"
