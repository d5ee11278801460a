// SPDX-License-Identifier: GPL-3.0-or-later
// The module logic in-process: receiver, every command and its replies,
// memories, registers, text and the run-length unpacking.

#include "SimWire.h"
#include "core/ConsoleFont.h"
#include "core/Module.h"
#include "core/RunLength.h"

#include <QTest>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>

using namespace orvik::sim;
using namespace simtest;

// Drives a Module byte by byte in memory and checks what it answers, what it records of a frame
// and what ends up in its registers, EEPROM and display. The tests build frames with the simtest
// helpers, pass them to receive(), compare the reply bytes and then read the state back through
// the module's accessors. Settings take effect in two steps, register writes and then an
// initialise frame; picture data likewise goes into EEPROM first and is then shown by a block
// command. A test that needs a Module makes its own, so only the loaded fonts are shared.
Q_DECLARE_METATYPE(simtest::Bytes)
Q_DECLARE_METATYPE(orvik::sim::FrameStatus)

namespace {

// Feeds `bytes` one at a time and writes down the exchange.
QString transcript(Module& module, const Bytes& bytes) {
    // The result has the same form as the rows of repliesAsEachByteCompletes: bytes sent are
    // separated by spaces, and a reply follows the byte that caused it in brackets, without a
    // space, as in "41[14] 03 03[06]".
    QString out;
    for (std::uint8_t b : bytes) {
        // A new vector for each byte ties the replies to that byte, which is what shows when a
        // reply goes out and not only that it does.
        std::vector<std::uint8_t> replies;
        module.receive(b, replies);
        out += (out.isEmpty() ? QString() : QStringLiteral(" ")) + hex(b);
        for (std::uint8_t r : replies)
            out += QLatin1Char('[') + hex(r) + QLatin1Char(']');
    }
    return out;
}

// The length comes from strlen, so the text ends at its first zero byte and cannot carry one as
// data.
Bytes bytesOf(const char* text) {
    return Bytes(text, text + std::strlen(text));
}

// Sets registers and applies them with an initialise frame.
void configure(Module& m, std::initializer_list<std::pair<int, std::uint8_t>> values) {
    // Each value goes in its own frame because the registers named need not be neighbours. The
    // frames go to address 0, which a module accepts whatever its own address is, and the replies
    // are dropped.
    for (auto [index, value] : values)
        m.receive(frame(0, cmd::kWriteRegisters, {static_cast<std::uint8_t>(index), value}));
    // Without this frame the values would be in the register file but the panel, address and line
    // speed would stay as they were.
    m.receive(frame(0, cmd::kInitialise));
}

const ConsoleFont& font(bool tall) {
    // Function statics load each font once, at the first call, and keep it until the program ends,
    // so the addresses given to setFonts outlive the modules that use them. Both sizes are loaded
    // whichever is asked for.
    static const std::optional<ConsoleFont> small =
        ConsoleFont::load(std::string(kConsoleFontDir) + "/" + kFont8x8);
    static const std::optional<ConsoleFont> large =
        ConsoleFont::load(std::string(kConsoleFontDir) + "/" + kFont8x16);
    if (!small || !large)
        qFatal("the console fonts are not installed");
    return tall ? *large : *small;
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name with _data adds, and the
// columns are fetched by name and exact type. A column renamed or retyped in one of the two must
// be changed in the other as well.
class ModuleTest : public QObject {
    Q_OBJECT

private slots:
    void commandReplies_data();
    void commandReplies();
    void repliesAsEachByteCompletes_data();
    void repliesAsEachByteCompletes();
    void addresses_data();
    void addresses();
    void frameRecord();
    void lineNoiseAbandonsFrame();
    void writeDataWrapsAtEepromEnd();
    void pointersSetByAddressFrames();
    void runLengthStreams_data();
    void runLengthStreams();
    void compressedBlocks_data();
    void compressedBlocks();
    void blockUsesLinePitch_data();
    void blockUsesLinePitch();
    void blockPastDisplayEnd();
    void registersWriteAndReadBack();
    void registerIndexesAbove80();
    void initialiseAppliesRegisters();
    void nakFault();
    void glyphsDrawn_data();
    void glyphsDrawn();
    void textPosition_data();
    void textPosition();
    void clearDisplay_data();
    void clearDisplay();
    void powerUpBlock();
    void keepsServingAfterGarbage();
};

// One frame a row, with its whole reply and the status recorded for it. The commands differ in
// their DC4s: write data, write registers and write text give one for each data byte, the block
// commands, initialise and clear display give a single one, and the address, text position and
// attribute commands give none before the final ACK or NAK.
void ModuleTest::commandReplies_data() {
    QTest::addColumn<Bytes>("bytes");
    QTest::addColumn<Bytes>("replies");
    QTest::addColumn<FrameStatus>("status");
    using S = FrameStatus;
    const std::uint8_t A = kAck, D = kDc4, N = kNak;

    QTest::newRow("write data") << frame(0, 17, {1, 2}) << Bytes{D, D, A} << S::Ok;
    QTest::newRow("write no data") << frame(0, 17) << Bytes{A} << S::Ok;
    // The addresses are tested on both sides of the limit: 131071 is the last byte of display
    // memory and is accepted, 131072 is one past it and is refused.
    QTest::newRow("display address") << frame(0, 18, address24(131071)) << Bytes{A} << S::Ok;
    QTest::newRow("display address outside")
        << frame(0, 18, address24(131072)) << Bytes{N} << S::Nak;
    QTest::newRow("EEPROM address") << frame(0, 19, address24(768)) << Bytes{A} << S::Ok;
    QTest::newRow("EEPROM address outside")
        << frame(0, 19, address24(131072)) << Bytes{N} << S::Nak;
    QTest::newRow("show block") << frame(0, 20, blockSize(1, 1)) << Bytes{D, A} << S::Ok;
    QTest::newRow("show compressed block") << frame(0, 28, blockSize(4, 2)) << Bytes{D, A} << S::Ok;
    // Each index is answered by the register's value in place of a DC4. Index 80 is the last
    // register; 81 and 255 are past the end and read as 0 without spoiling the ACK.
    QTest::newRow("read registers")
        << frame(0, 21, {0, 78, 80, 81, 255}) << Bytes{0x23, 1, 0, 0, 0, A} << S::Ok;
    QTest::newRow("read no registers") << frame(0, 21) << Bytes{A} << S::Ok;
    QTest::newRow("write registers") << frame(0, 22, {72, 1, 2}) << Bytes{D, D, A} << S::Ok;
    QTest::newRow("write registers, start only") << frame(0, 22, {72}) << Bytes{A} << S::Ok;
    QTest::newRow("initialise") << frame(0, 23) << Bytes{D, A} << S::Ok;
    QTest::newRow("write text") << frame(0, 24, bytesOf("AB")) << Bytes{D, D, A} << S::Ok;
    QTest::newRow("write no text") << frame(0, 24) << Bytes{A} << S::Ok;
    // The limits are those of the command and not of the panel: 80 and 60 are accepted although
    // the default panel has 40 columns and 30 rows. Where such a position leads is tested in
    // textPosition.
    QTest::newRow("text position") << frame(0, 25, {80, 60}) << Bytes{A} << S::Ok;
    QTest::newRow("text position x outside") << frame(0, 25, {81, 0}) << Bytes{N} << S::Nak;
    QTest::newRow("text position y outside") << frame(0, 25, {0, 61}) << Bytes{N} << S::Nak;
    QTest::newRow("text attribute") << frame(0, 26, {1, 15, 0}) << Bytes{A} << S::Ok;
    QTest::newRow("text attribute size outside") << frame(0, 26, {2, 0, 0}) << Bytes{N} << S::Nak;
    QTest::newRow("text attribute fg outside") << frame(0, 26, {0, 16, 0}) << Bytes{N} << S::Nak;
    QTest::newRow("text attribute bg outside") << frame(0, 26, {0, 0, 16}) << Bytes{N} << S::Nak;
    QTest::newRow("clear display") << frame(0, 27) << Bytes{D, A} << S::Ok;

    // Too few parameters give a bare NAK and the status Short. No DC4 comes first, since for the
    // block commands it is due only when the fourth parameter is in.
    QTest::newRow("short display address") << frame(0, 18, {0, 0}) << Bytes{N} << S::Short;
    QTest::newRow("short EEPROM address") << frame(0, 19) << Bytes{N} << S::Short;
    QTest::newRow("short show block") << frame(0, 20, {0, 0, 0}) << Bytes{N} << S::Short;
    QTest::newRow("short compressed block") << frame(0, 28, {0}) << Bytes{N} << S::Short;
    QTest::newRow("short text position") << frame(0, 25, {1}) << Bytes{N} << S::Short;
    QTest::newRow("short text attribute") << frame(0, 26, {1, 2}) << Bytes{N} << S::Short;
    QTest::newRow("write registers, no start") << frame(0, 22) << Bytes{N} << S::Short;
    QTest::newRow("no command") << Bytes{2, 0, 3, 3} << Bytes{N} << S::Short;

    QTest::newRow("unknown 16") << frame(0, 16) << Bytes{N} << S::Unknown;
    QTest::newRow("unknown 29 with bytes") << frame(0, 29, {1, 2}) << Bytes{N} << S::Unknown;
    QTest::newRow("unknown 0") << frame(0, 0) << Bytes{N} << S::Unknown;
    // A command byte of 3 has to be escaped like data. Sent bare, it would join the end of the
    // frame and read as the "no command" row above, with the status Short and not Unknown.
    QTest::newRow("unknown 3") << frame(0, 3) << Bytes{N} << S::Unknown;

    // The surplus byte is noticed after the DC4 has gone out, so the commands that give one answer
    // DC4 and then NAK. The display address command has no DC4 to give and answers NAK alone.
    QTest::newRow("long display address") << frame(0, 18, {0, 0, 0, 0}) << Bytes{N} << S::Nak;
    QTest::newRow("long show block") << frame(0, 20, {0, 0, 0, 0, 9}) << Bytes{D, N} << S::Nak;
    QTest::newRow("long initialise") << frame(0, 23, {1}) << Bytes{D, N} << S::Nak;
    QTest::newRow("long clear display") << frame(0, 27, {1}) << Bytes{D, N} << S::Nak;
}

void ModuleTest::commandReplies() {
    QFETCH(Bytes, bytes);
    QFETCH(Bytes, replies);
    QFETCH(FrameStatus, status);
    Module m;
    QList<FrameRecord> frames;
    m.setFrameListener([&](const FrameRecord& f) { frames.append(f); });
    QCOMPARE(m.receive(bytes), replies);
    // QCOMPARE leaves the test when it fails, so this check must stay ahead of the lines that
    // index the list.
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames[0].status, status);
    QCOMPARE(frames[0].replies, replies);
    QVERIFY(!m.inFrame());
}

// Each reply goes out as soon as the byte it answers is complete. The first
// rows are the download and block transfer examples of the protocol.
void ModuleTest::repliesAsEachByteCompletes_data() {
    QTest::addColumn<QString>("exchange");
    // A 3 in the data is sent as 03 00, and its DC4 comes after the 00: until then the receiver
    // cannot tell a data byte from the first half of the closing 03 03.
    QTest::newRow("download raw")
        << "03 03 02 00 13 00 01 00 03 03[06] 02 00 11 03 00[14] 41[14] 03 03[06]";
    QTest::newRow("download compressed")
        << "03 03 02 00 13 00 01 00 03 03[06] "
           "02 00 11 00[14] 02[14] 03 00[14] 41[14] 00[14] 03 03[06]";
    QTest::newRow("block transfer")
        << "03 03 02 00 12 00 00 00 03 03[06] 02 00 13 00 01 00 03 03[06] "
           "02 00 14 0C 00 01 00[14] 03 03[06]";
    QTest::newRow("compressed block transfer")
        << "03 03 02 00 12 00 00 00 03 03[06] 02 00 13 00 01 00 03 03[06] "
           "02 00 1C 0C 00 01 00[14] 03 03[06]";
    QTest::newRow("start-up probe") << "03 03 02 00 12 00 00 00 03 03[06]";
    // The DC4 waits for four parameters, not four bytes on the wire: 03 00 03 00 00 00 is six
    // bytes but the parameters 3, 3, 0, 0.
    QTest::newRow("width with escapes") << "02 00 14 03 00 03 00 00 00[14] 03 03[06]";
    QTest::newRow("initialise") << "02 00 17[14] 03 03[06]";
    QTest::newRow("clear display") << "02 00 1B[14] 03 03[06]";
    QTest::newRow("read index 3") << "02 00 15 03 00[27] 4E[01] 03 03[06]";
    QTest::newRow("write registers") << "02 00 16 48 01[14] 03 00[14] 03 03[06]";
    QTest::newRow("write text") << "02 00 18 41[14] 0D[14] 0A[14] 03 03[06]";
    QTest::newRow("idle ignores all but STX")
        << "00 41 06 15 03 03 03 FF 02 00 12 00 00 00 03 03[06]";
    QTest::newRow("broken frame") << "02 00 11 01[14] 03 05 00 00 03 03 02 00 17[14] 03 03[06]";
    // The 2 that breaks the frame is not taken as the STX of a new one. If it were, the 00 17
    // after it would be an initialise command and draw a 14.
    QTest::newRow("broken by 3, 2") << "02 00 12 00 03 02 00 17 03 03 02 00 12 00 00 00 03 03[06]";
    QTest::newRow("STX inside a frame is data") << "02 00 11 02[14] 02[14] 03 03[06]";
    QTest::newRow("other address") << "02 05 11 01 03 00 02 03 03 02 00 12 00 00 00 03 03[06]";
}

void ModuleTest::repliesAsEachByteCompletes() {
    QFETCH(QString, exchange);
    Module m;
    // Only the bytes outside the brackets are fed in, and the transcript must rebuild the row
    // exactly, spacing and capitals included. A reply that is missing, extra or one byte early or
    // late makes the texts differ.
    QCOMPARE(transcript(m, parseExchange(exchange).written), exchange);
}

// Address 0 reaches a module at any address; another address only the module that has it. The
// module at 3 is there because its address byte must itself be escaped in the frame.
void ModuleTest::addresses_data() {
    QTest::addColumn<int>("own");
    QTest::addColumn<int>("sentTo");
    QTest::addColumn<bool>("answered");
    QTest::newRow("common address") << 0 << 0 << true;
    QTest::newRow("another, module at 0") << 0 << 5 << false;
    QTest::newRow("own address") << 5 << 5 << true;
    QTest::newRow("common, module at 5") << 5 << 0 << true;
    QTest::newRow("another, module at 5") << 5 << 6 << false;
    QTest::newRow("own address 3") << 3 << 3 << true;
    QTest::newRow("own address 255") << 255 << 255 << true;
}

void ModuleTest::addresses() {
    QFETCH(int, own);
    QFETCH(int, sentTo);
    QFETCH(bool, answered);
    Module m;
    configure(m, {{reg::kAddress, static_cast<std::uint8_t>(own)}});
    QCOMPARE(m.address(), own);

    QList<FrameRecord> frames;
    m.setFrameListener([&](const FrameRecord& f) { frames.append(f); });
    // A data frame with an escaped 3 and an embedded STX: followed to its end
    // either way, written only when addressed to this module.
    const Bytes data{3, 2, 0x41};
    // The first and last frames go to address 0 and are answered in each row, so the replies
    // differ only by the middle frame. The last one also shows that the receiver found the end of
    // a frame it was ignoring.
    const Bytes replies = m.receive(frame(0, 19, address24(10)) + frame(sentTo, 17, data) +
                                    frame(0, 18, address24(0)));
    QCOMPARE(frames.size(), 3);
    QCOMPARE(frames[1].params, data);
    if (answered) {
        QCOMPARE(replies, (Bytes{kAck, kDc4, kDc4, kDc4, kAck, kAck}));
        QCOMPARE(frames[1].status, FrameStatus::Ok);
        QCOMPARE(m.eeprom()[10], std::uint8_t{3});
    } else {
        QCOMPARE(replies, (Bytes{kAck, kAck}));
        QCOMPARE(frames[1].status, FrameStatus::Ignored);
        QVERIFY(frames[1].replies.empty());
        QCOMPARE(m.eeprom()[10], std::uint8_t{0xFF});
    }
}

void ModuleTest::frameRecord() {
    Module m;
    QList<FrameRecord> frames;
    m.setFrameListener([&](const FrameRecord& f) { frames.append(f); });
    Bytes data(100);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i);
    m.receive(frame(7, 17, data)); // ignored, but recorded
    m.receive(frame(0, 17, data));
    QCOMPARE(frames.size(), 2);
    // A record keeps the first 64 parameters but counts them all. The count is of decoded bytes:
    // the data holds a 3, which takes two bytes on the wire, and the count is still 100.
    for (const FrameRecord& f : frames) {
        QCOMPARE(f.command, 17);
        QCOMPARE(f.paramCount, std::size_t{100});
        QCOMPARE(f.params, Bytes(data.begin(), data.begin() + 64));
    }
    QCOMPARE(frames[0].address, 7);
    QCOMPARE(frames[0].replyCount, std::size_t{0});
    QCOMPARE(frames[1].address, 0);
    // The replies are 100 DC4s and the final ACK, 101 in all, of which the record keeps 64. Code
    // that needs the true length must use replyCount and not the size of replies.
    QCOMPARE(frames[1].replyCount, std::size_t{101});
    QCOMPARE(frames[1].replies.size(), std::size_t{64});
}

