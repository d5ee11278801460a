// SPDX-License-Identifier: GPL-3.0-or-later
// The progress window as drawn, and its bar's scale.
#include "image/gui/ProgressWindow.h"
#include "support/Controls.h"
#include "ui/gui/Controls.h"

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
        QCOMPARE(window.size(), QSize(ui::twips(3264), ui::twips(564)));
        QCOMPARE(window.minimumSize(), window.maximumSize());
        const Qt::WindowFlags flags = window.windowFlags();
        QVERIFY(flags & Qt::CustomizeWindowHint);
        QVERIFY(!(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint)));
        auto* bar = control<QProgressBar>(&window, "ProgressBar1");
        QCOMPARE(bar->geometry(), ui::twipsRect(120, 120, 3075, 315));
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(bar->value(), 0);
    }

    // Only the download unloads it: a close request is refused.
    void closeRequestIsRefused() {
        ProgressWindow window;
        window.showNow();
        QVERIFY(window.isVisible());
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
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
