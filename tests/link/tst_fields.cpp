// SPDX-License-Identifier: GPL-3.0-or-later
// Field numbers, the values read from fields, the character set and the
// names of the ports: pure functions over plain values.
#include "link/FieldNumber.h"
#include "link/Fields.h"
#include "link/Frame.h"
#include "link/PortNames.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

using namespace orvik;

// Checks how text typed into a field becomes a number and then a value fit to send. fieldNumber
// reads as far as the text makes sense, readField also tells whether anything was left over, and
// the address and extent fields round half to even and refuse what falls out of range with a
// message for the user. Text codes and port names are tested the same way, from plain input to
// plain result. Tests that change the locale or the environment put it back at their end.
class TestFields : public QObject {
    Q_OBJECT
private slots:
    void fieldNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("initial") << "0" << 0.0;
        QTest::newRow("scroll bar form") << " 7" << 7.0;
        QTest::newRow("trailing letters") << "12abc" << 12.0;
        // Blanks, tabs and line feeds are skipped wherever they stand, so this is one number and
        // not four.
        QTest::newRow("blanks inside") << "1 2\t3\n4" << 1234.0;
        QTest::newRow("no digits") << "abc" << 0.0;
        QTest::newRow("sign only") << "-" << 0.0;
        QTest::newRow("negative") << "-42" << -42.0;
        QTest::newRow("plus") << "+5" << 5.0;
        QTest::newRow("sign then blank") << "- 5" << -5.0;
        QTest::newRow("fraction") << "2.5" << 2.5;
        QTest::newRow("leading point") << ".5" << 0.5;
        QTest::newRow("second point stops") << "1.2.3" << 1.2;
        // Reading stops at the comma and keeps the 2, whatever the locale.
        QTest::newRow("comma is not a point") << "2,5" << 2.0;
        QTest::newRow("exponent") << "1e3" << 1000.0;
        QTest::newRow("negative exponent") << "25E-1" << 2.5;
        QTest::newRow("letter e without digits") << "12e" << 12.0;
        // An exponent without digits is dropped together with its letter and sign, leaving 12.
        QTest::newRow("exponent sign without digits") << "12e+x" << 12.0;
        QTest::newRow("hex") << "&H1F" << 31.0;
        QTest::newRow("hex lower case") << "&hff" << 255.0;
        QTest::newRow("hex stops at non-digit") << "&H1G" << 1.0;
        QTest::newRow("hex with blanks") << " & H 1 0" << 16.0;
        QTest::newRow("hex without digits") << "&H" << 0.0;
        QTest::newRow("ampersand alone") << "&" << 0.0;
        // 2 x 4096 + 5 x 256 + 8 x 16 = 9600.
        QTest::newRow("0x hex") << "0x2580" << 9600.0;
        QTest::newRow("0X hex, either case") << "0XfF" << 255.0;
        QTest::newRow("0x hex stops at non-digit") << "0x1G" << 1.0;
        QTest::newRow("0x hex with blanks") << " 0 x 1 0" << 16.0;
        QTest::newRow("0x without a digit is 0") << "0x" << 0.0;
        QTest::newRow("0x before a non-digit is 0") << "0xg" << 0.0;
        // The hex prefix counts only at the very start. After a sign the 0 is read as a decimal
        // digit and the x ends the number.
        QTest::newRow("0x after a sign is 0") << "-0x10" << 0.0;
        // Likewise here: the 0 before the x is not the first digit, so the number is 10.
        QTest::newRow("0x after another digit") << "10x5" << 10.0;
        QTest::newRow("huge") << "1e999" << HUGE_VAL;
        QTest::newRow("huge negative") << "-1e999" << -HUGE_VAL;
        QTest::newRow("tiny") << "1e-999" << 0.0;
        // Overflow and underflow follow from the digits and the exponent
        // together, whatever letters the text holds.
        QTest::newRow("huge with a negative exponent")
            << "1" + QString(400, u'0') + "e-1" << HUGE_VAL;
        QTest::newRow("tiny without an exponent") << "0." + QString(400, u'0') + "1" << 0.0;
        // The text is 1e-401 and the exponent lifts it to 1e-396, still far below the smallest
        // double, so the result stays 0 although the exponent is positive.
        QTest::newRow("tiny with a positive exponent") << "0." + QString(400, u'0') + "1e+5" << 0.0;
        // Thirty nines do not fit a 64-bit integer, so the exponent must not wrap round into a
        // small or negative one.
        QTest::newRow("huge exponent digits") << "1e" + QString(30, u'9') << HUGE_VAL;
        QTest::newRow("tiny exponent digits") << "1e-" + QString(30, u'9') << 0.0;
    }
    void fieldNumber() {
        QFETCH(QString, text);
        QFETCH(double, value);
        // The qualified name is needed because the slot of the same name hides the function inside
        // this class.
        QCOMPARE(orvik::fieldNumber(text), value);
    }

    // Whether the whole text went into the number: what the main window
    // tells its user about.
    void wholeText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("whole");
        // Nothing typed is nothing left over: an empty field reads as 0 and counts as whole.
        QTest::newRow("empty") << "" << true;
        QTest::newRow("blanks alone") << " \t\n" << true;
        QTest::newRow("scroll bar form") << " 7" << true;
        QTest::newRow("blanks inside") << "9 600" << true;
        QTest::newRow("fraction") << "2.5" << true;
        QTest::newRow("exponent") << "1e3" << true;
        QTest::newRow("&H hex") << "&H2580" << true;
        QTest::newRow("0x hex") << "0x2580" << true;
        QTest::newRow("comma") << "9,600" << false;
        QTest::newRow("trailing letters") << "12abc" << false;
        QTest::newRow("no digits") << "abc" << false;
        QTest::newRow("sign only") << "-" << false;
        QTest::newRow("letter e without digits") << "12e" << false;
        QTest::newRow("&H without digits") << "&H" << false;
        QTest::newRow("&H stops") << "&H1G" << false;
        // The value is 0, just as for an empty field; only this flag tells the two apart.
        QTest::newRow("0x without digits") << "0x" << false;
        QTest::newRow("0x stops") << "0x1G" << false;
    }
    void wholeText() {
        QFETCH(QString, text);
        QFETCH(bool, whole);
        const FieldReading reading = readField(text);
        QCOMPARE(reading.whole, whole);
        // Both ways of reading must agree on the value, whether or not the text was used up.
        QCOMPARE(reading.value, orvik::fieldNumber(text));
    }

    // Switches both Qt's default locale and the C library's to German, where the comma is the
    // decimal sign, since a conversion could lean on either.
    void decimalPointIgnoresLocale() {
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German));
        std::setlocale(LC_ALL, "de_DE.UTF-8");
        QCOMPARE(orvik::fieldNumber(u"2.5"), 2.5);
        QCOMPARE(orvik::fieldNumber(u"2,5"), 2.0);
        std::setlocale(LC_ALL, "C");
        QLocale::setDefault(before);
    }

    // Every character: the sixteen digits of either case have their
    // values, nothing else (the letters after F, the neighbours of the
    // ranges, the fullwidth digits) is a digit.
    void hexDigits() {
        const QString digits = QStringLiteral("0123456789abcdefABCDEF");
        // The counter is an int because a 16-bit one would wrap at 0xFFFF and the loop would never
        // end.
        for (int c = 0; c <= 0xFFFF; ++c) {
            const int at = int(digits.indexOf(QChar(c)));
            // The first 16 places are the values themselves. Capitals start at place 16, so A
            // gives 16 - 6 = 10 and F gives 21 - 6 = 15.
            const int expected = at < 0 ? -1 : (at < 16 ? at : at - 6);
            QCOMPARE(hexDigitValue(char16_t(c)), expected);
        }
    }

    void roundingHalfToEven_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("rounded");
        QTest::newRow("2.5") << 2.5 << 2.0;
        QTest::newRow("3.5") << 3.5 << 4.0;
        QTest::newRow("-2.5") << -2.5 << -2.0;
        QTest::newRow("0.5") << 0.5 << 0.0;
        QTest::newRow("2.51") << 2.51 << 3.0;
        // The case of a block extent of 12.5: one is taken off before rounding, and 11.5 goes to
        // the even 12.
        QTest::newRow("12.5 less one") << 11.5 << 12.0;
    }
    void roundingHalfToEven() {
        QFETCH(double, value);
        QFETCH(double, rounded);
        QCOMPARE(roundHalfEven(value), rounded);
    }

    void deviceAddress_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("address"); // -1: refused
        QTest::newRow("initial") << "0" << 0;
        QTest::newRow("scroll bar") << " 7" << 7;
        QTest::newRow("letters") << "12abc" << 12;
        QTest::newRow("hex") << "&H1F" << 31;
        QTest::newRow("half down") << "2.5" << 2;
        QTest::newRow("half up") << "3.5" << 4;
        QTest::newRow("top") << "255" << 255;
        QTest::newRow("rounds to top") << "255.4" << 255;
        // The range is checked after rounding: 255.5 becomes 256 and is refused, while 255.4
        // becomes 255 and passes.
        QTest::newRow("rounds past top") << "255.5" << -1;
        QTest::newRow("256") << "256" << -1;
        QTest::newRow("negative") << "-1" << -1;
        // -0.5 rounds to zero, so a negative text can still give a valid address.
        QTest::newRow("rounds to zero") << "-0.5" << 0;
        QTest::newRow("huge") << "1e999" << -1;
        QTest::newRow("huge with e-") << "1" + QString(400, u'0') + "e-1" << -1;
        QTest::newRow("tiny without e") << "0." + QString(400, u'0') + "1" << 0;
    }
    void deviceAddress() {
        QFETCH(QString, text);
        QFETCH(int, address);
        const auto checked = deviceAddressField(text);
        // The plain function and the one with a message must accept and refuse the same texts.
        QCOMPARE(orvik::deviceAddress(text).has_value(), address >= 0);
        if (address < 0) {
            QVERIFY(!checked);
            QCOMPARE(checked.problem,
                     QStringLiteral("The device address must be a whole number from 0 to 255."));
        } else {
            QCOMPARE(int(*checked), address);
            QCOMPARE(int(*orvik::deviceAddress(text)), address);
        }
    }

    // The top value is 2^24 - 1, the most three bytes hold. The name passed in reappears in the
    // message, so one check serves several fields.
    void address24() {
        QCOMPARE(*address24Field(u"2.5", QStringLiteral("EEPROM address")), 2u);
        QCOMPARE(*address24Field(u"3.5", QStringLiteral("EEPROM address")), 4u);
        QCOMPARE(*address24Field(u"16777215", QStringLiteral("EEPROM address")), 16777215u);
        const auto over = address24Field(u"16777216", QStringLiteral("display address"));
        QVERIFY(!over);
        QCOMPARE(over.problem,
                 QStringLiteral("The display address must be a whole number from 0 to 16777215."));
        QVERIFY(!address24Field(u"-1", QStringLiteral("EEPROM address")));
    }

    // One is subtracted first and the result rounded then. For 13.5 that gives 12.5 and so 12;
    // rounding first would give 14 and send 13. The top, 65536, goes out as 65535 and just fits
    // two bytes.
    void blockExtent_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("sent"); // X - 1 on the wire, -1: refused
        QTest::newRow("1") << "1" << 0;
        QTest::newRow("13") << "13" << 12;
        QTest::newRow("13.5") << "13.5" << 12;
        QTest::newRow("12.5") << "12.5" << 12;
        QTest::newRow("65536") << "65536" << 65535;
        QTest::newRow("65537") << "65537" << -1;
        // An empty field reads as 0, and 0 - 1 falls below the range.
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("0") << "0" << -1;
        // 0.6 - 1 = -0.4 rounds to 0 and is accepted as an extent of 1, while 0.4 - 1 = -0.6
        // rounds to -1 and is refused.
        QTest::newRow("0.6 less one rounds to 0") << "0.6" << 0;
        QTest::newRow("0.4 less one rounds to -1") << "0.4" << -1;
        QTest::newRow("1.4 less one rounds to 0") << "1.4" << 0;
    }
    void blockExtent() {
        QFETCH(QString, text);
        QFETCH(int, sent);
        const auto checked = blockExtentField(text, QStringLiteral("block width"));
        if (sent < 0) {
            QVERIFY(!checked);
            QCOMPARE(checked.problem, QStringLiteral("The block width must be from 1 to 65536."));
        } else {
            QCOMPARE(int(*checked), sent);
        }
    }

    // Characters are turned into Windows-1252 codes: the euro sign becomes 80, the trade mark sign
    // 99. Line ends pass unchanged, and an empty text is valid and gives no codes.
    void textCodes() {
        const auto codes = orvik::textCodes(QStringLiteral("A\u00e9\u20ac\u2122\u0178\r\n"));
        QVERIFY(codes);
        QCOMPARE(*codes, QByteArray("A\xe9\x80\x99\x9f\r\n", 7));
        QVERIFY(orvik::textCodes(QString()));
        QCOMPARE(orvik::textCodes(QString())->size(), 0);

        const auto refused = orvik::textCodes(QStringLiteral("ok \u0410"));
        QVERIFY(!refused);
        // The Cyrillic letter looks like a Latin A, so the message gives its code point as well.
        // Positions count from 1: the letter has index 3 and is reported at 4.
        QVERIFY(refused.problem.contains(QStringLiteral("\"\u0410\" (U+0410) at position 4")));
        // The five codes of the range 0x80..0x9F that stand for nothing are
        // not reached by their C1 control characters either.
        QVERIFY(!cp1252Code(0x81));
        QVERIFY(!cp1252Code(0x9D));
        QVERIFY(!cp1252Code(0x1F600));
    }

    // USB adapters come first, then ACM devices, then built-in ports, each kind ordered by number:
    // as plain text ttyUSB10 would sort before ttyUSB2.
    void portNames() {
        const QStringList system = orderSerialDevices(
            {"/dev/ttyS1", "/dev/ttyACM0", "/dev/ttyUSB10", "/dev/ttyS0", "/dev/ttyUSB2"});
        QCOMPARE(system, QStringList({"/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyACM0", "/dev/ttyS0",
                                      "/dev/ttyS1"}));
        // Port numbers count from 1 in that order. A device named outright wins even if it is not
        // in the list, and a number past the end gives an empty name.
        QCOMPARE(resolvePort(1, {}, system), QStringLiteral("/dev/ttyUSB2"));
        QCOMPARE(resolvePort(3, {}, system), QStringLiteral("/dev/ttyACM0"));
        QCOMPARE(resolvePort(2, "/dev/pts/7", system), QStringLiteral("/dev/pts/7"));
        QCOMPARE(resolvePort(4, {}, {"/dev/ttyS0"}), QString());

        // The environment variable ties a port number to a fixed device.
        qputenv("ORVIK_COM3", "/dev/serial/by-id/usb-module");
        QCOMPARE(deviceForPort(3), QStringLiteral("/dev/serial/by-id/usb-module"));
        qunsetenv("ORVIK_COM3");
    }

    void serialPortList() {
        QVERIFY(serialPortListProblem().isEmpty());
        QTemporaryDir dir;
        // The directory exists but nothing was created in it, so this path is sure to be missing.
        const QString missing = dir.path() + "/tty";
        QCOMPARE(serialPortListProblem(missing),
                 missing + " does not exist, so the serial ports cannot be listed");
    }
};

QTEST_GUILESS_MAIN(TestFields)
#include "tst_fields.moc"