void ModuleTest::lineNoiseAbandonsFrame() {
    Module m;
    QList<FrameRecord> frames;
    m.setFrameListener([&](const FrameRecord& f) { frames.append(f); });
    // The frame stops inside an EEPROM address, after the first of its three bytes.
    QVERIFY(m.receive({2, 0, 19, 0}).empty());
    m.lineNoise();
    QVERIFY(!m.inFrame());
    // The rest of the frame lands in idle and is ignored.
    QVERIFY(m.receive({1, 0, 3, 3}).empty());
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames[0].status, FrameStatus::Broken);
    QCOMPARE(frames[0].command, 19);
    QCOMPARE(frames[0].params, Bytes{0});
    // Had the frame gone on, its parameters would have been 0, 1, 0, which is address 256. The
    // pointer still at 0 shows that the command was not carried out.
    QCOMPARE(m.eepromPointer(), 0u);
}

void ModuleTest::writeDataWrapsAtEepromEnd() {
    Module m(4);
    // With four bytes of EEPROM and the pointer at 3, the 1 goes to address 3, the 2 to address 0
    // and the 3 to address 1. Address 2 keeps its FF and is where the pointer stops.
    QCOMPARE(m.receive(frame(0, 19, address24(3)) + frame(0, 17, {1, 2, 3})),
             (Bytes{kAck, kDc4, kDc4, kDc4, kAck}));
    QCOMPARE(m.eeprom(), (Bytes{2, 3, 0xFF, 1}));
    QCOMPARE(m.eepromPointer(), 2u);
    QCOMPARE(m.receive(frame(0, 19, address24(4))), Bytes{kNak});
}

