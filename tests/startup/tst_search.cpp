// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up window and its search, on a scripted port: the rates and
// attempts, the probe bytes, what the windows show, keys and clicks.
#include "link/Frame.h"
#include "support/GuiSession.h"
#include "support/QuietSearchView.h"

#include <QPointer>
#include <QTest>

using namespace orvik;
using namespace orvik::test;

namespace {

// The tests compare everything written with whole repeats of these bytes, so a changed, missing or
// extra byte in one attempt fails them.
const QByteArray probe = QByteArray::fromHex("03030200120000000303");

// Builds the entries the scripted port records for its openings: rate 19200 on port 1 becomes
// "/dev/fake1@19200".
QList<QString> opensAt(const QStringList& rates, int port = 1) {
    QList<QString> opens;
    for (const QString& rate : rates)
        opens << QStringLiteral("/dev/fake%1@%2").arg(port).arg(rate);
    return opens;
}

} // namespace

class TestSearch : public QObject {
    Q_OBJECT
private slots:
    // Answers are used up in order, with -1 for an attempt that hears nothing; once the list is
    // empty, nothing more answers. The expected line speed is that of the last attempt, found or
    // not.
    void outcome_data() {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<int>("probes");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("baud");
        QTest::addColumn<bool>("buttons");
        QTest::newRow("no module")
            << QList<int>{} << 10 << "Sorry ORVIK not detected!\nCOM1 (/dev/fake1)"
            << "57600" << false;
        // Each speed is tried twice, so the fifth attempt is the first at 9600.
        QTest::newRow("found at 9600 at the fifth attempt")
            << QList<int>{-1, -1, -1, -1, ACK} << 5 << "Found ORVIK on 9600 Baud"
            << "9600" << true;
        QTest::newRow("NAK counts as found") << QList<int>{NAK} << 1 << "Found ORVIK on 19200 Baud"
                                             << "19200" << true;
        // DC4 uses up the first attempt without ending the search. The ACK comes at the fourth,
        // the second at 115200.
        QTest::newRow("a wrong reply is no answer")
            << QList<int>{DC4, -1, -1, ACK} << 4 << "Found ORVIK on 115200 Baud"
            << "115200" << true;
    }
    void outcome() {
        QFETCH(QList<int>, answers);
        QFETCH(int, probes);
        QFETCH(QString, status);
        QFETCH(QString, baud);
        QFETCH(bool, buttons);
        GuiSession g;
        // The script has to be in place before start(), which returns only when the search is
        // over.
        g.port->answers.assign(answers.begin(), answers.end());
        g.session.start();

        StartupWindow* startupWindow = g.session.startupWindow.load();
        QVERIFY(startupWindow->isVisible());
        QCOMPARE(control<QLabel>(startupWindow, "Label2")->text(), status);
        QCOMPARE(control<QLabel>(startupWindow, "Label1")->text(),
                 QStringLiteral("Click to continue or enter to try again."));
        QCOMPARE(g.session.link().lineSpeed().text(), baud);
        QCOMPARE(g.session.link().portNumber(), 1);
        QCOMPARE(g.port->written, probe.repeated(probes));
        // The full order of the search. A module found at attempt n leaves only the first n
        // entries in the record of openings.
        const QStringList order{"19200", "19200", "115200", "115200", "9600",
                                "9600",  "38400", "38400",  "57600",  "57600"};
        QCOMPARE(g.port->opens, opensAt(order.mid(0, probes)));
        // The search closes the port behind it, even when the module was found.
        QVERIFY(!g.session.link().isOpen());

        MainWindow* main = g.mainWindow();
        QVERIFY(!main->isVisible()); // loaded hidden by the first opening
        QCOMPARE(control<QGroupBox>(main, "Frame3")->title(), "Port at " + baud + " Baud");
        QCOMPARE(control<QPushButton>(main, "Command4")->isEnabled(), buttons);
        QCOMPARE(control<QPushButton>(main, "Command5")->isEnabled(), buttons);
        // Stays disabled whether or not a module was found, unlike Command4 and Command5.
        QVERIFY(!control<QPushButton>(main, "Command2")->isEnabled());
        QVERIFY(control<QRadioButton>(main, "Option1")->isChecked());
    }

