// SPDX-License-Identifier: GPL-3.0-or-later
// Every command of the module, byte for byte on a scripted port: parameter
// encoding, escapes, leading resets, the replies awaited and where, and the
// frame left open when a check fails.
#include "link/Commands.h"
#include "link/Frame.h"
#include "link/Link.h"
#include "link/Operation.h"
#include "support/FakePort.h"
#include "support/Hex.h"

#include <QTest>
#include <vector>

using namespace orvik;
using namespace orvik::test;

namespace {

using Send = std::function<FrameResult(Link&)>;

// Sends commands through a Link to a scripted port and compares the exact bytes written, how many
// had gone out when each reply was awaited, and the result. QTest runs a function ending in _data
// first, then its partner once per row, so the rows hold the cases and the partner the checks.
// Each test builds its own FakeLink, scripts the answers beforehand and reads the port's records
// after the command returns. Later tests cover callbacks, refused addresses and debug output. This
// pair of bytes suits the data frames because 0x03 needs an escape and 0x41 does not.
const std::vector<std::uint8_t> data0341{0x03, 0x41};

// The debug lines written while a test runs, by category.
QStringList logged;
// Replaces Qt's message handler during the logging test. The message type is dropped and the
// category becomes a prefix, so one string comparison checks both the area and the text.
void recordMessage(QtMsgType, const QMessageLogContext& context, const QString& text) {
    logged << QStringLiteral("%1: %2").arg(QLatin1String(context.category), text);
}

} // namespace

// Lets QTest store a Send in a data column and QFETCH take it out again by type.
Q_DECLARE_METATYPE(Send)

