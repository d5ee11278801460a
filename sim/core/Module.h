// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Registers.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <vector>

namespace orvik::sim {

class ConsoleFont;

inline constexpr std::uint8_t kStx = 2;
inline constexpr std::uint8_t kEtx = 3;
inline constexpr std::uint8_t kAck = 6;
inline constexpr std::uint8_t kDc4 = 20;
inline constexpr std::uint8_t kNak = 21;

inline constexpr std::size_t kDisplayMemorySize = 131072;
inline constexpr std::size_t kDefaultEepromSize = 131072;

namespace cmd {
inline constexpr std::uint8_t kWriteData = 17;
inline constexpr std::uint8_t kSetDisplayAddress = 18;
inline constexpr std::uint8_t kSetEepromAddress = 19;
inline constexpr std::uint8_t kShowBlock = 20;
inline constexpr std::uint8_t kReadRegisters = 21;
inline constexpr std::uint8_t kWriteRegisters = 22;
inline constexpr std::uint8_t kInitialise = 23;
inline constexpr std::uint8_t kWriteText = 24;
inline constexpr std::uint8_t kSetTextPosition = 25;
inline constexpr std::uint8_t kSetTextAttribute = 26;
inline constexpr std::uint8_t kClearDisplay = 27;
inline constexpr std::uint8_t kShowCompressedBlock = 28;
} // namespace cmd

enum class FrameStatus {
    Ok,      // carried out, ACK at its end
    Ignored, // addressed to another module: no replies, no effects
    Broken,  // ETX followed by neither 0 nor ETX, or cut off by line noise
    Short,   // ended before its fixed parameters were complete: NAK
    Unknown, // unknown command: NAK
    Nak,     // refused at its end: a value out of range, extra bytes, or a NAK fault
};
const char* statusName(FrameStatus status);

// One frame as the module decoded it.
struct FrameRecord {
    static constexpr std::size_t kKeep = 64; // bytes of params and replies kept

    int address = -1;
    int command = -1;                 // -1: the frame ended before a command byte
    std::vector<std::uint8_t> params; // unescaped bytes after the command, the first kKeep
    std::size_t paramCount = 0;
    std::vector<std::uint8_t> replies; // what the module answered, the first kKeep
    std::size_t replyCount = 0;
    FrameStatus status = FrameStatus::Ok;
};

struct TextAttribute {
    bool tall = false; // 8x16 glyphs rather than 8x8
    int foreground = 15;
    int background = 0;
};

// The module: its receiver, its command set, its memories and its panel
// state. No I/O: bytes go in, reply bytes come out.
class Module {
public:
    explicit Module(std::size_t eepromSize = kDefaultEepromSize);

    // The fonts text is drawn with; not owned. Without a font a character
    // cell is filled with the background colour.
    void setFonts(const ConsoleFont* small, const ConsoleFont* tall);
    // Called whenever a frame ends, is abandoned or is ignored.
    void setFrameListener(std::function<void(const FrameRecord&)> listener);
    // Frames of these commands are answered NAK at their end.
    void setNakCommands(std::set<int> commands);

    // Power-up: display memory cleared, the register file applied, pointers,
    // text position and attribute reset, the receiver idle, and the power-up
    // block shown unless registers 72/73 hold FF FF.
    void powerUp();

    // One byte off the line; the replies that answer it are appended.
    void receive(std::uint8_t byte, std::vector<std::uint8_t>& replies);
    std::vector<std::uint8_t> receive(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> receive(std::initializer_list<std::uint8_t> bytes) {
        return receive(std::span(bytes.begin(), bytes.size()));
    }
    // A byte arrived at the wrong line speed: it is dropped and the receiver
    // goes back to idle, abandoning a frame in progress.
    void lineNoise();

    std::vector<std::uint8_t>& eeprom() { return eeprom_; }
    const std::vector<std::uint8_t>& eeprom() const { return eeprom_; }
    std::vector<std::uint8_t>& display() { return display_; }
    const std::vector<std::uint8_t>& display() const { return display_; }
    RegisterFile& registers() { return registers_; }
    const RegisterFile& registers() const { return registers_; }
    // The registers as last applied by power-up or initialise: these set the
    // panel, its colours and the module's address.
    const RegisterFile& appliedRegisters() const { return applied_; }
    PanelGeometry panel() const { return panelGeometry(applied_); }
    int lineSpeed() const { return baudForCode(speedCode_); }
    int address() const { return applied_[reg::kAddress]; }

    std::uint32_t eepromPointer() const { return eepromPointer_; }
    std::uint32_t displayPointer() const { return displayPointer_; }
    int textColumn() const { return textColumn_; }
    int textRow() const { return textRow_; }
    bool inFrame() const { return state_ != State::Idle; }
    // STX has come and the next byte will be taken as the frame's address.
    bool awaitingAddress() const { return state_ == State::Address; }

    // Count up whenever display memory or the EEPROM changes, or a write
    // frame stores a register (even the value it held).
    std::uint64_t displayVersion() const { return displayVersion_; }
    std::uint64_t eepromVersion() const { return eepromVersion_; }
    std::uint64_t registersVersion() const { return registersVersion_; }

private:
    enum class State { Idle, Address, Body, BodyEtx };

    void beginFrame(std::uint8_t address);
    void bodyByte(std::uint8_t byte, std::vector<std::uint8_t>& replies);
    void commandByte(std::vector<std::uint8_t>& replies);
    void parameterByte(std::size_t index, std::uint8_t byte, std::vector<std::uint8_t>& replies);
    void endFrame(std::vector<std::uint8_t>& replies);
    void finishFrame(FrameStatus status);
    void reply(std::uint8_t byte, std::vector<std::uint8_t>& replies);

    FrameStatus endOfFixedFrame();
    void applyRegisters();
    void showBlock(bool compressed);
    void showRawBlock(std::uint32_t from, int width, int height);
    void copyRows(int width, int height, const std::function<bool(std::span<std::uint8_t>)>& read,
                  const std::function<bool(std::size_t)>& skip);
    void clearDisplay();
    void drawCharacter(std::uint8_t code);
    void nextTextLine(int lineCells);
    void setPixel(int x, int y, std::uint8_t value);
    std::uint8_t pixelValue(int colourIndex) const;

    std::vector<std::uint8_t> eeprom_;
    std::vector<std::uint8_t> display_;
    RegisterFile registers_;
    RegisterFile applied_;
    int speedCode_ = 1;

    std::uint32_t eepromPointer_ = 0;
    std::uint32_t displayPointer_ = 0;
    int textColumn_ = 0;
    int textRow_ = 0;
    TextAttribute attribute_;

    const ConsoleFont* small_ = nullptr;
    const ConsoleFont* tall_ = nullptr;
    std::function<void(const FrameRecord&)> listener_;
    std::set<int> nakCommands_;

    // The frame being received.
    State state_ = State::Idle;
    FrameRecord frame_;
    bool accepted_ = false;
    bool overlong_ = false;
    std::uint8_t fixed_[4] = {};
    int registerStart_ = 0;

    std::uint64_t displayVersion_ = 0;
    std::uint64_t eepromVersion_ = 0;
    std::uint64_t registersVersion_ = 0;
};

} // namespace orvik::sim