    // Nothing is scripted to answer, so all ten attempts wait to their end: 10 * 990 = 9900 idles.
    void hiddenMainWindowShortensEveryWait() {
        GuiSession g;
        int idles = 0;
        g.session.link().idle = [&] { ++idles; };
        g.session.start();
        QCOMPARE(idles, 10 * 990); // 991 passes each, no idle after the last
    }

    // At the start of a run, a module that the run before left inside a
    // frame answers the first probe's leading reset. That answer is dropped
    // and the probe's own reply finds the module; an idle module does not
    // answer, and costs the search one wait for the answer.
    void firstResetOfTheRunHasItsAnswerDropped_data() {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<int>("probes");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("idles"); // an answer comes at the wait's first idle
        // The first ACK answers the reset after one idle and is dropped. Two unanswered probes
        // cost 990 idles each and the third is answered after one more: 1 + 990 + 990 + 1 = 1982.
        QTest::newRow("module inside a frame")
            << QList<int>{ACK, -1, -1, ACK} << 3 << "Found ORVIK on 115200 Baud" << 2 * 990 + 2;
        // The first -1 belongs to the reset, the second to the first probe. The reset's wait idles
        // one time less than its passes, and the idle that brings the ACK makes up the difference.
        QTest::newRow("module idle") << QList<int>{-1, -1, ACK} << 2 << "Found ORVIK on 19200 Baud"
                                     << 990 + Link::ResetAnswerPasses;
    }
    void firstResetOfTheRunHasItsAnswerDropped() {
        QFETCH(QList<int>, answers);
        QFETCH(int, probes);
        QFETCH(QString, status);
        QFETCH(int, idles);
        // With FreshRun the script starts with the answer to the leading reset. In the tests that
        // leave it out, the first answer is already the first probe's.
        GuiSession g(GuiSession::Scripted, GuiSession::FreshRun);
        int idled = 0;
        // The idle in which an answer arrives is counted too, so an answered wait costs one idle
        // rather than none.
        g.session.link().idle = [&] {
            ++idled;
            g.port->pass();
        };
        g.port->answers.assign(answers.begin(), answers.end());
        g.session.start();
        QCOMPARE(control<QLabel>(g.session.startupWindow.load(), "Label2")->text(), status);
        // The reset is part of the first probe's bytes, so waiting for its answer adds nothing to
        // what is written.
        QCOMPARE(g.port->written, probe.repeated(probes));
        QCOMPARE(idled, idles);
    }

    // A refusal that no line speed can change ends the search at its first
    // attempt; one that another speed might not meet lets the attempts go
    // on. Either way the reason is shown, and nothing is written.
    void portThatCannotOpenIsNamed_data() {
        // Attempts lists the speeds at which an opening was refused, and baud is the speed the
        // link is left at: the first one when the search stops at once, the last one when it runs
        // through.
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("atEverySpeed");
        QTest::addColumn<QStringList>("attempts");
        QTest::addColumn<QString>("baud");
        const QStringList order{"19200", "19200", "115200", "115200", "9600",
                                "9600",  "38400", "38400",  "57600",  "57600"};
        QTest::newRow("not permitted") << "permission denied, join the dialout group" << true
                                       << QStringList{"19200"} << "19200";
        QTest::newRow("in use") << "in use by another program" << true << QStringList{"19200"}
                                << "19200";
        QTest::newRow("missing") << "no such device" << true << QStringList{"19200"} << "19200";
        QTest::newRow("line settings refused")
            << "the device refused the line settings" << false << order << "57600";
    }
    void portThatCannotOpenIsNamed() {
        QFETCH(QString, reason);
        QFETCH(bool, atEverySpeed);
        QFETCH(QStringList, attempts);
        QFETCH(QString, baud);
        GuiSession g;
        g.port->openError = reason;
        // Tells the search whether another speed could help: true ends it after one refusal, false
        // lets all ten attempts be made.
        g.port->openErrorAtEverySpeed = atEverySpeed;
        g.session.start();
        QCOMPARE(control<QLabel>(g.session.startupWindow.load(), "Label2")->text(),
                 "COM1 (/dev/fake1): " + reason);
        // Failed openings are recorded in refused, so the number of attempts shows here.
        QCOMPARE(g.port->refused, opensAt(attempts));
        QVERIFY(g.port->written.isEmpty());
        QVERIFY(g.messages.isEmpty()); // the start-up window shows no box
        QCOMPARE(g.session.link().lineSpeed().text(), baud);
        QCOMPARE(control<QGroupBox>(g.mainWindow(), "Frame3")->title(),
                 "Port at " + baud + " Baud");
    }

