// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/Colours.h"
#include "image/PanelFormat.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvik::conversion {

enum class Judge { ByEye, ByComponents };

// A value rounded to the nearest whole number, halves away from zero, as
// std::lround does for values this small, without a call into the library.
inline int rounded(float v) {
    const int whole = int(v); // towards zero
    const float fraction = v - float(whole);
    return whole + (fraction >= 0.5f ? 1 : 0) - (fraction <= -0.5f ? 1 : 0);
}

// The 3-3-2 level (0 to `steps`) nearest to a component from 0 to 255.
inline int level(float component, int steps) {
    return std::clamp(rounded(component * float(steps) / 255.0f), 0, steps);
}

// The mixes of table colours that ordered dithering picks from, one per
// colour to 6 bits a component.
constexpr int MixSize = 16;
using Mix = std::array<std::uint8_t, MixSize>;
constexpr std::uint8_t NotMixed = 0xFF;

// What the nearest colours of one set of panel colours, judged one way,
// have been found to be: kept from one conversion to the next, as a window
// converts the same picture for the same panel again at each changed choice
// and most answers are then ready. Every answer is computed once, for the
// exact 8-bit colour, when it is first asked for.
struct NearestAnswers {
    NearestAnswers(const QList<QRgb>& colours, Judge judge) : colours(colours), judge(judge) {}

    // At most this many blocks of answers are kept (2 MB); past them the
    // answers of new cells are searched for each time they are asked for.
    static constexpr std::int16_t MaxBlocks = 1 << 14;

    const QList<QRgb> colours;
    const Judge judge;
    // By the colour's components to 6 bits, one more than the block in
    // `answers` of the 4 x 4 x 4 colours of that cell; 0 until the cell is
    // first asked for.
    ZeroedTable<std::int16_t> blockOfCell = zeroedTable<std::int16_t>(1 << 18);
    // The blocks' answers plus one, by the two low bits of each component;
    // 0 until found.
    ZeroedTable<std::uint16_t> answers = zeroedTable<std::uint16_t>(std::size_t(MaxBlocks) << 6);
    std::int16_t blocks = 0; // in use
    // By the colour's components to 6 bits, made when ordered dithering
    // first needs them; NotMixed in the first place until made.
    std::vector<Mix> mixes;
};

// Finds the panel colour nearest to a wanted colour, given as sRGB components
// from 0 to 255 (clamped, and rounded to whole values), judged either as the
// eye judges (the smallest CIELAB difference) or by the components alone
// (the smallest distance of the sRGB values; on the 3-3-2 grid each
// component's nearest level).
class NearestColour {
public:
    NearestColour(const PanelFormat& format, Judge judge);

    const QList<QRgb>& colours() const { return colours_; }

    int operator()(float r, float g, float b) {
        if (judge_ == Judge::ByComponents && grid332_)
            return (level(r, 7) << 5) | (level(g, 7) << 2) | level(b, 3);
        return exact(whole(r), whole(g), whole(b));
    }

    // The nearest to exact 8-bit components.
    int exact(QRgb rgb) { return exact(qRed(rgb), qGreen(rgb), qBlue(rgb)); }

    // The ordered dithering's mixes, kept with the answers.
    std::vector<Mix>& mixes();

private:
    static int whole(float v) { return std::clamp(int(v + 0.5f), 0, 255); }

    int exact(int r, int g, int b) {
        const int block = answers_->blockOfCell[(r >> 2) << 12 | (g >> 2) << 6 | b >> 2] - 1;
        if (block < 0)
            return firstInCell(r, g, b);
        std::uint16_t& answer =
            answers_->answers[std::size_t(block) << 6 | (r & 3) << 4 | (g & 3) << 2 | (b & 3)];
        if (answer == 0)
            answer = std::uint16_t(search(r, g, b) + 1);
        return answer - 1;
    }

    int firstInCell(int r, int g, int b);
    int search(int r, int g, int b) const;

    std::shared_ptr<NearestAnswers> answers_;
    const QList<QRgb>& colours_;
    std::vector<Lab> labs_;
    bool grid332_;
    Judge judge_;
};

} // namespace orvik::conversion
