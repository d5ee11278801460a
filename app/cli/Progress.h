// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/Download.h"

#include <QString>
#include <QtGlobal>
#include <chrono>
#include <cstdio>

namespace orvik::cli {

// The progress of a download on a terminal: one line, rewritten in place
// with the bytes confirmed at most four times a second, and ended when the
// download ends. Shows nothing when the stream is not a terminal; there (a
// log, a pipe) the download may say what it has done in lines of their own.
class ProgressDisplay {
public:
    explicit ProgressDisplay(std::FILE* stream);
    void update(qint64 bytes, qint64 total);
    // The last state, and the end of the line.
    void finish();
    // `line` and a line end where the stream is not a terminal; nothing on
    // one, where the progress line tells it.
    void log(const QString& line);

private:
    void show(qint64 bytes, qint64 total);

    std::FILE* stream_;
    std::FILE* log_;
    bool shown_ = false;
    qint64 lastBytes_ = 0;
    qint64 lastTotal_ = 0;
    ProgressPace pace_;
};

} // namespace orvik::cli
