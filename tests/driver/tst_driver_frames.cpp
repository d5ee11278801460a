// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware driver's commands beside the utility's own, on the same
// scripted replies from a fresh start: the same bytes on the wire, the
// replies awaited after the same bytes, the frame left open where a check
// fails and closed by the next frame; and what the driver alone does: the
// failure named, values refused with nothing sent, late replies dropped.
#include "image/Download.h"
#include "link/Commands.h"
#include "link/Frame.h"
#include "link/Link.h"
#include "support/FakePort.h"
#include "support/Hex.h"

#include "orvik.h"

#include <QTest>
#include <cstring>
#include <deque>
#include <vector>

using namespace orvik;
using namespace orvik::test;

namespace {

// The driver's end of a scripted line: each reply wait takes the next
// answer (-1: none in time); what came before a call is `pending`, which
// a read of no time-out finds.
struct ScriptedPort {
    // Taken from the front, one for each timed wait. Once the script has run out, further waits
    // end like a -1, with no reply.
    std::deque<int> answers;
    QByteArray pending;
    QByteArray written;
    // Compared between the two sides, this shows where in a frame each reply was awaited, which
    // the bytes alone cannot tell.
    QList<int> waitedAfter; // bytes written when each wait began
    bool writeFails = false;
};

// A failing port records nothing, so `written` holds only the bytes that were accepted.
int writeByte(void* context, std::uint8_t byte) {
    auto* port = static_cast<ScriptedPort*>(context);
    if (port->writeFails)
        return -1;
    port->written.append(char(byte));
    return 0;
}

// Keeps the port's convention: 1 for a byte delivered, 0 for none in time. Pending bytes are
// served first whatever the time-out, as a real line's receive buffer would give them before
// waiting.
int readByte(void* context, std::uint8_t* byte, std::uint32_t timeoutMs) {
    auto* port = static_cast<ScriptedPort*>(context);
    if (!port->pending.isEmpty()) {
        *byte = std::uint8_t(port->pending.at(0));
        port->pending.remove(0, 1);
        return 1;
    }
    // A read without a time-out only looks for leftovers. It must neither use up an answer nor
    // count as a wait, or the script would run out of step with the utility's side.
    if (timeoutMs == 0)
        return 0;
    // Noted before the answer is looked up, so a wait that ends without a reply is counted too.
    port->waitedAfter << int(port->written.size());
    if (port->answers.empty())
        return 0;
    const int answer = port->answers.front();
    port->answers.pop_front();
    if (answer < 0)
        return 0;
    *byte = std::uint8_t(answer);
    return 1;
}

// The device is given a pointer to this object's own port, so a Driver has to stay where it was
// built; a copy's device would still talk to the first one's port.
struct Driver {
    explicit Driver(const QList<int>& answers) {
        port.answers.assign(answers.begin(), answers.end());
        orvik_init(&device, orvik_port{writeByte, readByte, &port}, 0);
    }
    // Describes the outcome of the latest call on the device, so it is to be read before another
    // call is made.
    QString failure() const {
        char text[120];
        orvik_describe_failure(&device, text, sizeof text);
        return QString::fromLatin1(text);
    }
    ScriptedPort port;
    orvik_device device{};
};

// The utility's link on a scripted port at the start of a run, as the
// command line has it: it cannot know where a run before left the module.
struct Utility {
    // The link takes references to port and host, so both are declared before it: they are built
    // first and destroyed last. The script and the settings are in place before the link is
    // opened, since opening it may already talk to the port.
    explicit Utility(const QList<int>& answers) : link(port, host) {
        host.port = &port;
        link.deviceForPort = [](int n) { return QStringLiteral("/dev/fake%1").arg(n); };
        link.idle = [] {};
        link.setEventInterval({});
        link.setLineSpeed(LineSpeed::Baud19200);
        port.answers.assign(answers.begin(), answers.end());
        link.openLink();
    }
    FakePort port;
    FakeHost host;
    Link link;
};

using UtilitySide = std::function<void(Link&)>;
using DriverSide = std::function<orvik_status(orvik_device*)>;

// The byte 0x03 is ETX, which a frame has to escape, so these two bytes exercise both an escaped
// and a plain one. They live at file scope because the rows' lambdas use them long after the data
// function has returned.
const std::vector<std::uint8_t> data0341{0x03, 0x41};
const std::vector<std::uint8_t> registerValues{0x03, 0x41};

} // namespace