void ModuleTest::pointersSetByAddressFrames() {
    Module m;
    // 70000 does not fit in 16 bits, so this also covers the third address byte: without it the
    // pointer would be 4464.
    m.receive(frame(0, 18, address24(70000)) + frame(0, 19, address24(768)));
    QCOMPARE(m.displayPointer(), 70000u);
    QCOMPARE(m.eepromPointer(), 768u);
    // Refused addresses leave the pointers alone, as do short frames.
    m.receive(frame(0, 18, address24(131072)) + frame(0, 19, address24(0xFFFFFF)) +
              frame(0, 18, {1, 2}));
    QCOMPARE(m.displayPointer(), 70000u);
    QCOMPARE(m.eepromPointer(), 768u);
}

// A stream is made of two kinds of piece. A count from 1 to 255 and a value stand for that many
// copies; a 0, a count and that many bytes stand for the bytes themselves. The worked example
// reads 3 5 as 5 5 5, then 0 2 7 8 as 7 8, then 2 9 as 9 9, then 0 1 0 as a single 0.
void ModuleTest::runLengthStreams_data() {
    QTest::addColumn<Bytes>("stream");
    QTest::addColumn<Bytes>("data");

    QTest::newRow("worked example")
        << Bytes{3, 5, 0, 2, 7, 8, 2, 9, 0, 1, 0} << Bytes{5, 5, 5, 7, 8, 9, 9, 0};
    // One count holds at most 255, so 300 copies take two runs: FF is 255 and 2D is 45.
    QTest::newRow("300 x AA") << Bytes{0xFF, 0xAA, 0x2D, 0xAA} << Bytes(300, 0xAA);
    Bytes literal{0, 0xFE}, counting;
    for (int i = 0; i < 300; ++i)
        counting.push_back(static_cast<std::uint8_t>(i));
    // The 300 bytes are split into literals of 254 and 46 (2E), each with two bytes in front,
    // which makes the 304 checked below.
    literal.insert(literal.end(), counting.begin(), counting.begin() + 254);
    literal.push_back(0);
    literal.push_back(0x2E);
    literal.insert(literal.end(), counting.begin() + 254, counting.end());
    QCOMPARE(literal.size(), std::size_t{304});
    QTest::newRow("300 without neighbours") << literal << counting;
    // The last 0 is the value of a run and not the start of a literal: a zero has that meaning
    // only where a count is due.
    QTest::newRow("ends in a run of zeros") << Bytes{0, 1, 7, 2, 0} << Bytes{7, 0, 0};
    QTest::newRow("ends in one zero") << Bytes{0, 3, 7, 8, 0} << Bytes{7, 8, 0};
    QTest::newRow("256 equal bytes") << Bytes{0xFF, 0x5A, 0, 1, 0x5A} << Bytes(256, 0x5A);
    // A literal of length 0 gives no bytes and does not end the stream; the run after it is still
    // unpacked.
    QTest::newRow("empty literal") << Bytes{0, 0, 2, 9} << Bytes{9, 9};
    QTest::newRow("runs out") << Bytes{3, 5, 0} << Bytes{5, 5, 5};
}

