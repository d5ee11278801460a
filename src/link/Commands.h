// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace orvik {

class Link;

// The command codes of the module.
enum Command : std::uint8_t {
    CmdWriteData = 17,
    CmdSetDisplayAddress = 18,
    CmdSetEepromAddress = 19,
    CmdShowBlock = 20,
    CmdReadRegisters = 21,
    CmdWriteRegisters = 22,
    CmdInitialise = 23,
    CmdWriteText = 24,
    CmdSetTextPosition = 25,
    CmdSetTextAttribute = 26,
    CmdClearDisplay = 27,
    CmdShowCompressedBlock = 28,
};

// A 24-bit address as it goes on the wire, least significant byte first.
std::array<std::uint8_t, 3> address24Bytes(std::uint32_t address);
// A block size as it goes on the wire: width - 1 and height - 1, 16 bits
// each, low byte first.
std::array<std::uint8_t, 4> blockSizeBytes(std::uint16_t widthLess1, std::uint16_t heightLess1);
// The character set as the console shows it: the codes 30 to 255.
QByteArray characterSetCodes();

// How a frame went. On a failed check nothing more was written: the frame
// stays open at the module, without its ETX ETX.
struct FrameResult {
    enum Status {
        Ok,
        WrongReply,      // a reply other than `awaited` (0: none in time)
        NoDeviceAddress, // the address field holds no byte; nothing was written
        Abandoned        // the operation was abandoned; nothing more was written
    };
    Status status = Ok;
    std::uint8_t awaited = 0;
    std::uint8_t reply = 0;
    std::uint8_t command = 0; // the frame's command code
    bool replyCame = false;   // `reply` came; otherwise none came in time
    bool ok() const { return status == Ok; }
};

// Whether an ETX ETX goes before the frame, right after the port was opened.
enum class Reset { None, Leading };

// Opens the port for a device operation. When the device address field holds
// no byte, or the port cannot be opened, nothing is opened or written and the
// message to show is returned: "Cannot open COM1 (/dev/ttyUSB0): permission
// denied, join the dialout group."
std::optional<QString> openForOperation(Link& link);

// Each command writes one frame on the open link and waits for the replies
// the module gives to it. Commands whose frames always follow a fresh opening
// (18, 21, 22, 23, 24) write the leading reset themselves.

// 18. The start-up probe counts NAK as an answer too (acceptNak).
FrameResult setDisplayAddress(Link& link, std::uint32_t address, bool acceptNak = false);
// 19.
FrameResult setEepromAddress(Link& link, std::uint32_t address, Reset reset);
// 17. `confirmed` is called after each DC4 with the number of bytes
// confirmed before it (0 for the first).
FrameResult writeData(Link& link, std::span<const std::uint8_t> data,
                      const std::function<void(int)>& confirmed = {});
// 20, or 28 when `compressed`.
FrameResult showBlock(Link& link, bool compressed, std::uint16_t widthLess1,
                      std::uint16_t heightLess1);
// What a register read does with a value reply that does not come in time.
enum class MissingValue {
    Zero, // takes it as 0 and goes on
    Fails // ends the frame there, as a wrong reply (awaited 0, reply 0)
};
// 21: registers first .. first + count - 1. Each value reply is taken as it
// comes and handed to `value` with its index.
FrameResult readRegisters(Link& link, std::uint8_t first, int count,
                          const std::function<void(int, std::uint8_t)>& value,
                          MissingValue missing = MissingValue::Zero);
// 22: the values from index `start` on.
FrameResult writeRegisters(Link& link, std::uint8_t start, std::span<const std::uint8_t> values);
// 23.
FrameResult initialise(Link& link);
// 24.
FrameResult writeText(Link& link, std::span<const std::uint8_t> codes);
// 25.
FrameResult setTextPosition(Link& link, std::uint8_t x, std::uint8_t y);
// 26: size 1 for 8x16 characters, 0 for 8x8.
FrameResult setTextAttribute(Link& link, std::uint8_t size, std::uint8_t foreground,
                             std::uint8_t background);
// 27.
FrameResult clearDisplay(Link& link);

} // namespace orvik