    // A port for which no device stands is not tried at the other speeds.
    void portWithoutADeviceIsTriedOnce() {
        // Runs the search on a bare link with a quiet view, without the session and its windows.
        FakeLink f;
        int asked = 0;
        // Counts the lookups and finds no device. A search that went on to the other speeds would
        // ask again and raise the count above 1.
        f.link.deviceForPort = [&](int) {
            ++asked;
            return QString();
        };
        QuietSearchView view;
        QVERIFY(!searchForModule(f.link, view));
        QCOMPARE(asked, 1);
        QCOMPARE(
            f.link.openProblem(),
            QStringLiteral("COM1: no serial device stands for it (set ORVIK_COM1 to its path)"));
    }

    // Each of these keys starts a new search; only the digits here change the port first.
    void keysChooseThePortAndSearchAgain_data() {
        QTest::addColumn<char>("key");
        QTest::addColumn<int>("port");
        QTest::newRow("3") << '3' << 3;
        QTest::newRow("4") << '4' << 4;
        QTest::newRow("enter keeps the port") << '\r' << 1;
        QTest::newRow("a letter keeps the port") << 'x' << 1;
    }
    void keysChooseThePortAndSearchAgain() {
        QFETCH(char, key);
        QFETCH(int, port);
        GuiSession g;
        g.session.start();
        // Drops the ten openings of the first, unanswered search, so that what is compared below
        // comes from the key press alone.
        g.port->opens.clear();
        // One ACK lets the new search succeed at its first attempt, hence the single opening at
        // 19200.
        g.port->answers = {ACK};
        StartupWindow* startupWindow = g.session.startupWindow.load();
        // '\r' only marks the row; Return is sent as a key code, the other keys as characters.
        if (key == '\r')
            QTest::keyClick(startupWindow, Qt::Key_Return);
        else
            QTest::keyClick(startupWindow, key);
        QCOMPARE(g.session.link().portNumber(), port);
        QCOMPARE(g.port->opens, opensAt({"19200"}, port));
        QCOMPARE(control<QLabel>(startupWindow, "Label2")->text(),
                 QStringLiteral("Found ORVIK on 19200 Baud"));
        MainWindow* main = g.mainWindow();
        // The chosen port's button is the one both checked and enabled. For port 3 that is
        // Option3, while Options 1, 2 and 4 are neither.
        for (int n = 1; n <= 4; ++n) {
            QRadioButton* option =
                main->findChild<QRadioButton*>(QStringLiteral("Option%1").arg(n));
            QCOMPARE(option->isChecked(), n == port);
            QCOMPARE(option->isEnabled(), n == port);
        }
        QCOMPARE(g.session.link().portNumber(), port);
    }

    void keysAndClicksDuringASearchAreIgnored() {
        GuiSession g;
        int idles = 0;
        // The search calls idle while it waits, so this runs in the middle of the first attempt.
        // Testing for exactly 5 sends the key and the click once.
        g.session.link().idle = [&] {
            if (++idles == 5) {
                StartupWindow* startupWindow = g.session.startupWindow.load();
                QTest::keyClick(startupWindow, '2');
                QTest::mouseClick(control<QGroupBox>(startupWindow, "Frame1"), Qt::LeftButton);
            }
        };
        g.session.start();
        // Ten openings are one full search. An accepted key would have changed the port or started
        // another search, and an accepted click would have closed the start-up window and shown
        // the main one.
        QCOMPARE(g.port->opens.size(), 10);
        QCOMPARE(g.session.link().portNumber(), 1);
        QVERIFY(g.session.startupWindow.loaded());
        QVERIFY(!g.mainWindow()->isVisible());
    }

    // The first search uses up the only ACK, so the second finds nothing. The buttons keep the
    // state of the earlier success, whereas a session that never found a module has them disabled.
    void foundButtonsStayEnabledAfterAFailedSearch() {
        GuiSession g;
        g.port->answers = {ACK};
        g.session.start();
        QTest::keyClick(g.session.startupWindow.load(), Qt::Key_Return); // nothing answers now
        QCOMPARE(control<QLabel>(g.session.startupWindow.load(), "Label2")->text(),
                 QStringLiteral("Sorry ORVIK not detected!\nCOM1 (/dev/fake1)"));
        QVERIFY(control<QPushButton>(g.mainWindow(), "Command4")->isEnabled());
        QVERIFY(control<QPushButton>(g.mainWindow(), "Command5")->isEnabled());
    }