// Lets Qt Test keep the two function types in table columns and fetch them again by type. It has
// to stand at global scope, after the aliases are defined.
Q_DECLARE_METATYPE(UtilitySide)
Q_DECLARE_METATYPE(DriverSide)

class TestDriverFrames : public QObject {
    Q_OBJECT

private slots:
    // The first answer of every script is the one to the ETX ETX that
    // begins a run: none, from an idle module.
    void sameAsTheUtility_data() {
        // Each row gives the same operation for both sides, one script that each side plays
        // through on its own port, and the failure text expected from the driver.
        QTest::addColumn<UtilitySide>("utility");
        QTest::addColumn<DriverSide>("driver");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QString>("failure");

        QTest::newRow("display address, leading reset")
            << UtilitySide([](Link& l) { setDisplayAddress(l, 0x112233); })
            << DriverSide([](orvik_device* d) { return orvik_set_display_address(d, 0x112233); })
            << QList<int>{-1, ACK} << "ORVIK_OK";
        // All three address bytes equal ETX, so each of them has to be escaped on the wire.
        QTest::newRow("display address 3-3-3 escaped, NAK")
            << UtilitySide([](Link& l) { setDisplayAddress(l, 0x030303); })
            << DriverSide([](orvik_device* d) { return orvik_set_display_address(d, 0x030303); })
            << QList<int>{-1, NAK} << "ORVIK_NAK: set display address: NAK where ACK was awaited";
        // 768 is 0x000300, so one of the address bytes is an ETX that needs escaping.
        QTest::newRow("EEPROM address 768")
            << UtilitySide([](Link& l) { setEepromAddress(l, 768, Reset::None); })
            << DriverSide([](orvik_device* d) { return orvik_set_eeprom_address(d, 768); })
            << QList<int>{-1, ACK} << "ORVIK_OK";
        // The escaped 0x03 costs one more DC4 than a frame without an escape: the script holds
        // DC4, DC4, ACK where show block has only DC4, ACK.
        QTest::newRow("write data, DC4 after the escape")
            << UtilitySide([](Link& l) { writeData(l, data0341); })
            << DriverSide([](orvik_device* d) { return orvik_write_data(d, data0341.data(), 2); })
            << QList<int>{-1, DC4, DC4, ACK} << "ORVIK_OK";
        // The first DC4 arrives and the one after the escape does not, so the frame breaks off in
        // the middle of its data.
        QTest::newRow("write data, no DC4")
            << UtilitySide([](Link& l) { writeData(l, data0341); })
            << DriverSide([](orvik_device* d) { return orvik_write_data(d, data0341.data(), 2); })
            << QList<int>{-1, DC4, -1} << "ORVIK_NO_REPLY: write data: no DC4 came in time";
        // Sizes are passed as one less than the count, so 12 and 1 stand for 13 x 2.
        QTest::newRow("show block 13 x 2")
            << UtilitySide([](Link& l) { showBlock(l, false, 12, 1); })
            << DriverSide([](orvik_device* d) { return orvik_show_block(d, 12, 1); })
            << QList<int>{-1, DC4, ACK} << "ORVIK_OK";
        // 771 is 0x0303, so both bytes of the width need escaping.
        QTest::newRow("show compressed block 772 wide")
            << UtilitySide([](Link& l) { showBlock(l, true, 771, 63); })
            << DriverSide([](orvik_device* d) { return orvik_show_compressed_block(d, 771, 63); })
            << QList<int>{-1, DC4, ACK} << "ORVIK_OK";
        QTest::newRow("show block, NAK at its end")
            << UtilitySide([](Link& l) { showBlock(l, false, 12, 1); })
            << DriverSide([](orvik_device* d) { return orvik_show_block(d, 12, 1); })
            << QList<int>{-1, DC4, NAK} << "ORVIK_NAK: show block: NAK where ACK was awaited";
        // A reply that is neither the awaited one nor NAK is reported with its decimal value,
        // apart from a refusal by NAK.
        QTest::newRow("show block, a wrong reply for DC4")
            << UtilitySide([](Link& l) { showBlock(l, false, 12, 1); })
            << DriverSide([](orvik_device* d) { return orvik_show_block(d, 12, 1); })
            << QList<int>{-1, 9} << "ORVIK_WRONG_REPLY: show block: reply 9 where DC4 was awaited";
        // The middle value, 3, is the same byte as ETX. In a reply it is plain data and must not
        // end the read.
        QTest::newRow("read registers 2 to 4") << UtilitySide([](Link& l) {
            readRegisters(l, 2, 3, {});
        }) << DriverSide([](orvik_device* d) {
            std::uint8_t values[3];
            return orvik_read_registers(d, 2, 3, values);
        }) << QList<int>{-1, 10, 3, 11, ACK} << "ORVIK_OK";
        // The utility is told to fail on a missing value so that it stops at the same wait as the
        // driver.
        QTest::newRow("read registers, a value missing")
            << UtilitySide([](Link& l) { readRegisters(l, 2, 3, {}, MissingValue::Fails); })
            << DriverSide([](orvik_device* d) {
                   std::uint8_t values[3];
                   return orvik_read_registers(d, 2, 3, values);
               })
            << QList<int>{-1, 10, -1}
            << "ORVIK_NO_REPLY: read registers: no register value came in time";
        QTest::newRow("write registers from 3") << UtilitySide([](Link& l) {
            writeRegisters(l, 3, registerValues);
        }) << DriverSide([](orvik_device* d) {
            // The first register is 3 and the first value is 0x03, so an ETX byte occurs in the
            // index as well as in the data.
            return orvik_write_registers(d, 3, registerValues.data(), 2);
        }) << QList<int>{-1, DC4, DC4, ACK} << "ORVIK_OK";
        QTest::newRow("initialise")
            << UtilitySide([](Link& l) { initialise(l); })
            << DriverSide([](orvik_device* d) { return orvik_initialise(d); })
            << QList<int>{-1, DC4, ACK} << "ORVIK_OK";
        // 0x80 is 128, which is how the failure text shows it.
        QTest::newRow("initialise, ACK at another speed")
            << UtilitySide([](Link& l) { initialise(l); })
            << DriverSide([](orvik_device* d) { return orvik_initialise(d); })
            << QList<int>{-1, DC4, 0x80}
            << "ORVIK_WRONG_REPLY: initialise: reply 128 where ACK was awaited";
        QTest::newRow("write text") << UtilitySide([](Link& l) { writeText(l, data0341); })
                                    << DriverSide([](orvik_device* d) {
                                           // The text is split in two because a hex escape takes
                                           // in as many hex digits as follow: "\x03A" would be the
                                           // single byte 0x3A.
                                           return orvik_write_text(d,
                                                                   "\x03"
                                                                   "A",
                                                                   2);
                                       })
                                    << QList<int>{-1, DC4, DC4, ACK} << "ORVIK_OK";
        // With no text there is no DC4 to wait for; the frame goes straight to its ACK.
        QTest::newRow("write no text")
            << UtilitySide([](Link& l) { writeText(l, {}); })
            << DriverSide([](orvik_device* d) { return orvik_write_text(d, "", 0); })
            << QList<int>{-1, ACK} << "ORVIK_OK";
        // These are the highest positions accepted; 81 and 61 are refused further down.
        QTest::newRow("text position 80, 60")
            << UtilitySide([](Link& l) { setTextPosition(l, 80, 60); })
            << DriverSide([](orvik_device* d) { return orvik_set_text_position(d, 80, 60); })
            << QList<int>{-1, ACK} << "ORVIK_OK";
        QTest::newRow("text attribute 8x16, 3 on 0")
            << UtilitySide([](Link& l) { setTextAttribute(l, 1, 3, 0); })
            << DriverSide([](orvik_device* d) { return orvik_set_text_attribute(d, 1, 3, 0); })
            << QList<int>{-1, ACK} << "ORVIK_OK";
        QTest::newRow("clear display, no DC4")
            << UtilitySide([](Link& l) { clearDisplay(l); })
            << DriverSide([](orvik_device* d) { return orvik_clear_display(d); })
            << QList<int>{-1, -1} << "ORVIK_NO_REPLY: clear display: no DC4 came in time";
        // One call makes three frames: the display address with its ACK, the EEPROM address with
        // its ACK, then the block with DC4 and ACK.
        QTest::newRow("block transfer")
            << UtilitySide([](Link& l) { transferBlock(l, 0x0F28, 0x9600, 79, 79, true); })
            << DriverSide([](orvik_device* d) {
                   return orvik_transfer_block(d, 0x0F28, 0x9600, 79, 79, 1);
               })
            << QList<int>{-1, ACK, ACK, DC4, ACK} << "ORVIK_OK";
        // The NAK to the second frame ends the call before the block is shown, and the failure
        // names the inner command that was refused, not the transfer as a whole.
        QTest::newRow("block transfer, EEPROM address refused")
            << UtilitySide([](Link& l) { transferBlock(l, 0, 256, 12, 1, false); })
            << DriverSide([](orvik_device* d) { return orvik_transfer_block(d, 0, 256, 12, 1, 0); })
            << QList<int>{-1, ACK, NAK}
            << "ORVIK_NAK: set EEPROM address: NAK where ACK was awaited";
        // Two frames again: the EEPROM address takes the first ACK, then the data takes DC4, DC4
        // and ACK. Address and data both hold a byte to escape.
        QTest::newRow("download") << UtilitySide([](Link& l) {
            downloadImage(l, {QByteArray("\x03\x41"), 2}, 768);
        }) << DriverSide([](orvik_device* d) { return orvik_download(d, 768, data0341.data(), 2); })
                                  << QList<int>{-1, ACK, DC4, DC4, ACK} << "ORVIK_OK";
        // A frame broken off is closed by an ETX ETX before the next frame,
        // whose answer is dropped (the utility finds it so at its next
        // opening); a leading reset closes it itself.
        QTest::newRow("broken frame closed before the next") << UtilitySide([](Link& l) {
            writeData(l, data0341);
            l.openLink();
            clearDisplay(l);
        }) << DriverSide([](orvik_device* d) {
            // The answers in turn: none to the opening ETX ETX, none where write data awaits its
            // DC4, a NAK to the closing ETX ETX, then DC4 and ACK for the clear. The NAK must not
            // be taken as the clear's own reply.
            orvik_write_data(d, data0341.data(), 2);
            return orvik_clear_display(d);
        }) << QList<int>{-1, -1, NAK, DC4, ACK} << "ORVIK_OK";
        QTest::newRow("broken frame closed by a leading reset") << UtilitySide([](Link& l) {
            showBlock(l, false, 12, 1);
            l.openLink();
            setDisplayAddress(l, 0);
        }) << DriverSide([](orvik_device* d) {
            // The failed call's status is dropped on purpose; the row judges the second call. The
            // script has one silent answer between the two frames, for the single reset that both
            // closes the old frame and opens the new one.
            orvik_show_block(d, 12, 1);
            return orvik_set_display_address(d, 0);
        }) << QList<int>{-1, -1, -1, ACK} << "ORVIK_OK";
        QTest::newRow("frames after a good one, no reset between") << UtilitySide([](Link& l) {
            setTextPosition(l, 1, 2);
            setTextAttribute(l, 0, 15, 0);
            clearDisplay(l);
        }) << DriverSide([](orvik_device* d) {
            // Only the first frame is preceded by an ETX ETX. The script has no answer for
            // another, so an extra reset would use up a reply and shift the rest.
            orvik_set_text_position(d, 1, 2);
            orvik_set_text_attribute(d, 0, 15, 0);
            return orvik_clear_display(d);
        }) << QList<int>{-1, ACK, ACK, DC4, ACK} << "ORVIK_OK";
    }

