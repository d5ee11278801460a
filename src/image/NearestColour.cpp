// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/NearestColour.h"

#include <cmath>

namespace orvik::conversion {

namespace {

// The answers for these colours and judge: the ones kept from an earlier
// conversion, else new ones. The last few are kept for each thread, so that
// conversions on different threads share nothing.
std::shared_ptr<NearestAnswers> answersFor(const QList<QRgb>& colours, Judge judge) {
    constexpr std::size_t Kept = 4;
    thread_local std::vector<std::shared_ptr<NearestAnswers>> kept; // the latest last
    const auto found = std::find_if(kept.begin(), kept.end(), [&](const auto& answers) {
        return answers->judge == judge && answers->colours == colours;
    });
    if (found != kept.end()) {
        std::rotate(found, found + 1, kept.end());
        return kept.back();
    }
    if (kept.size() == Kept)
        kept.erase(kept.begin());
    kept.push_back(std::make_shared<NearestAnswers>(colours, judge));
    return kept.back();
}

} // namespace

NearestColour::NearestColour(const PanelFormat& format, Judge judge)
    : answers_(answersFor(panelColours(format), judge)), colours_(answers_->colours),
      grid332_(format.bitsPerPixel == 8), judge_(judge) {
    labs_.reserve(colours_.size());
    for (QRgb c : colours_)
        labs_.push_back(labOf(qRed(c), qGreen(c), qBlue(c)));
}

int NearestColour::firstInCell(int r, int g, int b) {
    NearestAnswers& a = *answers_;
    if (a.blocks == NearestAnswers::MaxBlocks)
        return search(r, g, b);
    a.blockOfCell[(r >> 2) << 12 | (g >> 2) << 6 | b >> 2] = ++a.blocks;
    return exact(r, g, b);
}

std::vector<Mix>& NearestColour::mixes() {
    if (answers_->mixes.empty())
        answers_->mixes.assign(1 << 18, Mix{NotMixed});
    return answers_->mixes;
}

int NearestColour::search(int r, int g, int b) const {
    const Lab want = judge_ == Judge::ByEye ? labOf(r, g, b) : Lab{};
    int best = 0;
    float bestDistance = INFINITY;
    const auto consider = [&](int v) {
        const QRgb c = colours_[v];
        const float dr = float(r - qRed(c)), dg = float(g - qGreen(c)), db = float(b - qBlue(c));
        const float d = judge_ == Judge::ByEye ? distance2(want, labs_[std::size_t(v)])
                                               : dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = v;
        }
    };
    if (!grid332_) {
        for (int v = 0; v < int(colours_.size()); ++v)
            consider(v);
        return best;
    }
    // The 3-3-2 colours form a grid: the nearest lies next to the grid
    // point that each component alone is nearest to.
    const int r0 = level(float(r), 7), g0 = level(float(g), 7), b0 = level(float(b), 3);
    for (int ri = std::max(r0 - 1, 0); ri <= std::min(r0 + 1, 7); ++ri)
        for (int gi = std::max(g0 - 1, 0); gi <= std::min(g0 + 1, 7); ++gi)
            for (int bi = std::max(b0 - 1, 0); bi <= std::min(b0 + 1, 3); ++bi)
                consider((ri << 5) | (gi << 2) | bi);
    return best;
}

} // namespace orvik::conversion