void ModuleTest::runLengthStreams() {
    QFETCH(Bytes, stream);
    QFETCH(Bytes, data);
    // Asking for more than the stream holds gives what it holds.
    QCOMPARE(unpackRunLength(stream, data.size() + 10), data);
}

// The stream goes into EEPROM by write data and is unpacked onto the display
// by show compressed block, rows one line pitch apart (320 bytes).
void ModuleTest::compressedBlocks_data() {
    QTest::addColumn<Bytes>("stream");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<Bytes>("row0");
    QTest::addColumn<Bytes>("row1");

    QTest::newRow("worked example") << Bytes{3, 5, 0, 2, 7, 8, 2, 9, 0, 1, 0} << 8 << 1
                                    << Bytes{5, 5, 5, 7, 8, 9, 9, 0} << Bytes{};
    // The stream knows nothing of rows: the six AAs fill the first row of four and go on into the
    // second, where the literal 1 2 completes it.
    QTest::newRow("a run across rows") << Bytes{0x06, 0xAA, 0, 2, 1, 2} << 4 << 2
                                       << Bytes{0xAA, 0xAA, 0xAA, 0xAA} << Bytes{0xAA, 0xAA, 1, 2};
    QTest::newRow("a literal across rows")
        << Bytes{0, 5, 1, 2, 3, 4, 5, 3, 9} << 4 << 2 << Bytes{1, 2, 3, 4} << Bytes{5, 9, 9, 9};
    QTest::newRow("stream longer than the block")
        << Bytes{0xFF, 7} << 2 << 2 << Bytes{7, 7} << Bytes{7, 7};
}