class TestCommands : public QObject {
    Q_OBJECT
private slots:
    // In answers, -1 stands for a reply that does not come in time. The blanks in the hex strings
    // only group bytes for the reader. A wait is recorded by the count of bytes written so far,
    // which shows whether a reply was awaited before or after an escape or the closing ETX ETX.
    void wire_data() {
        QTest::addColumn<Send>("send");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QList<int>>("waitsAfter"); // bytes written when each wait began
        QTest::addColumn<bool>("ok");

        // The last argument makes a NAK as good as an ACK: any reply proves that a device is
        // there. The next row sends the same ten bytes without it, and the same NAK is then a
        // failure.
        QTest::newRow("probe, NAK counts")
            << Send([](Link& l) { return setDisplayAddress(l, 0, true); }) << QList<int>{NAK}
            << hex("0303020012000000 0303") << QList<int>{10} << true;
        QTest::newRow("display address needs ACK")
            << Send([](Link& l) { return setDisplayAddress(l, 0); }) << QList<int>{NAK}
            << hex("03030200120000000303") << QList<int>{10} << false;
        // 768 is 0x000300, sent low byte first as 00 03 00. The 03 gets an escape 00 after it,
        // giving 00 03 00 00, so the frame has 11 bytes with its leading reset where an address
        // without a 03 would take 10.
        QTest::newRow("eeprom 768 escaped")
            << Send([](Link& l) { return setEepromAddress(l, 768, Reset::Leading); })
            << QList<int>{ACK} << hex("0303020013000300000303") << QList<int>{11} << true;
        QTest::newRow("eeprom 256 without reset")
            << Send([](Link& l) { return setEepromAddress(l, 256, Reset::None); })
            << QList<int>{ACK} << hex("0200130001000303") << QList<int>{8} << true;
        // The largest address that three bytes can hold.
        QTest::newRow("eeprom 16777215")
            << Send([](Link& l) { return setEepromAddress(l, 16777215, Reset::None); })
            << QList<int>{ACK} << hex("020013ffffff0303") << QList<int>{8} << true;
        QTest::newRow("eeprom 65536")
            << Send([](Link& l) { return setEepromAddress(l, 65536, Reset::None); })
            << QList<int>{ACK} << hex("0200130000010303") << QList<int>{8} << true;
        // 70000 is 0x011170, so the bytes are 70 11 01. Three different bytes show the order in
        // full, which 65536 with its two zeros does not.
        QTest::newRow("eeprom 70000")
            << Send([](Link& l) { return setEepromAddress(l, 70000, Reset::None); })
            << QList<int>{ACK} << hex("0200137011010303") << QList<int>{8} << true;
        // Three header bytes plus 03 and its escape make 5, where the first DC4 is awaited; 41
        // makes 6, the second DC4; ETX ETX makes 8, the ACK. A wait between 03 and its escape
        // would show as 4.
        QTest::newRow("write data, DC4 after the escape")
            << Send([](Link& l) { return writeData(l, data0341); }) << QList<int>{DC4, DC4, ACK}
            << hex("020011030041 0303") << QList<int>{5, 6, 8} << true;
        // The second DC4 times out after 6 bytes. The command returns there, so ETX ETX must be
        // absent from the wire.
        QTest::newRow("write data, no DC4 leaves the frame open")
            << Send([](Link& l) { return writeData(l, data0341); }) << QList<int>{DC4, -1}
            << hex("020011030041") << QList<int>{5, 6} << false;
        // Here the whole frame has gone out, and the failure comes from the last reply: a DC4 does
        // not pass for the closing ACK.
        QTest::newRow("write data, no closing ACK")
            << Send([](Link& l) { return writeData(l, data0341); }) << QList<int>{DC4, DC4, DC4}
            << hex("0200110300410303") << QList<int>{5, 6, 8} << false;
        // The extents are passed already reduced by one, so 12 and 1 mean 13 x 2. Each goes out as
        // two bytes, low byte first, with one DC4 awaited after the four of them and the ACK after
        // ETX ETX.
        QTest::newRow("show block 13 x 2")
            << Send([](Link& l) { return showBlock(l, false, 12, 1); }) << QList<int>{DC4, ACK}
            << hex("0200140c0001000303") << QList<int>{7, 9} << true;
        QTest::newRow("show compressed block")
            << Send([](Link& l) { return showBlock(l, true, 127, 63); }) << QList<int>{DC4, ACK}
            << hex("02001c7f003f000303") << QList<int>{7, 9} << true;
        QTest::newRow("show block 1 x 1")
            << Send([](Link& l) { return showBlock(l, false, 0, 0); }) << QList<int>{DC4, ACK}
            << hex("020014000000000303") << QList<int>{7, 9} << true;
        // 771 is 0x0303, so each of its bytes is escaped: 03 00 03 00. With the height 00 00 that
        // moves the DC4 wait from 7 bytes to 9.
        QTest::newRow("block width 772 escapes both bytes")
            << Send([](Link& l) { return showBlock(l, false, 771, 0); }) << QList<int>{DC4, ACK}
            << hex("02001403000300 0000 0303") << QList<int>{9, 11} << true;
        // An ACK in place of the DC4 ends the frame just as silence does; the reply must be the
        // one awaited at that point.
        QTest::newRow("show block, no DC4 leaves the frame open")
            << Send([](Link& l) { return showBlock(l, false, 12, 1); }) << QList<int>{ACK}
            << hex("0200140c000100") << QList<int>{7} << false;
        // The DC4 is awaited after the command byte, at 5 bytes, and ETX ETX follows only once it
        // has come.
        QTest::newRow("initialise")
            << Send([](Link& l) { return initialise(l); }) << QList<int>{DC4, ACK}
            << hex("03030200170303") << QList<int>{5, 7} << true;
        QTest::newRow("initialise, no DC4")
            << Send([](Link& l) { return initialise(l); }) << QList<int>{-1} << hex("0303020017")
            << QList<int>{5} << false;
        // With no characters there is no DC4 to wait for: the frame is closed at once and a single
        // ACK is awaited.
        QTest::newRow("empty text")
            << Send([](Link& l) { return writeText(l, {}); }) << QList<int>{ACK}
            << hex("03030200180303") << QList<int>{7} << true;
        // Column and row take one byte each, 80 as 50 and 60 as 3c, and no DC4 is awaited before
        // the frame closes.
        QTest::newRow("text position")
            << Send([](Link& l) { return setTextPosition(l, 80, 60); }) << QList<int>{ACK}
            << hex("020019503c0303") << QList<int>{7} << true;
        // The last parameter is 3, so even these short parameters must pass through the escaping:
        // 01 0f 03 00.
        QTest::newRow("text attribute")
            << Send([](Link& l) { return setTextAttribute(l, 1, 15, 3); }) << QList<int>{ACK}
            << hex("02001a010f03000303") << QList<int>{9} << true;
        // Unlike initialise, this frame has no leading reset, so the DC4 wait falls at 3 bytes and
        // the ACK wait at 5.
        QTest::newRow("clear display")
            << Send([](Link& l) { return clearDisplay(l); }) << QList<int>{DC4, ACK}
            << hex("02001b0303") << QList<int>{3, 5} << true;
        QTest::newRow("clear display, no DC4")
            << Send([](Link& l) { return clearDisplay(l); }) << QList<int>{ACK} << hex("02001b")
            << QList<int>{3} << false;
    }
    // Runs one row on a fresh link. The bytes are compared as spaced hex so that a mismatch can be
    // read in the test output, and they come before the status because they show best where a
    // frame went astray.
    void wire() {
        QFETCH(Send, send);
        QFETCH(QList<int>, answers);
        QFETCH(QByteArray, wire);
        QFETCH(QList<int>, waitsAfter);
        QFETCH(bool, ok);
        FakeLink f;
        f.port.answers.assign(answers.begin(), answers.end());
        QVERIFY(f.link.openLink());
        const FrameResult result = send(f.link);
        QCOMPARE(f.port.written.toHex(' '), wire.toHex(' '));
        QCOMPARE(f.port.waitedAfter, waitsAfter);
        QCOMPARE(result.ok(), ok);
        // The rows that fail must do so because of a reply, not for another reason such as a
        // missing device address.
        QCOMPARE(result.status, ok ? FrameResult::Ok : FrameResult::WrongReply);
    }

