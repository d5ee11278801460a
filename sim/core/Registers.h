// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvik::sim {

inline constexpr int kRegisterCount = 81;
using RegisterFile = std::array<std::uint8_t, kRegisterCount>;

// Register indexes the module itself interprets.
namespace reg {
inline constexpr int kMode1 = 1;           // bits 7-6: colour depth
inline constexpr int kHorizontalSize = 3;  // (width / 8) - 1
inline constexpr int kVerticalSizeLow = 4; // (height - 1) & 0xFF
inline constexpr int kVerticalSizeHigh = 5;
inline constexpr int kColourTable = 24; // 16 x (red, green, blue)
inline constexpr int kPowerUpWidthLow = 72;
inline constexpr int kPowerUpWidthHigh = 73;
inline constexpr int kPowerUpHeightLow = 74;
inline constexpr int kPowerUpHeightHigh = 75;
inline constexpr int kVersionLow = 76;
inline constexpr int kVersionHigh = 77;
inline constexpr int kLineSpeed = 78;
inline constexpr int kBusSpeed = 79;
inline constexpr int kAddress = 80;
} // namespace reg

// The register file of a module fresh from the factory: a 320 x 240 panel at
// 8 bits per pixel, a 16-colour table, no power-up block, 19200 baud, address 0.
RegisterFile defaultRegisters();

// Line speed codes of register 78. baudForCode gives 0 for a code the module
// does not know; codeForBaud gives -1 for a speed it cannot run at.
int baudForCode(int code);
int codeForBaud(int baud);

struct PanelGeometry {
    int width = 0;  // pixels
    int height = 0; // lines
    int bitsPerPixel = 8;
    int linePitch = 0; // bytes from one line to the next in display memory
};
PanelGeometry panelGeometry(const RegisterFile& registers);

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
// Colour table entry `index` as the panel shows it: only the upper four bits
// of each component count, stretched to the full 0-255 range.
Rgb tableColour(const RegisterFile& registers, int index);
// The same entry as an 8-bit pixel: red 3, green 3, blue 2 bits.
std::uint8_t tableColour332(const RegisterFile& registers, int index);
// An 8-bit pixel (red 3, green 3, blue 2 bits) stretched to 0-255 components.
Rgb colourOf332(std::uint8_t pixel);

// The register file text: two upper-case hex digits per register, 162
// characters, no line end.
std::string registersToHex(const RegisterFile& registers);
// Reads the first 162 characters as 81 two-digit hex fields; nullopt when
// the text is shorter or a field is not hexadecimal.
std::optional<RegisterFile> registersFromHex(std::string_view text);

} // namespace orvik::sim
