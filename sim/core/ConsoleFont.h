// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvik::sim {

// An 8-pixel-wide console font (PC Screen Font, version 1 or 2) with its
// Unicode table, looked up by Windows-1252 character code.
class ConsoleFont {
public:
    // Parses an unpacked font; nullopt and a reason when it is not a usable
    // 8-pixel-wide font.
    static std::optional<ConsoleFont> fromPsf(std::span<const std::uint8_t> data,
                                              std::string* error = nullptr);
    // Reads a font file, gzip-compressed or not.
    static std::optional<ConsoleFont> load(const std::string& path, std::string* error = nullptr);

    int height() const { return height_; }
    // The glyph for a character code, one byte per row, leftmost pixel in the
    // most significant bit.
    std::span<const std::uint8_t> glyph(std::uint8_t code) const;

private:
    int height_ = 0;
    std::vector<std::uint8_t> bitmaps_;
    std::array<int, 256> glyphOfCode_{};
};

// The Unicode character that a Windows-1252 code stands for. The control
// codes 1-31 and 127 give the pictographs a PC display shows for them; the
// five codes Windows-1252 leaves undefined give U+FFFD.
char32_t windows1252ToUnicode(std::uint8_t code);

// Where the module's fonts are installed, and their file names.
inline constexpr const char* kConsoleFontDir = "/usr/share/consolefonts";
inline constexpr const char* kFont8x8 = "Lat15-VGA8.psf.gz";
inline constexpr const char* kFont8x16 = "Lat15-VGA16.psf.gz";

} // namespace orvik::sim