    // The first DC4 lets the first byte pass; the ACK then arrives where the second DC4 is due.
    // The result has to keep both codes, since the debug line is built from them.
    void failedCheckTellsWhatWasAwaited() {
        FakeLink f;
        f.port.answers = {DC4, ACK};
        QVERIFY(f.link.openLink());
        const FrameResult r = writeData(f.link, data0341);
        QCOMPARE(r.awaited, DC4);
        QCOMPARE(r.reply, ACK);
    }

    // Three bytes give the counts 0, 1 and 2: the callback gets the index of a byte, so it never
    // reports 3, and a progress display must not wait for the total.
    void writeDataReportsProgress() {
        FakeLink f;
        f.port.answers = {DC4, DC4, DC4, ACK};
        QVERIFY(f.link.openLink());
        QList<int> counts;
        const std::vector<std::uint8_t> data{1, 2, 3};
        QVERIFY(writeData(f.link, data, [&](int n) { counts << n; }).ok());
        QCOMPARE(counts, QList<int>({0, 1, 2}));
    }

    // Without MissingValue::Fails a time-out is handed on as the value 0 and reading goes on. A
    // reply of 0x03 is taken as it comes, since escapes apply to what is sent. The indexes go out
    // one at a time, each followed by its wait.
    void readRegistersTakesValuesAsTheyCome() {
        FakeLink f;
        // Values for indexes 0..3: 0x10, a time-out, 0x03, 0xFF; then ACK.
        f.port.answers = {0x10, -1, 0x03, 0xFF, ACK};
        QVERIFY(f.link.openLink());
        QList<int> values;
        QVERIFY(readRegisters(f.link, 0, 4, [&](int index, std::uint8_t v) {
                    QCOMPARE(index, values.size());
                    values << v;
                }).ok());
        QCOMPARE(values, QList<int>({0x10, 0, 0x03, 0xFF}));
        QCOMPARE(f.port.written.toHex(' '), hex("030302001500010203000303").toHex(' '));
        // The reply to index 3 is awaited after its escape 0.
        QCOMPARE(f.port.waitedAfter, QList<int>({6, 7, 8, 10, 12}));
    }