    void sameAsTheUtility() {
        QFETCH(UtilitySide, utility);
        QFETCH(DriverSide, driver);
        QFETCH(QList<int>, answers);
        QFETCH(QString, failure);

        // The two sides run one after the other, each with its own copy of the script, so neither
        // can use up the other's answers.
        Utility u(answers);
        utility(u.link);
        Driver d(answers);
        const orvik_status status = driver(&d.device);

        // The bytes are compared as spaced hex, which makes a mismatch readable in the test's
        // output.
        QCOMPARE(d.port.written.toHex(' '), u.port.written.toHex(' '));
        // Catches a driver that sends the right bytes but waits for a reply too early or too late
        // among them.
        QCOMPARE(d.port.waitedAfter, u.port.waitedAfter);
        QCOMPARE(d.failure(), failure);
        // The returned status and the description have to agree on whether the call succeeded.
        QCOMPARE(status == ORVIK_OK, failure == QLatin1String("ORVIK_OK"));
    }

    // Values a frame cannot carry, or would take the module past its
    // registers or text cells: refused before anything is written.
    void refusedWithNothingSent_data() {
        QTest::addColumn<DriverSide>("driver");
        QTest::addColumn<QString>("failure");
        // 0x1000000 is the first value past 0xFFFFFF, the largest that three address bytes can
        // hold.
        QTest::newRow("display address past 24 bits")
            << DriverSide([](orvik_device* d) { return orvik_set_display_address(d, 0x1000000); })
            << "ORVIK_BAD_VALUE: set display address: nothing was sent";
        // The bad EEPROM address belongs to the second frame, yet nothing may be sent. The check
        // must therefore come before the display address frame, or the module would be left half
        // set up.
        QTest::newRow("block transfer from past 24 bits") << DriverSide([](orvik_device* d) {
            return orvik_transfer_block(d, 0, 0x1000000, 0, 0, 0);
        }) << "ORVIK_BAD_VALUE: set EEPROM address: nothing was sent";
        // The start, 80, is not at fault here: two registers from 80 reach 81, so the range has to
        // be checked by its last index.
        QTest::newRow("register 81") << DriverSide([](orvik_device* d) {
            std::uint8_t values[2];
            return orvik_read_registers(d, 80, 2, values);
        }) << "ORVIK_BAD_VALUE: read registers: nothing was sent";
        QTest::newRow("registers from no values")
            << DriverSide([](orvik_device* d) { return orvik_write_registers(d, 0, nullptr, 1); })
            << "ORVIK_BAD_VALUE: write registers: nothing was sent";
        QTest::newRow("text x 81")
            << DriverSide([](orvik_device* d) { return orvik_set_text_position(d, 81, 0); })
            << "ORVIK_BAD_VALUE: set text position: nothing was sent";
        QTest::newRow("text y 61")
            << DriverSide([](orvik_device* d) { return orvik_set_text_position(d, 0, 61); })
            << "ORVIK_BAD_VALUE: set text position: nothing was sent";
        // Sizes 0 and 1 are accepted in the table above; 2 is the first one refused.
        QTest::newRow("text size 2")
            << DriverSide([](orvik_device* d) { return orvik_set_text_attribute(d, 2, 0, 0); })
            << "ORVIK_BAD_VALUE: set text attribute: nothing was sent";
        // 15 is accepted as a colour above, so 16 is the first value past the range.
        QTest::newRow("colour 16")
            << DriverSide([](orvik_device* d) { return orvik_set_text_attribute(d, 0, 0, 16); })
            << "ORVIK_BAD_VALUE: set text attribute: nothing was sent";
        // A null pointer with a length of 4 is refused under the name of the second command, write
        // data, and again before the address frame goes out.
        QTest::newRow("data from nowhere")
            << DriverSide([](orvik_device* d) { return orvik_download(d, 0, nullptr, 4); })
            << "ORVIK_BAD_VALUE: write data: nothing was sent";
    }

