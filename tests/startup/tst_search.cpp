// The start-up window and its search, on a scripted port: the rates and
// attempts, the probe bytes, what the windows show, keys and clicks.
#include "link/Frame.h"
#include "support/GuiSession.h"

#include <QTest>

using namespace orvik;
using namespace orvik::test;

namespace {

const QByteArray probe = QByteArray::fromHex("03030200120000000303");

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
    void outcome_data() {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<int>("probes");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("baud");
        QTest::addColumn<bool>("buttons");
        QTest::newRow("no module") << QList<int>{} << 10 << "Sorry ORVIK not detected!"
                                   << "57600" << false;
        QTest::newRow("found at 9600 at the fifth attempt")
            << QList<int>{-1, -1, -1, -1, ACK} << 5 << "Found ORVIK on 9600 Baud"
            << "9600" << true;
        QTest::newRow("NAK counts as found") << QList<int>{NAK} << 1 << "Found ORVIK on 19200 Baud"
                                             << "19200" << true;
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
        g.port->answers.assign(answers.begin(), answers.end());
        g.session.start();

        StartupWindow* splash = g.session.splash.get();
        QVERIFY(splash->isVisible());
        QCOMPARE(splash->Label2->text(), status);
        QCOMPARE(splash->Label1->text(),
                 QStringLiteral("Click to continue or enter to try again."));
        QCOMPARE(g.session.link().BaudRate, baud);
        QCOMPARE(g.session.link().PortNumber, 1);
        QCOMPARE(g.port->written, probe.repeated(probes));
        const QStringList order{"19200", "19200", "115200", "115200", "9600",
                                "9600",  "38400", "38400",  "57600",  "57600"};
        QCOMPARE(g.port->opens, opensAt(order.mid(0, probes)));
        QVERIFY(!g.session.link().isOpen());

        MainWindow* main = g.form1();
        QVERIFY(!main->isVisible()); // loaded hidden by the first opening
        QCOMPARE(main->Frame3->title(), "Port at " + baud + " Baud");
        QCOMPARE(main->Command4->isEnabled(), buttons);
        QCOMPARE(main->Command5->isEnabled(), buttons);
        QVERIFY(!main->Command2->isEnabled());
        QVERIFY(main->Option1->isChecked());
    }

    void hiddenMainWindowShortensEveryWait() {
        GuiSession g;
        int idles = 0;
        g.session.link().idle = [&] { ++idles; };
        g.session.start();
        QCOMPARE(idles, 10 * 990); // 991 passes each, no idle after the last
    }

    void portThatCannotOpenIsNamed() {
        GuiSession g;
        g.port->openError = QStringLiteral("permission denied, join the dialout group");
        g.session.start();
        QCOMPARE(g.session.splash->Label2->text(),
                 QStringLiteral("COM1 (/dev/fake1): permission denied, join the dialout group"));
        QVERIFY(g.port->written.isEmpty());
        QVERIFY(g.messages.isEmpty()); // the start-up window shows no box
        QCOMPARE(g.session.link().BaudRate, QStringLiteral("57600"));
        QCOMPARE(g.form1()->Frame3->title(), QStringLiteral("Port at 57600 Baud"));
    }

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
        g.port->opens.clear();
        g.port->answers = {ACK};
        StartupWindow* splash = g.session.splash.get();
        if (key == '\r')
            QTest::keyClick(splash, Qt::Key_Return);
        else
            QTest::keyClick(splash, key);
        QCOMPARE(g.session.link().PortNumber, port);
        QCOMPARE(g.port->opens, opensAt({"19200"}, port));
        QCOMPARE(splash->Label2->text(), QStringLiteral("Found ORVIK on 19200 Baud"));
        MainWindow* main = g.form1();
        for (int n = 1; n <= 4; ++n) {
            QRadioButton* option =
                main->findChild<QRadioButton*>(QStringLiteral("Option%1").arg(n));
            QCOMPARE(option->isChecked(), n == port);
            QCOMPARE(option->isEnabled(), n == port);
        }
        QCOMPARE(g.session.link().CommPort, port);
    }

    void keysAndClicksDuringASearchAreIgnored() {
        GuiSession g;
        int idles = 0;
        g.session.link().idle = [&] {
            if (++idles == 5) {
                StartupWindow* splash = g.session.splash.get();
                QTest::keyClick(splash, '2');
                QTest::mouseClick(splash->Frame1, Qt::LeftButton);
            }
        };
        g.session.start();
        QCOMPARE(g.port->opens.size(), 10);
        QCOMPARE(g.session.link().PortNumber, 1);
        QVERIFY(g.session.splash.loaded());
        QVERIFY(!g.form1()->isVisible());
    }

    void foundButtonsStayEnabledAfterAFailedSearch() {
        GuiSession g;
        g.port->answers = {ACK};
        g.session.start();
        QTest::keyClick(g.session.splash.get(), Qt::Key_Return); // nothing answers now
        QCOMPARE(g.session.splash->Label2->text(), QStringLiteral("Sorry ORVIK not detected!"));
        QVERIFY(g.form1()->Command4->isEnabled());
        QVERIFY(g.form1()->Command5->isEnabled());
    }

    void clickShowsTheMainWindow() {
        GuiSession g;
        g.session.start();
        QTest::mouseClick(g.session.splash->Label4, Qt::LeftButton); // on a label inside the frame
        QVERIFY(!g.session.splash.loaded());
        MainWindow* main = g.form1();
        QVERIFY(main->isVisible());
        QCOMPARE(main->windowTitle(), QStringLiteral("ORVIK Image Download Utility"));
        QCOMPARE(main->Text6->text(), QStringLiteral("0"));
        QCOMPARE(main->Text2->text(), QStringLiteral("0"));
        QCOMPARE(main->Text3->text(), QStringLiteral("0"));
        QVERIFY(main->Text4->text().isEmpty());
        QVERIFY(main->Text5->text().isEmpty());
        QCOMPARE(main->Label2->text(), QStringLiteral("None"));
        QCOMPARE(main->Label5->text(), QStringLiteral("0 Bytes"));
        QVERIFY(!main->Check1->isChecked());
        QVERIFY(main->Text1->text().isEmpty());
        QVERIFY(!main->Text1->isEnabled());
        for (QPushButton* b : {main->Command2, main->Command3, main->Command4, main->Command5})
            QVERIFY(!b->isEnabled());
        QVERIFY(main->Command1->isEnabled());
        QVERIFY(main->Command6->isEnabled());
        QVERIFY(main->Image1->pixmap().isNull());
        // Once the main window is visible, a wait is the long one.
        QVERIFY(g.session.mainWindowVisible());
    }
};

QTEST_MAIN(TestSearch)
#include "tst_search.moc"