    // Read for a copy to be written back, a value that does not come ends
    // the frame there, without its ETX ETX; a value 0 that comes is a value.
    void readRegistersCanRequireEveryValue() {
        FakeLink f;
        f.port.answers = {0x00, 0x03, -1, 0xFF, ACK};
        QVERIFY(f.link.openLink());
        QList<int> values;
        const FrameResult result = readRegisters(
            f.link, 0, 4, [&](int, std::uint8_t v) { values << v; }, MissingValue::Fails);
        QCOMPARE(result.status, FrameResult::WrongReply);
        // No particular code was awaited for a value, so both fields are 0. The status has to be
        // used to tell this failure from a value 0.
        QCOMPARE(result.awaited, 0);
        QCOMPARE(result.reply, 0);
        QCOMPARE(values, QList<int>({0x00, 0x03}));
        QCOMPARE(f.port.written.toHex(' '), hex("03030200150001 02").toHex(' '));
    }

    // The start index 72 goes out once, as 48, with no reply awaited after it. The first wait
    // comes at 8 bytes, behind 03 and its escape, the second at 9 behind a0, and the ACK at 11
    // behind ETX ETX.
    void writeRegistersWaitsAfterEachValueOnly() {
        FakeLink f;
        f.port.answers = {DC4, DC4, ACK};
        QVERIFY(f.link.openLink());
        const std::vector<std::uint8_t> values{0x03, 0xA0};
        QVERIFY(writeRegisters(f.link, 72, values).ok());
        QCOMPARE(f.port.written.toHex(' '), hex("0303020016480300a00303").toHex(' '));
        QCOMPARE(f.port.waitedAfter, QList<int>({8, 9, 11}));
    }

    // Codes 30 to 255 make 255 - 30 + 1 = 226.
    void characterSetIs226Codes() {
        const QByteArray codes = characterSetCodes();
        QCOMPARE(codes.size(), 226);
        QCOMPARE(std::uint8_t(codes.front()), 30);
        QCOMPARE(std::uint8_t(codes.back()), 255);
        FakeLink f;
        f.port.answers.assign(226, DC4);
        f.port.answers.push_back(ACK);
        QVERIFY(f.link.openLink());
        const auto* begin = reinterpret_cast<const std::uint8_t*>(codes.constData());
        QVERIFY(writeText(f.link, std::span(begin, std::size_t(codes.size()))).ok());
        // One DC4 per character and the closing ACK: 226 + 1 waits.
        QCOMPARE(f.port.waitedAfter.size(), 227);
    }

    // 300 lies outside 0 to 255. Both commands normally begin with a reset, so an empty port
    // proves that the address is checked before even those first bytes go out.
    void noDeviceAddressWritesNothing() {
        FakeLink f;
        f.host.address = QStringLiteral("300");
        QVERIFY(f.link.openLink());
        QCOMPARE(setDisplayAddress(f.link, 0).status, FrameResult::NoDeviceAddress);
        QCOMPARE(initialise(f.link).status, FrameResult::NoDeviceAddress);
        QVERIFY(f.port.written.isEmpty());
    }

    // Three attempts on one link, each removing one obstacle. The address is judged first, so a
    // bad one leaves the port untouched; then the port's own error is passed on with the number
    // and device name; at last the port opens, and opening alone sends nothing.
    void operationsOpenOnlyWhatTheyCanUse() {
        FakeLink f;
        f.link.setPortNumber(2);
        f.host.address = QStringLiteral("-1");
        QCOMPARE(openForOperation(f.link),
                 QStringLiteral("The device address must be a whole number from 0 to 255."));
        QVERIFY(f.port.opens.isEmpty());

        f.host.address = QStringLiteral("0");
        f.port.openError = QStringLiteral("in use by another program");
        QCOMPARE(openForOperation(f.link),
                 QStringLiteral("Cannot open COM2 (/dev/fake2): in use by another program."));
        QVERIFY(!f.link.isOpen());

        f.port.openError.clear();
        QCOMPARE(openForOperation(f.link), std::nullopt);
        QVERIFY(f.link.isOpen());
        QVERIFY(f.port.written.isEmpty());
    }