void ModuleTest::compressedBlocks() {
    QFETCH(Bytes, stream);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(Bytes, row0);
    QFETCH(Bytes, row1);
    Module m;
    // The EEPROM address is sent twice because write data moves the pointer past the stream.
    // Without the second frame, unpacking would start after the stream's last byte.
    const Bytes replies = m.receive(frame(0, 19, address24(500)) + frame(0, 17, stream) +
                                    frame(0, 18, address24(1000)) + frame(0, 19, address24(500)) +
                                    frame(0, 28, blockSize(width, height)));
    QCOMPARE(replies.back(), kAck);
    const auto& d = m.display();
    QCOMPARE(Bytes(d.begin() + 1000, d.begin() + 1000 + width), row0);
    if (height > 1)
        QCOMPARE(Bytes(d.begin() + 1320, d.begin() + 1320 + width), row1);
    // Nothing around the block is touched.
    QCOMPARE(d[999], std::uint8_t{0});
    // These are the byte just right of the first row and the first byte of the line below the
    // block, so a block one column too wide or one row too tall is caught.
    QCOMPARE(d[1000 + width], std::uint8_t{0});
    QCOMPARE(d[1000 + 320 * height], std::uint8_t{0});
}

void ModuleTest::blockUsesLinePitch_data() {
    QTest::addColumn<int>("depthBits");  // register 1 bits 7-6
    QTest::addColumn<int>("horizontal"); // register 3
    QTest::addColumn<int>("pitch");
    // The width is (register 3 + 1) * 8 pixels and the depth code n means 2^n bits, so the pitch
    // in bytes is width * bits / 8. For 79 and code 1 that is 640 * 2 / 8 = 160.
    QTest::newRow("320 at 8 bits") << 3 << 39 << 320;
    QTest::newRow("320 at 4 bits") << 2 << 39 << 160;
    QTest::newRow("640 at 2 bits") << 1 << 79 << 160;
    QTest::newRow("640 at 1 bit") << 0 << 79 << 80;
    QTest::newRow("8 at 1 bit") << 0 << 0 << 1;
}

