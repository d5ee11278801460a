// SPDX-License-Identifier: GPL-3.0-or-later
#include "Registers.h"

namespace orvik::sim {

namespace {

// Decodes the 81-byte register file and converts it to and from text. Panel size and colours are
// worked out afresh from the bytes at each call, with no state kept between calls. Registers hold
// sizes less one and colours in their upper bits; the functions here undo that coding, so
// panelGeometry turns what defaultRegisters writes back into 320 x 240. A speed's position in this
// table is its code, so reordering the entries would change what register 78 means.
constexpr int kBauds[] = {9600, 19200, 38400, 57600, 115200};

// Black, the eight dim colours, then the bright ones; components as the
// colour table stores them (upper four bits).
constexpr std::uint8_t kPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xA0}, {0x00, 0xA0, 0x00}, {0x00, 0xA0, 0xA0},
    {0xA0, 0x00, 0x00}, {0xA0, 0x00, 0xA0}, {0xA0, 0x50, 0x00}, {0xA0, 0xA0, 0xA0},
    {0x50, 0x50, 0x50}, {0x50, 0x50, 0xF0}, {0x50, 0xF0, 0x50}, {0x50, 0xF0, 0xF0},
    {0xF0, 0x50, 0x50}, {0xF0, 0x50, 0xF0}, {0xF0, 0xF0, 0x50}, {0xF0, 0xF0, 0xF0},
};

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Multiplying by 17 repeats the upper four bits in the lower four, so 0xA0 gives 10 * 17 = 170 and
// 0xF0 reaches the full 255.
std::uint8_t stretch4(std::uint8_t value) {
    return static_cast<std::uint8_t>((value >> 4) * 17);
}

} // namespace

RegisterFile defaultRegisters() {
    RegisterFile r{};
    // Display controller set-up for a 320 x 240 panel at 8 bits per pixel.
    r[0] = 0x23;
    r[reg::kMode1] = 0xC0;
    r[2] = 0x00;
    r[reg::kHorizontalSize] = 320 / 8 - 1;
    r[reg::kVerticalSizeLow] = (240 - 1) & 0xFF;
    r[reg::kVerticalSizeHigh] = (240 - 1) >> 8;
    r[6] = 0x00;
    r[7] = 0x03;
    r[8] = 0x00;
    r[9] = 0x06;
    r[16] = 320 / 2; // line offset in words
    r[17] = (240 - 1) & 0xFF;
    r[18] = (240 - 1) >> 8;
    for (int c = 0; c < 16; ++c)
        for (int k = 0; k < 3; ++k)
            r[reg::kColourTable + 3 * c + k] = kPalette[c][k];
    r[reg::kPowerUpWidthLow] = 0xFF;
    r[reg::kPowerUpWidthHigh] = 0xFF;
    r[reg::kPowerUpHeightLow] = (240 - 1) & 0xFF;
    r[reg::kPowerUpHeightHigh] = (240 - 1) >> 8;
    r[reg::kVersionLow] = 0x17;
    r[reg::kVersionHigh] = 0x02;
    r[reg::kLineSpeed] = 1;
    r[reg::kBusSpeed] = 1;
    r[reg::kAddress] = 0;
    return r;
}

int baudForCode(int code) {
    if (code < 0 || code >= static_cast<int>(std::size(kBauds)))
        return 0;
    return kBauds[code];
}

int codeForBaud(int baud) {
    for (int code = 0; code < static_cast<int>(std::size(kBauds)); ++code)
        if (kBauds[code] == baud)
            return code;
    return -1;
}

PanelGeometry panelGeometry(const RegisterFile& registers) {
    PanelGeometry g;
    g.width = (registers[reg::kHorizontalSize] + 1) * 8;
    g.height = registers[reg::kVerticalSizeLow] + 256 * registers[reg::kVerticalSizeHigh] + 1;
    // The top two bits are a power of two: the default 0xC0 gives 3, so 1 << 3 = 8 bits. The width
    // is a multiple of 8, so the line pitch divides evenly at 1, 2 and 4 bits too.
    g.bitsPerPixel = 1 << (registers[reg::kMode1] >> 6);
    g.linePitch = g.width * g.bitsPerPixel / 8;
    return g;
}

Rgb tableColour(const RegisterFile& registers, int index) {
    // The mask wraps the index, 17 reading entry 1, and keeps the access within registers 24 to
    // 71.
    const int base = reg::kColourTable + 3 * (index & 15);
    return {stretch4(registers[base]), stretch4(registers[base + 1]),
            stretch4(registers[base + 2])};
}

std::uint8_t tableColour332(const RegisterFile& registers, int index) {
    const int base = reg::kColourTable + 3 * (index & 15);
    // Default entry 6, A0 50 00, packs as 0xA0 | 0x08 | 0 = 0xA8.
    return static_cast<std::uint8_t>((registers[base] & 0xE0) |
                                     ((registers[base + 1] & 0xE0) >> 3) |
                                     (registers[base + 2] >> 6));
}

Rgb colourOf332(std::uint8_t pixel) {
    // Multiplying before dividing keeps the precision in integers: red 5 gives 1275 / 7 = 182, and
    // 7 gives 255.
    return {static_cast<std::uint8_t>(((pixel >> 5) & 7) * 255 / 7),
            static_cast<std::uint8_t>(((pixel >> 2) & 7) * 255 / 7),
            static_cast<std::uint8_t>((pixel & 3) * 255 / 3)};
}

std::string registersToHex(const RegisterFile& registers) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(2 * kRegisterCount);
    for (std::uint8_t v : registers) {
        text.push_back(kDigits[v >> 4]);
        text.push_back(kDigits[v & 15]);
    }
    return text;
}

std::optional<RegisterFile> registersFromHex(std::string_view text) {
    // The length check keeps every index below, up to 161, inside the text.
    if (text.size() < 2 * kRegisterCount)
        return std::nullopt;
    RegisterFile r{};
    for (int i = 0; i < kRegisterCount; ++i) {
        const int hi = hexDigit(text[2 * i]);
        const int lo = hexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        r[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return r;
}

} // namespace orvik::sim
