// SPDX-License-Identifier: GPL-3.0-or-later
#include "Module.h"

#include "ConsoleFont.h"
#include "RunLength.h"

#include <algorithm>

namespace orvik::sim {

namespace {

// Parameter bytes a command needs; -1 for commands that take any number.
// Write registers needs its start index and then takes any number of values.
int fixedParameterCount(int command) {
    // Unknown commands get -1 as well, so endFrame() asks knownCommand() before it relies on this
    // count.
    switch (command) {
    case cmd::kSetDisplayAddress:
    case cmd::kSetEepromAddress:
    case cmd::kSetTextAttribute:
        return 3;
    case cmd::kShowBlock:
    case cmd::kShowCompressedBlock:
        return 4;
    case cmd::kSetTextPosition:
        return 2;
    case cmd::kInitialise:
    case cmd::kClearDisplay:
        return 0;
    default:
        return -1;
    }
}

// Takes every code between the two as known; a command added outside that range would be answered
// with NAK.
bool knownCommand(int command) {
    return command >= cmd::kWriteData && command <= cmd::kShowCompressedBlock;
}

// The list stops growing at kKeep while the count goes on, so callers can use the count as the
// true position in the frame.
void keep(std::vector<std::uint8_t>& list, std::size_t& count, std::uint8_t byte) {
    if (list.size() < FrameRecord::kKeep)
        list.push_back(byte);
    ++count;
}

} // namespace

const char* statusName(FrameStatus status) {
    switch (status) {
    case FrameStatus::Ok:
        return "ok";
    case FrameStatus::Ignored:
        return "ignored";
    case FrameStatus::Broken:
        return "broken";
    case FrameStatus::Short:
        return "short";
    case FrameStatus::Unknown:
        return "unknown";
    case FrameStatus::Nak:
        return "nak";
    }
    return "?";
}

// The EEPROM has at least one byte, because its pointers wrap by taking a remainder of its size.
Module::Module(std::size_t eepromSize)
    : eeprom_(std::max<std::size_t>(eepromSize, 1), 0xFF), display_(kDisplayMemorySize, 0),
      registers_(defaultRegisters()), applied_(registers_) {
    powerUp();
}

// Only the pointers are kept, so the fonts must live as long as the module draws with them. With a
// null font, characters come out as blank cells in the background colour.
void Module::setFonts(const ConsoleFont* small, const ConsoleFont* tall) {
    small_ = small;
    tall_ = tall;
}

void Module::setFrameListener(std::function<void(const FrameRecord&)> listener) {
    listener_ = std::move(listener);
}

void Module::setNakCommands(std::set<int> commands) {
    nakCommands_ = std::move(commands);
}

// Restarts the module but keeps the EEPROM and the written registers. The registers are applied
// before the speed and the start picture are taken from them, and the pointers are zeroed before
// the picture is copied to the display.
void Module::powerUp() {
    state_ = State::Idle;
    std::fill(display_.begin(), display_.end(), 0);
    applyRegisters();
    // A code without a known speed leaves the earlier speed in force.
    if (baudForCode(applied_[reg::kLineSpeed]) != 0)
        speedCode_ = applied_[reg::kLineSpeed];
    eepromPointer_ = 0;
    displayPointer_ = 0;
    textColumn_ = 0;
    textRow_ = 0;
    attribute_ = {};
    const int width = applied_[reg::kPowerUpWidthLow] | applied_[reg::kPowerUpWidthHigh] << 8;
    const int height = applied_[reg::kPowerUpHeightLow] | applied_[reg::kPowerUpHeightHigh] << 8;
    // The registers hold the size less one: low 0x3F and high 0x01 make 319, so rows of 320 bytes.
    // A width of 0xFFFF means no start picture.
    if (width != 0xFFFF)
        showRawBlock(0, width + 1, height + 1);
    ++displayVersion_;
}

// Frames write to registers_, which also answers reads, while the module behaves by applied_. New
// values therefore wait for kInitialise or a power-up.
void Module::applyRegisters() {
    applied_ = registers_;
}

std::vector<std::uint8_t> Module::receive(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> replies;
    for (std::uint8_t b : bytes)
        receive(b, replies);
    return replies;
}

void Module::receive(std::uint8_t byte, std::vector<std::uint8_t>& replies) {
    switch (state_) {
    case State::Idle:
        // Everything but STX is ignored here, ETX ETX (a reset) included.
        if (byte == kStx)
            state_ = State::Address;
        return;
    case State::Address:
        beginFrame(byte);
        state_ = State::Body;
        return;
    case State::Body:
        if (byte == kEtx)
            state_ = State::BodyEtx;
        else
            bodyByte(byte, replies);
        return;
    case State::BodyEtx:
        // Inside the body, ETX 0 stands for a data byte equal to ETX and ETX ETX ends the frame.
        // ETX before anything else breaks the frame, which is reported to the listener but gets no
        // reply.
        if (byte == 0) {
            state_ = State::Body;
            bodyByte(kEtx, replies);
        } else if (byte == kEtx) {
            state_ = State::Idle;
            endFrame(replies);
        } else {
            state_ = State::Idle;
            finishFrame(FrameStatus::Broken);
        }
        return;
    }
}

void Module::lineNoise() {
    if (state_ == State::Idle)
        return;
    // In the Address state frame_ still holds the previous frame, so finishing it would report
    // that one twice.
    const bool hadFrame = state_ != State::Address;
    state_ = State::Idle;
    if (hadFrame)
        finishFrame(FrameStatus::Broken);
}

void Module::beginFrame(std::uint8_t address) {
    frame_ = FrameRecord{};
    frame_.address = address;
    // Address 0 reaches every module. The applied address counts, so one just written with
    // kWriteRegisters is not listened to until it is applied. Frames for other addresses are still
    // recorded, but neither acted on nor answered.
    accepted_ = address == 0 || address == applied_[reg::kAddress];
    overlong_ = false;
    registerStart_ = 0;
}

void Module::reply(std::uint8_t byte, std::vector<std::uint8_t>& replies) {
    replies.push_back(byte);
    keep(frame_.replies, frame_.replyCount, byte);
}

void Module::bodyByte(std::uint8_t byte, std::vector<std::uint8_t>& replies) {
    if (frame_.command < 0) {
        frame_.command = byte;
        if (accepted_)
            commandByte(replies);
        return;
    }
    // Taken before keep() raises the count, so the first parameter has index 0. Parameters act as
    // they arrive: data written or text drawn stays even if the frame is later broken or refused.
    const std::size_t index = frame_.paramCount;
    keep(frame_.params, frame_.paramCount, byte);
    if (accepted_)
        parameterByte(index, byte, replies);
}

void Module::commandByte(std::vector<std::uint8_t>& replies) {
    switch (frame_.command) {
    case cmd::kInitialise:
        // Panel, colours and address take effect now; the line speed only
        // once this frame is answered, or its end could not be heard.
        applyRegisters();
        // The picture depends on the applied registers too, so viewers that compare versions must
        // draw again.
        ++displayVersion_;
        reply(kDc4, replies);
        break;
    case cmd::kClearDisplay:
        clearDisplay();
        reply(kDc4, replies);
        break;
    default:
        break;
    }
}

void Module::parameterByte(std::size_t index, std::uint8_t byte,
                           std::vector<std::uint8_t>& replies) {
    const int command = frame_.command;
    const int fixed = fixedParameterCount(command);
    if (fixed >= 0) {
        // Surplus bytes are dropped before they can be stored past the command's parameters; the
        // mark makes endFrame() answer NAK.
        if (index >= static_cast<std::size_t>(fixed)) {
            overlong_ = true;
            return;
        }
        fixed_[index] = byte;
        // The block is drawn on its fourth parameter, before the frame ends, so its DC4 precedes
        // the final ACK or NAK.
        if ((command == cmd::kShowBlock || command == cmd::kShowCompressedBlock) && index == 3) {
            showBlock(command == cmd::kShowCompressedBlock);
            reply(kDc4, replies);
        }
        return;
    }
    switch (command) {
    case cmd::kWriteData:
        eeprom_[eepromPointer_] = byte;
        eepromPointer_ = static_cast<std::uint32_t>((eepromPointer_ + 1) % eeprom_.size());
        ++eepromVersion_;
        reply(kDc4, replies);
        break;
    case cmd::kReadRegisters:
        // An index past the last register still gets a reply byte, 0, which keeps replies and
        // requests in step.
        reply(byte < kRegisterCount ? registers_[byte] : 0, replies);
        break;
    case cmd::kWriteRegisters:
        if (index == 0) {
            registerStart_ = byte;
        } else {
            // Index 0 was the start register, so the first value has index 1: with start 5, the
            // values go to registers 5, 6 and so on. Values past the last register are dropped but
            // still answered with DC4.
            const std::size_t target = static_cast<std::size_t>(registerStart_) + index - 1;
            if (target < kRegisterCount) {
                registers_[target] = byte;
                ++registersVersion_;
            }
            reply(kDc4, replies);
        }
        break;
    case cmd::kWriteText:
        drawCharacter(byte);
        reply(kDc4, replies);
        break;
    default:
        break; // unknown command: answered at its end
    }
}

FrameStatus Module::endOfFixedFrame() {
    // Low byte first: 0, 0, 1 is address 65536. Commands with fewer parameters leave older bytes
    // in fixed_, so the address is meaningful only in the two cases that use it.
    const std::uint32_t address = fixed_[0] | fixed_[1] << 8 | fixed_[2] << 16;
    switch (frame_.command) {
    case cmd::kSetDisplayAddress:
        if (address >= display_.size())
            return FrameStatus::Nak;
        displayPointer_ = address;
        break;
    case cmd::kSetEepromAddress:
        if (address >= eeprom_.size())
            return FrameStatus::Nak;
        eepromPointer_ = address;
        break;
    case cmd::kSetTextPosition:
        // A position that passes may still lie outside a smaller panel; drawCharacter() brings it
        // back before drawing.
        if (fixed_[0] > 80 || fixed_[1] > 60)
            return FrameStatus::Nak;
        textColumn_ = fixed_[0];
        textRow_ = fixed_[1];
        break;
    case cmd::kSetTextAttribute:
        if (fixed_[0] > 1 || fixed_[1] > 15 || fixed_[2] > 15)
            return FrameStatus::Nak;
        attribute_ = {fixed_[0] == 1, fixed_[1], fixed_[2]};
        break;
    case cmd::kInitialise:
        // Reached only when the frame is accepted, so a kInitialise refused by nakCommands_ leaves
        // the speed alone.
        if (baudForCode(applied_[reg::kLineSpeed]) != 0)
            speedCode_ = applied_[reg::kLineSpeed];
        break;
    default:
        break;
    }
    return FrameStatus::Ok;
}

void Module::endFrame(std::vector<std::uint8_t>& replies) {
    if (!accepted_) {
        finishFrame(FrameStatus::Ignored);
        return;
    }
    const int command = frame_.command;
    const int fixed = fixedParameterCount(command);
    FrameStatus status = FrameStatus::Ok;
    // The order decides the status: a missing command comes first, then an unknown one, then
    // missing parameters. A NAK forced by nakCommands_ prevents endOfFixedFrame() from moving
    // pointers or setting text state, but cannot undo what earlier bytes did.
    if (command < 0)
        status = FrameStatus::Short;
    else if (!knownCommand(command))
        status = FrameStatus::Unknown;
    else if ((fixed >= 0 && frame_.paramCount < static_cast<std::size_t>(fixed)) ||
             (command == cmd::kWriteRegisters && frame_.paramCount == 0))
        status = FrameStatus::Short;
    else if (overlong_ || nakCommands_.count(command))
        status = FrameStatus::Nak;
    else if (fixed >= 0)
        status = endOfFixedFrame();
    reply(status == FrameStatus::Ok ? kAck : kNak, replies);
    finishFrame(status);
}

void Module::finishFrame(FrameStatus status) {
    frame_.status = status;
    if (listener_)
        listener_(frame_);
}

void Module::showBlock(bool compressed) {
    // Sizes arrive less one, low byte first: 0x3F, 0x01 is 320 bytes a row. Both kinds of block
    // read through a copy of eepromPointer_, which stays where it was.
    const int width = (fixed_[0] | fixed_[1] << 8) + 1;
    const int height = (fixed_[2] | fixed_[3] << 8) + 1;
    if (!compressed) {
        showRawBlock(eepromPointer_, width, height);
        return;
    }
    // The stream is read from the EEPROM pointer on, wrapping at the end.
    // Reading it more than twice over cannot be a real stream: give up then.
    std::size_t at = eepromPointer_;
    std::size_t budget = 2 * eeprom_.size();
    RunLengthReader reader([&](std::uint8_t& b) {
        if (budget == 0)
            return false;
        --budget;
        b = eeprom_[at];
        at = (at + 1) % eeprom_.size();
        return true;
    });
    copyRows(
        width, height, [&](std::span<std::uint8_t> out) { return reader.read(out); },
        [&](std::size_t n) { return reader.skip(n); });
}

void Module::showRawBlock(std::uint32_t from, int width, int height) {
    std::size_t at = from % eeprom_.size();
    copyRows(
        width, height,
        [&](std::span<std::uint8_t> out) {
            for (std::uint8_t& b : out) {
                b = eeprom_[at];
                at = (at + 1) % eeprom_.size();
            }
            return true;
        },
        [&](std::size_t n) {
            // Moves as if n bytes had been read: with 131072 bytes, 200 from 131000 leads to 128.
            at = (at + n % eeprom_.size()) % eeprom_.size();
            return true;
        });
}

// Row r of the block goes to the display pointer plus r line pitches. A row
// that runs past the end of display memory is cut off there. When rows are
// wider than the pitch, the next row overwrites all but the first pitch bytes
// of a row, so only those are written: a huge block costs no more than
// display memory holds.
void Module::copyRows(int width, int height,
                      const std::function<bool(std::span<std::uint8_t>)>& read,
                      const std::function<bool(std::size_t)>& skip) {
    const std::size_t size = display_.size();
    // A pitch of at least 1 makes every row start further on, so the loop reaches the end of
    // display memory however large the height is.
    const std::size_t pitch = static_cast<std::size_t>(std::max(panel().linePitch, 1));
    const std::size_t rowBytes = static_cast<std::size_t>(width);
    for (int r = 0; r < height; ++r) {
        const std::size_t start = displayPointer_ + static_cast<std::size_t>(r) * pitch;
        if (start >= size)
            break;
        // With a pitch of 40 and three rows of 100 bytes, the first two write 40 and skip 60, and
        // the last writes all 100. Skipping keeps the source in step with the rows.
        const bool nextRowShown = r + 1 < height && start + pitch < size;
        std::size_t n = nextRowShown ? std::min(rowBytes, pitch) : rowBytes;
        n = std::min(n, size - start);
        if (!read(std::span(display_).subspan(start, n)))
            break;
        if (n < rowBytes && !skip(rowBytes - n))
            break;
    }
    ++displayVersion_;
}

std::uint8_t Module::pixelValue(int colourIndex) const {
    const int bpp = panel().bitsPerPixel;
    if (bpp == 8)
        return tableColour332(applied_, colourIndex);
    // Below 8 bits the colour's low bits are the pixel: index 9 at 2 bits per pixel gives 1.
    return static_cast<std::uint8_t>(colourIndex & ((1 << bpp) - 1));
}

void Module::clearDisplay() {
    const int bpp = panel().bitsPerPixel;
    const std::uint8_t value = pixelValue(attribute_.background);
    std::uint8_t fill = 0;
    // Repeats the pixel across the byte: value 1 at 2 bits per pixel gives 0x55. All of display
    // memory is filled, not just the visible part, and the text position stays.
    for (int shift = 0; shift < 8; shift += bpp)
        fill = static_cast<std::uint8_t>(fill | value << shift);
    std::fill(display_.begin(), display_.end(), fill);
    ++displayVersion_;
}

void Module::setPixel(int x, int y, std::uint8_t value) {
    const PanelGeometry g = panel();
    if (x < 0 || y < 0 || x >= g.width || y >= g.height)
        return;
    const std::size_t bit = static_cast<std::size_t>(y) * g.linePitch * 8 +
                            static_cast<std::size_t>(x) * g.bitsPerPixel;
    const std::size_t at = bit / 8;
    if (at >= display_.size())
        return;
    // The leftmost pixel sits in the highest bits. At 4 bits per pixel, x = 2 on the top line is
    // bit 8, so byte 1 with shift 4; x = 3 is bit 12, the same byte with shift 0.
    const int shift = 8 - g.bitsPerPixel - static_cast<int>(bit % 8);
    const int mask = ((1 << g.bitsPerPixel) - 1) << shift;
    display_[at] = static_cast<std::uint8_t>((display_[at] & ~mask) | ((value << shift) & mask));
}

void Module::drawCharacter(std::uint8_t code) {
    const int lineCells = attribute_.tall ? 2 : 1;
    if (code == '\r') {
        textColumn_ = 0;
        return;
    }
    if (code == '\n') {
        nextTextLine(lineCells);
        return;
    }
    const PanelGeometry g = panel();
    const int columns = std::max(g.width / 8, 1);
    // Only a position set by command can be this far right, or one left over from a wider panel,
    // as drawing wraps below.
    if (textColumn_ >= columns) {
        textColumn_ = 0;
        nextTextLine(lineCells);
    }
    if (textRow_ * 8 >= g.height)
        textRow_ = 0; // a position set below the panel

    const ConsoleFont* font = attribute_.tall ? tall_ : small_;
    const int cellHeight = 8 * lineCells;
    const std::uint8_t fg = pixelValue(attribute_.foreground);
    const std::uint8_t bg = pixelValue(attribute_.background);
    const int x0 = textColumn_ * 8;
    // A tall character on the panel's last text row loses its lower half, since setPixel() drops
    // what falls outside.
    const int y0 = textRow_ * 8;
    for (int row = 0; row < cellHeight; ++row) {
        std::uint8_t bits = 0;
        // Rows that the font does not have are drawn as background, so the whole cell is
        // overwritten.
        if (font && row < font->height())
            bits = font->glyph(code)[static_cast<std::size_t>(row)];
        for (int col = 0; col < 8; ++col)
            setPixel(x0 + col, y0 + row, (bits & (0x80 >> col)) ? fg : bg);
    }
    ++displayVersion_;

    // The wrap comes as soon as the last cell is filled, so a line feed sent right after it moves
    // down a second line.
    if (++textColumn_ >= columns) {
        textColumn_ = 0;
        nextTextLine(lineCells);
    }
}

// A line feed or a wrap at the right edge moves down one text line; from the
// last line of the panel both go back to the top line, so the position always
// stays on the panel however much text comes.
void Module::nextTextLine(int lineCells) {
    textRow_ += lineCells;
    // On a panel 240 pixels high, row 29 plus 1 gives 240 and returns to row 0.
    if (textRow_ * 8 >= panel().height)
        textRow_ = 0;
}

} // namespace orvik::sim