    void refusedWithNothingSent() {
        QFETCH(DriverSide, driver);
        QFETCH(QString, failure);
        // The replies are all good ones, so a driver that wrongly sent its frame would get on with
        // it and be caught by the written bytes.
        Driver d({ACK, DC4, ACK});
        QCOMPARE(driver(&d.device), ORVIK_BAD_VALUE);
        QCOMPARE(d.port.written, QByteArray());
        QCOMPARE(d.failure(), failure);
    }

    // A reply that came after its call gave up is no answer to the next
    // call: it is thrown away when that call begins.
    void lateReplyDropped() {
        // The first -1 is for the opening ETX ETX and the second is the DC4 that initialise waits
        // for in vain. The answers left after that are replaced below.
        Driver d({-1, -1, DC4, ACK});
        QCOMPARE(orvik_initialise(&d.device), ORVIK_NO_REPLY);
        // If this byte were kept, it would be read as the reply to the closing ETX ETX, and each
        // later answer would be taken one wait too late.
        d.port.pending = QByteArray(1, char(DC4)); // the late DC4
        d.port.answers = {-1, DC4, ACK};           // none to the closing ETX ETX
        QCOMPARE(orvik_clear_display(&d.device), ORVIK_OK);
        // In order: the opening ETX ETX, initialise (0x17) broken off, the ETX ETX that closes it,
        // then clear display (0x1b) with its own end. The first frame has no end because its DC4
        // never came.
        QCOMPARE(d.port.written.toHex(' '), hex("0303 020017 0303 02001b 0303").toHex(' '));
    }