void ModuleTest::blockUsesLinePitch() {
    QFETCH(int, depthBits);
    QFETCH(int, horizontal);
    QFETCH(int, pitch);
    Module m;
    configure(m, {{reg::kMode1, static_cast<std::uint8_t>(depthBits << 6)},
                  {reg::kHorizontalSize, static_cast<std::uint8_t>(horizontal)}});
    QCOMPARE(m.panel().linePitch, pitch);
    m.receive(frame(0, 19, address24(256)) + frame(0, 17, {0x11, 0x12, 0x13, 0x14, 0x15, 0x16}));
    const Bytes replies = m.receive(frame(0, 18, address24(10)) + frame(0, 19, address24(256)) +
                                    frame(0, 20, blockSize(2, 3)));
    QCOMPARE(replies, (Bytes{kAck, kAck, kDc4, kAck}));

    // Expected display memory: the rows one pitch apart (later rows win where
    // a row is wider than the pitch), nothing else touched.
    Bytes expected(static_cast<std::size_t>(10 + 2 * pitch + 3), 0);
    // At a pitch of 1 the rows overlap: 11 12, 13 14 and 15 16 start at 10, 11 and 12, and the
    // bytes left are 11 13 15 16. The loop must therefore fill the rows from top to bottom. The
    // buffer is one byte longer than the block needs, which checks the byte after it too.
    const Bytes rows[3] = {{0x11, 0x12}, {0x13, 0x14}, {0x15, 0x16}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c)
            expected[static_cast<std::size_t>(10 + r * pitch + c)] = rows[r][c];
    const auto& d = m.display();
    QCOMPARE(Bytes(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
    // Showing a block moves neither pointer, unlike write data, so the same block can be shown
    // again without new address frames.
    QCOMPARE(m.eepromPointer(), 256u);
    QCOMPARE(m.displayPointer(), 10u);
}

void ModuleTest::blockPastDisplayEnd() {
    Module m;
    // At EEPROM 0: the byte 2 raw, or the stream "two 42s".
    m.receive(frame(0, 17, {0x02, 0x42}));
    // The largest block, from the last byte of display memory: only that byte
    // is on the display, and the module answers as usual.
    const Bytes largest{0xFF, 0xFF, 0xFF, 0xFF};
    QCOMPARE(m.receive(frame(0, 18, address24(131071)) + frame(0, 19, address24(0)) +
                       frame(0, 20, largest)),
             (Bytes{kAck, kAck, kDc4, kAck}));
    QCOMPARE(m.display().back(), std::uint8_t{0x02});
    // No addresses are sent again: the pointers are still at 131071 and 0. The same two EEPROM
    // bytes now mean two copies of 42, and only the first of them lands on the display.
    QCOMPARE(m.receive(frame(0, 28, largest)), (Bytes{kDc4, kAck}));
    QCOMPARE(m.display().back(), std::uint8_t{0x42});
    // A single byte that is not zero shows that the rest of the block was dropped and did not wrap
    // round to the start of display memory.
    QCOMPARE(std::count(m.display().begin(), m.display().end(), 0),
             static_cast<std::ptrdiff_t>(kDisplayMemorySize - 1));
}

void ModuleTest::registersWriteAndReadBack() {
    Module m;
    RegisterFile values{};
    for (int i = 0; i < kRegisterCount; ++i)
        values[i] = static_cast<std::uint8_t>(i * 37 + 3); // some 3s among them
    // Written and read in the three groups the utility uses.
    const int groups[3][2] = {{0, 24}, {24, 48}, {72, 9}};
    // The groups cover registers 0 to 80 without a gap. As 37 is odd, no two of the values are
    // equal, so a register written to the wrong place cannot go unnoticed.
    for (auto [start, count] : groups) {
        Bytes params(values.begin() + start, values.begin() + start + count);
        // The start index is the first parameter and gets no DC4, so a group of 24 sends 25
        // parameters and gets 24 DC4s and the ACK.
        params.insert(params.begin(), static_cast<std::uint8_t>(start));
        Bytes expected(static_cast<std::size_t>(count), kDc4);
        expected.push_back(kAck);
        QCOMPARE(m.receive(frame(0, 22, params)), expected);
    }
    QCOMPARE(m.registers(), values);
    for (auto [start, count] : groups) {
        Bytes indexes;
        for (int i = start; i < start + count; ++i)
            indexes.push_back(static_cast<std::uint8_t>(i));
        // Replies are not escaped: register 0 holds 3 and comes back as a single 3, although the
        // same byte in a frame to the module is sent as 3 0.
        Bytes expected(values.begin() + start, values.begin() + start + count);
        expected.push_back(kAck);
        QCOMPARE(m.receive(frame(0, 21, indexes)), expected);
    }
}

void ModuleTest::registerIndexesAbove80() {
    Module m;
    const RegisterFile before = m.registers();
    // From 79 only two values have a register to go to. The 33 and 44 are dropped but still get
    // their DC4s, so the sender sees no difference.
    QCOMPARE(m.receive(frame(0, 22, {79, 0x11, 0x22, 0x33, 0x44})),
             (Bytes{kDc4, kDc4, kDc4, kDc4, kAck}));
    RegisterFile expected = before;
    expected[79] = 0x11;
    expected[80] = 0x22;
    QCOMPARE(m.registers(), expected);
    QCOMPARE(m.receive(frame(0, 21, {79, 80, 81, 82, 255})), (Bytes{0x11, 0x22, 0, 0, 0, kAck}));
    // A start index above 80 writes nothing but is answered all the same.
    QCOMPARE(m.receive(frame(0, 22, {200, 1, 2})), (Bytes{kDc4, kDc4, kAck}));
    QCOMPARE(m.registers(), expected);
}

void ModuleTest::initialiseAppliesRegisters() {
    Module m;
    m.receive(frame(0, 22, {reg::kMode1, 0x80}) + frame(0, 22, {reg::kHorizontalSize, 19}) +
              frame(0, 22, {reg::kVerticalSizeLow, 99}) + frame(0, 22, {reg::kLineSpeed, 0}) +
              frame(0, 22, {reg::kAddress, 9}));
    // Written, not yet applied.
    QCOMPARE(m.panel().width, 320);
    QCOMPARE(m.lineSpeed(), 19200);
    QCOMPARE(m.address(), 0);

    // The frame is stopped after its command byte on purpose: the DC4 is already out and the panel
    // and address are already the new ones. The values give (19 + 1) * 8 = 160 pixels, 99 + 1 =
    // 100 lines, depth code 2 for 4 bits, and a pitch of 160 * 4 / 8 = 80.
    QCOMPARE(m.receive({2, 0, 23}), Bytes{kDc4});
    const PanelGeometry g = m.panel();
    QCOMPARE(g.width, 160);
    QCOMPARE(g.height, 100);
    QCOMPARE(g.bitsPerPixel, 4);
    QCOMPARE(g.linePitch, 80);
    QCOMPARE(m.address(), 9);
    // The line speed changes only once the frame is answered.
    QCOMPARE(m.lineSpeed(), 19200);
    // The closing ACK is produced before the speed changes, so the sender gets it at the speed it
    // used for the frame.
    QCOMPARE(m.receive({3, 3}), Bytes{kAck});
    QCOMPARE(m.lineSpeed(), 9600);

    // A line speed code the module does not know leaves the speed alone.
    m.receive(frame(0, 22, {reg::kLineSpeed, 7}) + frame(0, 23));
    QCOMPARE(m.lineSpeed(), 9600);
}

void ModuleTest::nakFault() {
    Module m;
    // The commands listed are answered with NAK although their frames are valid. The DC4 of
    // initialise still comes first, the refused address leaves the pointer alone, and a command
    // not in the list works as before.
    m.setNakCommands({19, 23});
    QCOMPARE(m.receive(frame(0, 19, address24(5))), Bytes{kNak});
    QCOMPARE(m.eepromPointer(), 0u);
    QCOMPARE(m.receive(frame(0, 23)), (Bytes{kDc4, kNak}));
    QCOMPARE(m.receive(frame(0, 18, address24(5))), Bytes{kAck});
    QCOMPARE(m.displayPointer(), 5u);
}

void ModuleTest::glyphsDrawn_data() {
    QTest::addColumn<bool>("tall");
    QTest::addColumn<int>("code");
    QTest::newRow("8x8 A") << false << int('A');
    QTest::newRow("8x16 g") << true << int('g');
    QTest::newRow("8x8 euro") << false << 0x80;
    QTest::newRow("8x16 e acute") << true << 0xE9;
    // Code 3 is sent escaped and must be drawn as a character, not taken as the end of the text.
    QTest::newRow("8x16 code 3") << true << 3;
}

void ModuleTest::glyphsDrawn() {
    QFETCH(bool, tall);
    QFETCH(int, code);
    Module m;
    m.setFonts(&font(false), &font(true));
    // Yellow on blue at column 2, row 3 of a 320-wide 8-bit panel.
    const Bytes replies =
        m.receive(frame(0, 26, {tall ? std::uint8_t{1} : std::uint8_t{0}, 14, 1}) +
                  frame(0, 25, {2, 3}) + frame(0, 24, {static_cast<std::uint8_t>(code)}));
    QCOMPARE(replies, (Bytes{kAck, kAck, kDc4, kAck}));
    const std::uint8_t yellow = 0xFD; // F0 F0 50 as red 3, green 3, blue 2 bits
    const std::uint8_t blue = 0x02;   // 00 00 A0
    QCOMPARE(tableColour332(m.appliedRegisters(), 14), yellow);
    QCOMPARE(tableColour332(m.appliedRegisters(), 1), blue);

    const auto glyph = font(tall).glyph(static_cast<std::uint8_t>(code));
    int inked = 0;
    for (int row = 0; row < (tall ? 16 : 8); ++row) {
        for (int col = 0; col < 8; ++col) {
            const bool ink = glyph[static_cast<std::size_t>(row)] & (0x80 >> col);
            inked += ink;
            const std::size_t at = static_cast<std::size_t>((24 + row) * 320 + 16 + col);
            QCOMPARE(m.display()[at], ink ? yellow : blue);
        }
    }
    // An empty glyph would match the loop with background alone and prove nothing about the
    // foreground.
    QVERIFY(inked > 0);
    // Nothing outside the cell.
    QCOMPARE(m.display()[24 * 320 + 15], std::uint8_t{0});
    QCOMPARE(m.display()[24 * 320 + 24], std::uint8_t{0});
    QCOMPARE(m.display()[(24 + (tall ? 16 : 8)) * 320 + 16], std::uint8_t{0});
}

void ModuleTest::textPosition_data() {
    QTest::addColumn<bool>("tall");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("endX");
    QTest::addColumn<int>("endY");
    // The panel is 40 columns by 30 rows of 8x8 cells.
    QTest::newRow("advances") << false << 0 << 0 << QByteArray("AB") << 2 << 0;
    QTest::newRow("wraps at the right edge") << false << 39 << 0 << QByteArray("A") << 0 << 1;
    QTest::newRow("wraps two rows at 8x16") << true << 39 << 0 << QByteArray("A") << 0 << 2;
    QTest::newRow("CR") << false << 5 << 3 << QByteArray("\r") << 0 << 3;
    QTest::newRow("LF") << false << 5 << 3 << QByteArray("\n") << 5 << 4;
    QTest::newRow("CR LF at 8x16") << true << 5 << 3 << QByteArray("\r\n") << 0 << 5;
    // The wrap is done before the character is drawn: from column 80 the position first becomes
    // column 0 of row 1, and the A then moves it to column 1.
    QTest::newRow("past the right edge") << false << 80 << 0 << QByteArray("A") << 1 << 1;
    QTest::newRow("past the bottom") << false << 0 << 29 << QByteArray("\nA") << 1 << 0;
    QTest::newRow("LF on the last line goes to the top")
        << false << 7 << 29 << QByteArray("\n") << 7 << 0;
    // Passing the bottom goes to row 0 and not to the remainder: 29 + 2 is 31, which modulo 30
    // would be 1.
    QTest::newRow("LF at 8x16 past the last line") << true << 0 << 29 << QByteArray("\n") << 0 << 0;
    QTest::newRow("LF from below the panel") << false << 3 << 60 << QByteArray("\n") << 3 << 0;
    QTest::newRow("wrap on the last line goes to the top")
        << false << 39 << 29 << QByteArray("A") << 0 << 0;
    QTest::newRow("1000 LFs stay on the panel")
        << false << 0 << 0 << QByteArray(1000, '\n') << 0 << 1000 % 30;
    // The remainder works here because the steps of two from row 0 land on 30 exactly, where the
    // text goes back to the top: 2000 % 30 is 20.
    QTest::newRow("1000 LFs at 8x16") << true << 0 << 0 << QByteArray(1000, '\n') << 0 << 2000 % 30;
}

void ModuleTest::textPosition() {
    QFETCH(bool, tall);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(QByteArray, text);
    QFETCH(int, endX);
    QFETCH(int, endY);
    Module m;
    m.setFonts(&font(false), &font(true));
    m.receive(frame(0, 26, {tall ? std::uint8_t{1} : std::uint8_t{0}, 15, 0}) +
              frame(0, 25, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)}) +
              frame(0, 24, Bytes(text.begin(), text.end())));
    QCOMPARE(m.textColumn(), endX);
    QCOMPARE(m.textRow(), endY);
}

