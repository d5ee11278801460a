// SPDX-License-Identifier: GPL-3.0-or-later
// How register values are shown as text and read back, strictly for
// sending and leniently for colours.
#include "registers/RegisterTexts.h"

#include <QTest>
#include <algorithm>
#include <climits>

using namespace orvik;

// Checks the conversions as plain functions, with no window or port. A round trip over every byte
// ties the shown form to the strict reading; one table of texts then drives the strict, lenient
// and colour readings side by side, so each row shows where they part.
class TestRegisterTexts : public QObject {
    Q_OBJECT
private slots:
    void hexTextHasNoLeadingZeros() {
        QCOMPARE(hexText(0), QStringLiteral("0"));
        QCOMPARE(hexText(10), QStringLiteral("A"));
        QCOMPARE(hexText(48), QStringLiteral("30"));
        QCOMPARE(hexText(240), QStringLiteral("F0"));
        QCOMPARE(hexText(255), QStringLiteral("FF"));
        for (int v = 0; v <= 255; ++v)
            QCOMPARE(strictHexValue(hexText(v)), std::optional<int>(v));
    }

    void readings_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("strict"); // -1: does not convert to a byte
        QTest::addColumn<int>("lenient");
        QTest::newRow("0") << "0" << 0 << 0;
        QTest::newRow("A") << "A" << 10 << 10;
        QTest::newRow("lower case") << "a" << 10 << 10;
        QTest::newRow("leading zero") << "0A" << 10 << 10;
        QTest::newRow("F0") << "F0" << 240 << 240;
        QTest::newRow("FF") << "FF" << 255 << 255;
        QTest::newRow("blanks around") << " 1A " << 26 << 26;
        // Strict refuses the inner blank; lenient skips it and reads 1A, 26.
        QTest::newRow("blank inside") << "1 A" << -1 << 26;
        QTest::newRow("empty") << "" << -1 << 0;
        QTest::newRow("G5") << "G5" << -1 << 0;
        // Lenient keeps the digits before the first bad character: 1 here, but 0 for "G5", which
        // starts with one.
        QTest::newRow("digits then letters") << "1G" << -1 << 1;
        QTest::newRow("designed text") << "Text1" << -1 << 0;
        QTest::newRow("above a byte") << "100" << -1 << 256;
        QTest::newRow("sign") << "-1" << -1 << 0;
        // Too large for an int: lenient stops at INT_MAX instead of wrapping, so the colour
        // component still comes out as 255.
        QTest::newRow("huge") << "FFFFFFFFFFFF" << -1 << INT_MAX;
    }
    void readings() {
        QFETCH(QString, text);
        QFETCH(int, strict);
        QFETCH(int, lenient);
        const auto s = strictHexValue(text);
        // No row expects a negative byte, so -1 can stand for an empty result.
        QCOMPARE(s.value_or(-1), strict);
        QCOMPARE(lenientHexValue(text), lenient);
        QCOMPARE(colourComponent(text), std::min(lenient, 255));
    }

    void strictTakesTheCallersRange() {
        QCOMPARE(strictHexValue(u"100", 0xFFFF), std::optional<int>(256));
        // 0xF1 is 241, one above the limit passed in.
        QCOMPARE(strictHexValue(u"F1", 240), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestRegisterTexts)
#include "tst_register_texts.moc"
