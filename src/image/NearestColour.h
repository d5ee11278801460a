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
// and most answers are then ready. Every answer is computed once, when it
// is first asked for.
struct NearestAnswers {
    NearestAnswers(const QList<QRgb>& colours, Judge judge) : colours(colours), judge(judge) {}

    const QList<QRgb> colours;
    const Judge judge;
    // By the wanted colour's components to 6 bits; -1 until found.
    std::vector<std::int16_t> cells = std::vector<std::int16_t>(1 << 18, -1);
    // By exact 8-bit components, hashed.
    std::vector<QRgb> exactKeys = std::vector<QRgb>(1 << 16, 0xFFFFFFFF);
    std::vector<std::uint8_t> exactValues = std::vector<std::uint8_t>(1 << 16, 0);
    // By the colour's components to 6 bits, made when ordered dithering
    // first needs them; NotMixed in the first place until made.
    std::vector<Mix> mixes;
};

// Finds the panel colour nearest to a wanted colour, given as sRGB components
// from 0 to 255 (clamped), judged either as the eye judges (the smallest
// CIELAB difference) or by the components alone (the smallest distance of
// the sRGB values; on the 3-3-2 grid each component's nearest level).
// Answers are looked up by the wanted colour's components to 6 bits, each
// cell's answer computed once for the colours and judge.
class NearestColour {
public:
    NearestColour(const PanelFormat& format, Judge judge);

    const QList<QRgb>& colours() const { return colours_; }

    int operator()(float r, float g, float b) {
        if (judge_ == Judge::ByComponents && grid332_)
            return (level(r, 7) << 5) | (level(g, 7) << 2) | level(b, 3);
        const int key = (bits6(r) << 12) | (bits6(g) << 6) | bits6(b);
        std::int16_t& answer = cells_[key];
        if (answer < 0)
            answer = std::int16_t(search(((key >> 12) << 2) + 2, (((key >> 6) & 63) << 2) + 2,
                                         ((key & 63) << 2) + 2));
        return answer;
    }

    // The nearest to exact 8-bit components.
    int exact(QRgb rgb);

    // The ordered dithering's mixes, kept with the answers.
    std::vector<Mix>& mixes();

private:
    static int bits6(float v) { return std::clamp(int(v), 0, 255) >> 2; }

    int search(int r, int g, int b) const;

    std::shared_ptr<NearestAnswers> answers_;
    std::int16_t* cells_ = answers_->cells.data();
    const QList<QRgb>& colours_;
    std::vector<Lab> labs_;
    bool grid332_;
    Judge judge_;
};

} // namespace orvik::conversion
