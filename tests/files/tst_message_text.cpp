// SPDX-License-Identifier: GPL-3.0-or-later
// Counts as messages and tables write them: thousands set apart by commas,
// a sign kept in front of its first group.
#include "files/MessageText.h"

#include <QTest>

class TestMessageText : public QObject {
    Q_OBJECT

private slots:
    void grouped_data() {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0";
        QTest::newRow("three digits") << qint64(999) << "999";
        QTest::newRow("four digits") << qint64(1000) << "1,000";
        QTest::newRow("six digits") << qint64(131072) << "131,072";
        QTest::newRow("seven digits") << qint64(16777216) << "16,777,216";
        QTest::newRow("negative, three digits") << qint64(-280) << "-280";
        QTest::newRow("negative, four digits") << qint64(-1280) << "-1,280";
        QTest::newRow("negative, six digits") << qint64(-131072) << "-131,072";
    }
    void grouped() {
        QFETCH(qint64, n);
        QFETCH(QString, text);
        QCOMPARE(orvik::grouped(n), text);
    }
};

QTEST_APPLESS_MAIN(TestMessageText)
#include "tst_message_text.moc"