    void clickShowsTheMainWindow() {
        GuiSession g;
        g.session.start();
        QTest::mouseClick(control<QLabel>(g.session.startupWindow.load(), "Label4"),
                          Qt::LeftButton); // on a label inside the frame
        QVERIFY(!g.session.startupWindow.loaded());
        MainWindow* main = g.mainWindow();
        QVERIFY(main->isVisible());
        QCOMPARE(main->windowTitle(), QStringLiteral("ORVIK Image Download Utility"));
        QCOMPARE(control<QLineEdit>(main, "Text6")->text(), QStringLiteral("0"));
        QCOMPARE(control<QLineEdit>(main, "Text2")->text(), QStringLiteral("0"));
        QCOMPARE(control<QLineEdit>(main, "Text3")->text(), QStringLiteral("0"));
        QVERIFY(control<QLineEdit>(main, "Text4")->text().isEmpty());
        QVERIFY(control<QLineEdit>(main, "Text5")->text().isEmpty());
        QCOMPARE(control<QLabel>(main, "Label2")->text(), QStringLiteral("None"));
        QCOMPARE(control<QLabel>(main, "Label5")->text(), QStringLiteral("0 Bytes"));
        QVERIFY(!control<QCheckBox>(main, "Check1")->isChecked());
        QVERIFY(control<QLineEdit>(main, "Text1")->text().isEmpty());
        QVERIFY(!control<QLineEdit>(main, "Text1")->isEnabled());
        // No module answered in this session, so Command4 and Command5 are disabled along with
        // Command2 and Command3.
        for (QPushButton* b :
             {control<QPushButton>(main, "Command2"), control<QPushButton>(main, "Command3"),
              control<QPushButton>(main, "Command4"), control<QPushButton>(main, "Command5")})
            QVERIFY(!b->isEnabled());
        QVERIFY(control<QPushButton>(main, "Command1")->isEnabled());
        QVERIFY(control<QPushButton>(main, "Command6")->isEnabled());
        QVERIFY(control<QLabel>(main, "Image1")->pixmap().isNull());
        // Once the main window is visible, a wait is the long one.
        QVERIFY(g.session.mainWindowVisible());
        // The start-up window is gone, but by a click and not by closing it, so the application
        // must not end.
        QCOMPARE(g.quits, 0);
    }

    // Only the left button goes on; the others leave the window as it is.
    void onlyTheLeftButtonGoesOn_data() {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::newRow("right") << Qt::RightButton;
        QTest::newRow("middle") << Qt::MiddleButton;
    }
    void onlyTheLeftButtonGoesOn() {
        QFETCH(Qt::MouseButton, button);
        GuiSession g;
        g.session.start();
        // Tried on the frame and on a label inside it, since a click on either can go on to the
        // main window.
        QTest::mouseClick(control<QGroupBox>(g.session.startupWindow.load(), "Frame1"), button);
        QTest::mouseClick(control<QLabel>(g.session.startupWindow.load(), "Label4"), button);
        QVERIFY(g.session.startupWindow.loaded());
        QVERIFY(!g.mainWindow()->isVisible());
        // The same spot with the left button does go on, which shows that the earlier clicks were
        // ignored for their button and not for their place.
        QTest::mouseClick(control<QGroupBox>(g.session.startupWindow.load(), "Frame1"),
                          Qt::LeftButton);
        QVERIFY(!g.session.startupWindow.loaded());
        QVERIFY(g.mainWindow()->isVisible());
    }

    // Closing the start-up window after its search leaves nothing to show:
    // the application ends rather than run on with no window.
    void closingAfterTheSearchEndsTheApplication() {
        GuiSession g;
        g.session.start();
        // A QPointer turns null when its object is deleted, so the last check can tell a deleted
        // window from a merely closed one.
        QPointer<StartupWindow> window = g.session.startupWindow.load();
        window->close();
        QVERIFY(!g.session.startupWindow.loaded());
        QCOMPARE(g.quits, 1);
        QVERIFY(!g.mainWindow()->isVisible());
        // No event loop runs here to carry out a deferred deletion, so the pending ones are
        // delivered by hand. Without this the window would still exist at the next check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(window.isNull());
    }
};

// The tests create real widgets, so they need the QApplication that this macro sets up.
QTEST_MAIN(TestSearch)
#include "tst_search.moc"
