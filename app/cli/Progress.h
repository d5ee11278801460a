// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>
#include <chrono>
#include <cstdio>

namespace orvik::cli {

// One line of a download's progress, the count right-aligned to the total's
// width so that the line keeps its shape as it is rewritten:
// "  4096 / 76800 bytes   5%  1920 bytes/s  0:38 left". The rate and the
// time left show "-" until a tenth of a second has passed.
QString progressLine(qint64 bytes, qint64 total, std::chrono::milliseconds elapsed);

// The progress of a download on a terminal: one line, rewritten in place
// with the bytes confirmed at most four times a second, and ended when the
// download ends. Shows nothing when the stream is not a terminal.
class ProgressDisplay {
public:
    explicit ProgressDisplay(std::FILE* stream);
    void update(qint64 bytes, qint64 total);
    // The last state, and the end of the line.
    void finish();

private:
    void show(qint64 bytes, qint64 total);

    std::FILE* stream_;
    bool shown_ = false;
    qint64 lastBytes_ = 0;
    qint64 lastTotal_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastShown_;
};

} // namespace orvik::cli
