// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConsoleFont.h"

#include <unordered_map>
#include <zlib.h>

namespace orvik::sim {

namespace {

// Turns a PC Screen Font into glyph bitmaps and a table from each of the 256 character codes to a
// glyph. load() unpacks the file and hands the bytes to fromPsf(), which checks the header, copies
// the bitmaps and reads the font's Unicode table. Each code is then resolved once through
// windows1252ToUnicode(), so glyph() is a plain lookup.
constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 0x80-0x9F; 0 where the code page defines no character.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// What a PC display shows for the control codes 0-31.
constexpr char32_t kLowPictographs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// The caller must have checked that four bytes are there. The top byte is widened first so that
// its high bit is shifted as unsigned.
std::uint32_t le32(std::span<const std::uint8_t> d, std::size_t at) {
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}

std::nullopt_t fail(std::string* error, const char* why) {
    if (error)
        *error = why;
    return std::nullopt;
}

// Decodes one UTF-8 character of a version 2 Unicode table.
char32_t utf8At(std::span<const std::uint8_t> d, std::size_t& at) {
    // Needs at least one byte at `at` and leaves `at` behind the character. For E2 96 88 the lead
    // gives 2, then 0x96, then 0x2588. A character cut off by the end of the data gives the bits
    // read so far.
    const std::uint8_t lead = d[at++];
    int extra = 0;
    char32_t c = lead;
    if (lead >= 0xF0) {
        extra = 3;
        c = lead & 0x07;
    } else if (lead >= 0xE0) {
        extra = 2;
        c = lead & 0x0F;
    } else if (lead >= 0xC0) {
        extra = 1;
        c = lead & 0x1F;
    }
    for (; extra > 0 && at < d.size(); --extra)
        c = (c << 6) | (d[at++] & 0x3F);
    return c;
}

} // namespace

char32_t windows1252ToUnicode(std::uint8_t code) {
    if (code < 32)
        return kLowPictographs[code];
    if (code == 127)
        return 0x2302;
    if (code >= 0x80 && code < 0xA0) {
        const char32_t c = kHighControls[code - 0x80];
        return c ? c : kReplacement;
    }
    return code; // ASCII and Latin-1 agree with Unicode
}

std::optional<ConsoleFont> ConsoleFont::fromPsf(std::span<const std::uint8_t> d,
                                                std::string* error) {
    std::size_t glyphCount = 0;
    std::size_t headerSize = 0;
    std::size_t bytesPerGlyph = 0;
    int height = 0;
    bool hasTable = false;
    bool version2 = false;

    // Version 1 has a four-byte header: bit 0 of the mode doubles the 256 glyphs, bits 1 and 2
    // announce a Unicode table, and the height is also the bytes per glyph.
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        const std::uint8_t mode = d[2];
        glyphCount = (mode & 0x01) ? 512 : 256;
        hasTable = (mode & 0x06) != 0;
        height = d[3];
        bytesPerGlyph = static_cast<std::size_t>(height);
        headerSize = 4;
    } else if (d.size() >= 32 && le32(d, 0) == 0x864AB572u) {
        version2 = true;
        headerSize = le32(d, 8);
        hasTable = (le32(d, 12) & 1) != 0;
        glyphCount = le32(d, 16);
        bytesPerGlyph = le32(d, 20);
        // A height too large for int turns negative here and is refused below.
        height = static_cast<int>(le32(d, 24));
        if (le32(d, 28) != 8)
            return fail(error, "the font is not 8 pixels wide");
    } else {
        return fail(error, "not a PC screen font");
    }
    // The order matters: the first tests rule out a zero divisor, and headerSize is compared
    // before it is subtracted. Dividing avoids an overflowing product. For 256 glyphs of 16 rows
    // after a 4-byte header, 4100 bytes give 256 and pass, while 4099 give 255 and fail.
    if (height <= 0 || height > 32 || bytesPerGlyph != static_cast<std::size_t>(height) ||
        glyphCount == 0 || glyphCount > 4096 || headerSize > d.size() ||
        (d.size() - headerSize) / bytesPerGlyph < glyphCount)
        return fail(error, "the font's header does not fit its data");

    ConsoleFont font;
    font.height_ = height;
    const std::size_t glyphBytes = glyphCount * bytesPerGlyph;
    font.bitmaps_.assign(d.begin() + static_cast<std::ptrdiff_t>(headerSize),
                         d.begin() + static_cast<std::ptrdiff_t>(headerSize + glyphBytes));

    // Unicode character -> glyph, first mapping wins.
    std::unordered_map<char32_t, int> glyphOf;
    if (hasTable) {
        std::size_t at = headerSize + glyphBytes;
        for (std::size_t g = 0; g < glyphCount && at < d.size(); ++g) {
            // Once a sequence marker is seen, the rest of this glyph's entries are combinations of
            // characters. They are still read, to find the glyph's end, but not mapped.
            bool inSequence = false;
            for (;;) {
                char32_t c = 0;
                if (version2) {
                    if (at >= d.size())
                        break;
                    // 0xFF and 0xFE never occur in UTF-8, so they can be tested before decoding.
                    if (d[at] == 0xFF) {
                        ++at;
                        break;
                    }
                    if (d[at] == 0xFE) {
                        inSequence = true;
                        ++at;
                        continue;
                    }
                    c = utf8At(d, at);
                } else {
                    if (at + 1 >= d.size()) {
                        // A lone last byte cannot form an entry; moving to the end also stops the
                        // loop over glyphs.
                        at = d.size();
                        break;
                    }
                    c = d[at] | d[at + 1] << 8;
                    at += 2;
                    if (c == 0xFFFF)
                        break;
                    if (c == 0xFFFE) {
                        inSequence = true;
                        continue;
                    }
                }
                if (!inSequence)
                    glyphOf.emplace(c, static_cast<int>(g));
            }
        }
    }

    for (int code = 0; code < 256; ++code) {
        if (!hasTable) {
            // Without a table the code itself is the glyph number, and codes beyond a small font
            // show glyph 0.
            font.glyphOfCode_[code] = code < static_cast<int>(glyphCount) ? code : 0;
            continue;
        }
        // Tried in turn: the character itself, U+FFFD, a question mark, and finally glyph 0.
        int glyph = 0;
        for (char32_t c :
             {windows1252ToUnicode(static_cast<std::uint8_t>(code)), kReplacement, char32_t{'?'}}) {
            if (auto it = glyphOf.find(c); it != glyphOf.end()) {
                glyph = it->second;
                break;
            }
        }
        font.glyphOfCode_[code] = glyph;
    }
    return font;
}

std::optional<ConsoleFont> ConsoleFont::load(const std::string& path, std::string* error) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file)
        return fail(error, "cannot open the font file");
    std::vector<std::uint8_t> data;
    std::uint8_t chunk[16384];
    int n = 0;
    while ((n = gzread(file, chunk, sizeof chunk)) > 0)
        data.insert(data.end(), chunk, chunk + n);
    const bool readError = n < 0;
    gzclose(file);
    if (readError)
        return fail(error, "cannot read the font file");
    return fromPsf(data, error);
}

std::span<const std::uint8_t> ConsoleFont::glyph(std::uint8_t code) const {
    // Table entries are below the font's glyph count, so the slice stays inside bitmaps_. In a
    // 16-row font glyph 65 starts at byte 1040. The span points into this font and must not
    // outlive it.
    const auto offset = static_cast<std::size_t>(glyphOfCode_[code]) * height_;
    return std::span(bitmaps_).subspan(offset, static_cast<std::size_t>(height_));
}

} // namespace orvik::sim