    // A failed operation tells, in the debug output of its area, the
    // user's message, the command, what was sent and the reply awaited
    // against the one received. The areas' output is off by default.
    void failedOperationIsLogged_data() {
        QTest::addColumn<Send>("send");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QString>("line");
        // Commands are logged by decimal number and replies in hex: command 17 is the byte 11 on
        // the wire. The bytes listed include the escape.
        QTest::newRow("DC4 missing in a download")
            << Send([](Link& l) { return writeData(l, data0341); }) << QList<int>{DC4, -1}
            << "orvik.image: \"the message\": command 17 (write data) awaited DC4 (14), "
               "received nothing in time; sent since the port was opened: 02 00 11 03 00 41";
        QTest::newRow("NAK for ACK at a text position")
            << Send([](Link& l) { return setTextPosition(l, 1, 2); }) << QList<int>{NAK}
            << "orvik.console: \"the message\": command 25 (set text position) awaited ACK "
               "(06), received NAK (15); sent since the port was opened: 02 00 19 01 02 03 03";
        // Leading reset 2, header 3, start index 1, values 40 and ETX ETX 2 make 48 bytes. The
        // last 32 are therefore thirty values of 11 and the 03 03. The reply 3f has no name, so it
        // appears as bare hex.
        QTest::newRow("a long frame: its count and its last bytes")
            << Send([](Link& l) {
                   const std::vector<std::uint8_t> values(40, 0x11);
                   return writeRegisters(l, 0, values);
               })
            << QList<int>(40, DC4) + QList<int>{0x3f}
            << "orvik.registers: \"the message\": command 22 (write registers) awaited ACK "
               "(06), received 3f; 48 bytes sent since the port was opened, the last 32: " +
                   QString::fromLatin1(QByteArray(30, 0x11).toHex(' ')) + " 03 03";
    }
    // Calls failed() twice with the same frame. The user's message is returned with logging off,
    // and the debug line appears only after the filter rule turns the categories on.
    void failedOperationIsLogged() {
        QFETCH(Send, send);
        QFETCH(QList<int>, answers);
        QFETCH(QString, line);
        FakeLink f;
        f.port.answers.assign(answers.begin(), answers.end());
        // The list is shared by the rows, so lines left from an earlier one would spoil the
        // comparison.
        logged.clear();
        const QtMessageHandler before = qInstallMessageHandler(recordMessage);
        DeviceOperation operation(f.link);
        QCOMPARE(operation.open(), std::nullopt);
        const FrameResult frame = send(f.link);
        QCOMPARE(frame.status, FrameResult::WrongReply);
        QCOMPARE(operation.failed(frame, QStringLiteral("the message")).message,
                 QStringLiteral("the message"));
        QVERIFY(logged.isEmpty()); // off unless asked for
        QLoggingCategory::setFilterRules(QStringLiteral("orvik.*.debug=true"));
        operation.failed(frame, QStringLiteral("the message"));
        // Filter rules and message handler belong to the whole process; both are put back so that
        // the tests after this one run with the usual output.
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(before);
        QCOMPARE(logged, QStringList{line});
    }

    // The port stays open between the two frames, yet the second carries 01 as its address byte.
    // The address must therefore not be kept from the time of opening.
    void addressFieldIsReadAtEveryFrame() {
        FakeLink f;
        f.port.answers = {ACK, ACK};
        QVERIFY(f.link.openLink());
        QVERIFY(setEepromAddress(f.link, 0, Reset::None).ok());
        f.host.address = QStringLiteral(" 1");
        QVERIFY(setEepromAddress(f.link, 0, Reset::None).ok());
        QCOMPARE(f.port.written.toHex(' '), hex("0200130000000303 0201130000000303").toHex(' '));
    }
};

QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