    // The values of a register read, in index order.
    void registerValuesRead() {
        // The values include 0x03, which equals ETX, and 0xFF, the largest a byte can hold; both
        // must come through as data. Three registers from 72 end at 74, within the range.
        Driver d({-1, 0x10, 0x03, 0xFF, ACK});
        std::uint8_t values[3] = {};
        QCOMPARE(orvik_read_registers(&d.device, 72, 3, values), ORVIK_OK);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(values), 3).toHex(),
                 QByteArray("1003ff"));
    }

    // A port that cannot write ends the call, named.
    void portFailure() {
        // No answers are needed, since the call must end at the failed write and not go on to wait
        // for a reply.
        Driver d({});
        d.port.writeFails = true;
        QCOMPARE(orvik_clear_display(&d.device), ORVIK_PORT_ERROR);
        QCOMPARE(d.failure(), QStringLiteral("ORVIK_PORT_ERROR: clear display: the port failed"));
    }

    // The description is cut to the room given, always ended, and says how
    // long it is whole.
    void descriptionCut() {
        Driver d({-1, DC4, NAK});
        orvik_clear_display(&d.device);
        const QByteArray whole = "ORVIK_NAK: clear display: NAK where ACK was awaited";
        char text[12];
        // Filled beforehand so that a zero already in the buffer cannot pass for the terminator
        // the driver has to write.
        std::memset(text, 'x', sizeof text);
        // The return value is the length of the full text without its terminator, 51 here, even
        // though only 11 characters and the terminator fit into the 12 bytes.
        QCOMPARE(orvik_describe_failure(&d.device, text, sizeof text), std::size_t(whole.size()));
        QCOMPARE(QByteArray(text), whole.left(11));
        // With no room at all nothing is written, and a null buffer is accepted. A caller can thus
        // ask for the length first and then allocate one byte more.
        QCOMPARE(orvik_describe_failure(&d.device, nullptr, 0), std::size_t(whole.size()));
    }

    // 17 and 28 are the ends of the range of named commands; 16 and 29 lie just outside it and
    // have an empty name.
    void names_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("name");
        QTest::newRow("16") << 16 << "";
        QTest::newRow("17") << 17 << "write data";
        QTest::newRow("19") << 19 << "set EEPROM address";
        QTest::newRow("27") << 27 << "clear display";
        QTest::newRow("28") << 28 << "show compressed block";
        QTest::newRow("29") << 29 << "";
    }

    void names() {
        QFETCH(int, command);
        QFETCH(QString, name);
        // A null and an empty name would both compare equal to "" here, so this does not tell them
        // apart.
        QCOMPARE(QString::fromLatin1(orvik_command_name(std::uint8_t(command))), name);
    }
};

QTEST_GUILESS_MAIN(TestDriverFrames)
#include "tst_driver_frames.moc"
