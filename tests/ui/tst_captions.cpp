// SPDX-License-Identifier: GPL-3.0-or-later
// Captions narrowed to fit the boxes they were drawn for.
#include "ui/gui/Controls.h"
#include "ui/gui/Forms.h"

#include <QFontMetrics>
#include <QTest>

using namespace orvik::ui;

class TestCaptions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { initialiseApplication(); }

    // A caption is narrowed only as far as it must be, and not at all when
    // it fits already or would not fit even at four fifths of its width.
    void condensedOnlyWhenThatMakesItFit_data() {
        QTest::addColumn<double>("boxPerText"); // the box's width for the caption's
        QTest::addColumn<bool>("condensed");
        QTest::newRow("wide enough") << 1.05 << false;
        QTest::newRow("a little short") << 0.93 << true;
        QTest::newRow("far too short") << 0.6 << false;
    }
    void condensedOnlyWhenThatMakesItFit() {
        QFETCH(double, boxPerText);
        QFETCH(bool, condensed);
        QWidget parent;
        const QString caption = QStringLiteral("Reg 04 Horizontal size (Pixel width/8)-1");
        QLabel label(caption, &parent);
        label.setFont(plainFont());
        const int textWidth = QFontMetrics(label.font()).horizontalAdvance(caption);
        label.setGeometry(0, 0, int(textWidth * boxPerText), 20);
        const bool fitted = captionFits(&label, label.font());
        QCOMPARE(fitted, boxPerText >= 1);
        condenseToFit(&label);
        QCOMPARE(label.font().stretch() < 100 && label.font().stretch() > 0, condensed);
        if (condensed) {
            QVERIFY(label.font().stretch() >= 80);
            QVERIFY(QFontMetrics(label.font()).horizontalAdvance(caption) <= label.width());
        }
    }

    // A caption that wraps its words fits when its lines stand in the box's
    // height, the last one's descenders allowed to touch the edge.
    void wrappedCaptionsCountTheirLines() {
        QWidget parent;
        QLabel label(QStringLiteral("Power up block width in bytes-1. Set to FFFF to disable."),
                     &parent);
        label.setWordWrap(true);
        label.setFont(plainFont());
        const QFontMetrics metrics(label.font());
        const int width = metrics.horizontalAdvance(QStringLiteral("Power up block width in")) + 2;
        label.setGeometry(0, 0, width, 2 * metrics.height());
        QVERIFY(!captionFits(&label, label.font()));
        label.setGeometry(0, 0, width, 4 * metrics.height());
        QVERIFY(captionFits(&label, label.font()));
    }
};

QTEST_MAIN(TestCaptions)
#include "tst_captions.moc"
