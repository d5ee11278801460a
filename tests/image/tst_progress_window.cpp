// SPDX-License-Identifier: GPL-3.0-or-later
// The progress window as drawn, its bar's scale and its line of progress.
#include "image/gui/ProgressWindow.h"
#include "support/Controls.h"
#include "ui/gui/Controls.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace orvik;
using namespace orvik::test;

class TestProgressWindow : public QObject {
    Q_OBJECT
private slots:
    void drawnAsDesigned() {
        ui::initialiseApplication();
        ProgressWindow window;
        QCOMPARE(window.objectName(), QStringLiteral("Form3"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Sending..."));
        // At least the designed size, grown to hold the line under the bar.
        QVERIFY(window.width() >= ui::twips(3264));
        QVERIFY(window.height() > ui::twips(564));
        QCOMPARE(window.minimumSize(), window.maximumSize());
        const Qt::WindowFlags flags = window.windowFlags();
        QVERIFY(flags & Qt::CustomizeWindowHint);
        QVERIFY(!(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint)));
        auto* bar = control<QProgressBar>(&window, "ProgressBar1");
        QCOMPARE(bar->pos(), ui::twipsRect(120, 120, 3075, 315).topLeft());
        QCOMPARE(bar->height(), ui::twips(315));
        QCOMPARE(bar->width(), window.width() - 2 * bar->x());
        auto* text = control<QLabel>(&window, "Label1");
        QVERIFY(text->y() > bar->geometry().bottom());
        QVERIFY(text->geometry().bottom() < window.height());
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(bar->value(), 0);
        QVERIFY(control<QLabel>(&window, "Label1")->isVisibleTo(&window));
        QVERIFY(!control<QPushButton>(&window, "Command1")->isVisibleTo(&window));
    }

    // The widest lines a download shows fit under the bar, whole: the
    // rate of five digits at 115200 baud, six to the emulator, the counts
    // of the EEPROM's 16 MiB and hours left.
    void widestLinesFit_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<QString>("ends");
        QTest::newRow("a picture at 115200 baud")
            << qint64(65280) << qint64(76800) << 1000 << "65280 bytes/s  0:01 left";
        QTest::newRow("a layout to the emulator")
            << qint64(4567890) << qint64(16777216) << 10000 << "456789 bytes/s  0:27 left";
        QTest::newRow("16 MiB at 9600 baud")
            << qint64(4800) << qint64(16777216) << 10000 << "480 bytes/s  9:42:23 left";
    }
    void widestLinesFit() {
        QFETCH(qint64, bytes);
        QFETCH(qint64, total);
        QFETCH(int, elapsedMs);
        QFETCH(QString, ends);
        ProgressWindow window;
        window.showStopButton();
        auto* text = control<QLabel>(&window, "Label1");
        const QString line = progressLine(bytes, total, std::chrono::milliseconds(elapsedMs));
        QVERIFY2(line.endsWith(ends), qPrintable(line));
        const int needed = text->fontMetrics().horizontalAdvance(line.trimmed());
        QVERIFY2(
            needed <= text->width(),
            qPrintable(QStringLiteral("%1 px for a label of %2").arg(needed).arg(text->width())));
        QVERIFY(window.rect().contains(text->geometry()));
    }

    // Several pictures counted as one: the bytes under the bar, and "Stop",
    // which asks once.
    void severalPicturesShowTheBytesAndStop() {
        ProgressWindow window;
        int stops = 0;
        window.onStopAsked = [&stops] { ++stops; };
        window.showStopButton();
        window.showNow();
        auto* details = control<QLabel>(&window, "Label1");
        auto* stop = control<QPushButton>(&window, "Command1");
        QVERIFY(details->isVisible());
        QVERIFY(stop->isVisible());
        for (QWidget* w : {static_cast<QWidget*>(details), static_cast<QWidget*>(stop),
                           static_cast<QWidget*>(window.progressBar)})
            QVERIFY(window.rect().contains(w->geometry()));
        QVERIFY2(details->text().startsWith(QLatin1String("0 / 0 bytes")),
                 qPrintable(details->text()));
        // The last byte is always shown.
        window.setBytes(46676, 46676);
        QCOMPARE(window.progressBar->maximum(), 46676);
        QCOMPARE(window.progressBar->value(), 46676);
        QVERIFY2(details->text().startsWith(QLatin1String("46676 / 46676 bytes  100%")),
                 qPrintable(details->text()));
        QTest::mouseClick(stop, Qt::LeftButton);
        QTest::mouseClick(stop, Qt::LeftButton);
        QCOMPARE(stops, 1);
        QVERIFY(window.stopAsked());
    }

    // Only the download unloads it: a close request is refused.
    void closeRequestIsRefused() {
        ProgressWindow window;
        window.showNow();
        QVERIFY(window.isVisible());
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
    }

    // The bytes confirmed, the rate and the time left, as the command line
    // shows them: the first line at once, before a byte is sent, and the
    // first byte confirmed at once.
    void progressLineUnderTheBar() {
        ProgressWindow window;
        window.showNow(5);
        auto* text = control<QLabel>(&window, "Label1");
        QCOMPARE(text->text(), QStringLiteral("0 / 5 bytes    0%  - bytes/s  - left"));
        window.setConfirmed(1);
        QVERIFY2(text->text().startsWith(QStringLiteral("1 / 5 bytes   20%  ")),
                 qPrintable(text->text()));
        QVERIFY2(text->text().endsWith(QStringLiteral(" left")), qPrintable(text->text()));
    }

    void scaleAndValue_data() {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("barMaximum");
        QTest::newRow("nothing to send: an empty bar, not a busy one") << 0 << 1;
        QTest::newRow("2") << 2 << 2;
        QTest::newRow("100") << 100 << 100;
    }
    void scaleAndValue() {
        QFETCH(int, maximum);
        QFETCH(int, barMaximum);
        ProgressWindow window;
        window.setValue(1);
        window.setMaximum(maximum);
        QCOMPARE(window.maximum(), maximum);
        QCOMPARE(window.progressBar->maximum(), barMaximum);
        QCOMPARE(window.progressBar->value(), 0);
        QSignalSpy changes(window.progressBar, &QProgressBar::valueChanged);
        for (int value : {0, 0, 1, 1, 1})
            window.setValue(value);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(window.progressBar->value(), 1);
    }
};

QTEST_MAIN(TestProgressWindow)
#include "tst_progress_window.moc"