void ModuleTest::clearDisplay_data() {
    QTest::addColumn<int>("depthBits");
    QTest::addColumn<int>("background");
    QTest::addColumn<int>("fill");
    // At 8 bits the fill is the table colour in 3-3-2 form. At lower depths the index is cut to
    // the depth and repeated across the byte: 9 at 4 bits is 99, 2 at 2 bits is 10101010 or AA,
    // and 2 at 1 bit loses its set bit and gives 00.
    QTest::newRow("8 bits, red") << 3 << 4 << 0xA0;
    QTest::newRow("8 bits, white") << 3 << 15 << 0xFF;
    QTest::newRow("4 bits") << 2 << 9 << 0x99;
    QTest::newRow("2 bits") << 1 << 2 << 0xAA;
    QTest::newRow("1 bit, set") << 0 << 1 << 0xFF;
    QTest::newRow("1 bit, index masked") << 0 << 2 << 0x00;
}

void ModuleTest::clearDisplay() {
    QFETCH(int, depthBits);
    QFETCH(int, background);
    QFETCH(int, fill);
    Module m;
    // Display memory starts as zeros, so in the row whose fill is 00 this byte is what shows that
    // clearing did anything.
    m.display()[12345] = 0x5C;
    configure(m, {{reg::kMode1, static_cast<std::uint8_t>(depthBits << 6)}});
    m.receive(frame(0, 26, {0, 0, static_cast<std::uint8_t>(background)}));
    QCOMPARE(m.receive(frame(0, 27)), (Bytes{kDc4, kAck}));
    // The fill covers the whole of display memory, not just the part the panel shows.
    QCOMPARE(std::count(m.display().begin(), m.display().end(), static_cast<std::uint8_t>(fill)),
             static_cast<std::ptrdiff_t>(kDisplayMemorySize));
}

void ModuleTest::powerUpBlock() {
    Module m;
    std::copy_n(Bytes{1, 2, 3, 4, 5, 6}.begin(), 6, m.eeprom().begin());
    m.powerUp(); // 72/73 hold FF FF: no block
    QCOMPARE(std::count(m.display().begin(), m.display().end(), 0),
             static_cast<std::ptrdiff_t>(kDisplayMemorySize));

    // Width 3 - 1 and height 2 - 1.
    m.registers()[reg::kPowerUpWidthLow] = 2;
    m.registers()[reg::kPowerUpWidthHigh] = 0;
    m.registers()[reg::kPowerUpHeightLow] = 1;
    m.registers()[reg::kPowerUpHeightHigh] = 0;
    m.powerUp();
    const auto& d = m.display();
    // The block comes from the start of EEPROM and goes to the start of the display, its second
    // row one pitch of 320 bytes on. The zeros after each row show that a width of 2 in the
    // registers means three bytes and not more.
    QCOMPARE(Bytes(d.begin(), d.begin() + 4), (Bytes{1, 2, 3, 0}));
    QCOMPARE(Bytes(d.begin() + 320, d.begin() + 324), (Bytes{4, 5, 6, 0}));
}

// Whatever arrives, the receiver gets back to idle at an ETX ETX and the next
// frame is answered.
void ModuleTest::keepsServingAfterGarbage() {
    Module m(4096);
    m.setFonts(&font(false), &font(true));
    // The seed is fixed, and the standard fixes what mt19937 gives for it, so a failure can be
    // repeated with the same bytes.
    std::mt19937 random(20240613);
    const std::uint8_t common[] = {0, 2, 3, 3, 17, 18, 19, 20, 21, 22, 24, 25, 26, 27, 28};
    std::vector<std::uint8_t> replies;
    for (int i = 0; i < 200000; ++i) {
        const unsigned r = random();
        if (r % 997 == 0)
            m.lineNoise();
        // About two bytes in three come from the list, where 3 stands twice, so that frames often
        // start, carry a known command and end. Purely random bytes would seldom get that far.
        const std::uint8_t b = (r >> 8) % 3 ? common[(r >> 12) % std::size(common)]
                                            : static_cast<std::uint8_t>(r >> 16);
        m.receive(b, replies);
    }
    // The garbage may stop anywhere, even after a first 3 or in the middle of a frame. At most one
    // frame can be open, so at most one closing reply can come, and the 3s left over are ignored
    // in idle.
    QVERIFY(m.receive({3, 3, 3, 3}).size() <= 1);
    // The garbage may have changed the module's address by way of the registers and an initialise,
    // so the test frame goes to address 0, which is answered whatever the address is now.
    QCOMPARE(m.receive(frame(0, 18, address24(0))), Bytes{kAck});
}

// The tests run under a QCoreApplication and need no display. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(ModuleTest)
#include "tst_module.moc"
