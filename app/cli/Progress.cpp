// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Progress.h"

#include <unistd.h>

namespace orvik::cli {

ProgressDisplay::ProgressDisplay(std::FILE* stream)
    : stream_(::isatty(::fileno(stream)) ? stream : nullptr), log_(stream_ ? nullptr : stream) {}

void ProgressDisplay::log(const QString& line) {
    if (!log_)
        return;
    std::fprintf(log_, "%s\n", line.toLocal8Bit().constData());
    std::fflush(log_);
}

void ProgressDisplay::update(qint64 bytes, qint64 total) {
    lastBytes_ = bytes;
    lastTotal_ = total;
    if (pace_.due())
        show(bytes, total);
}

void ProgressDisplay::finish() {
    if (!shown_)
        return;
    show(lastBytes_, lastTotal_);
    if (stream_)
        std::fputc('\n', stream_);
    shown_ = false;
}

void ProgressDisplay::show(qint64 bytes, qint64 total) {
    if (!stream_)
        return;
    shown_ = true;
    // Back to the start of the line, the line, and the rest of an older,
    // longer one cleared.
    std::fprintf(stream_, "\r%s\033[K", pace_.line(bytes, total).toLocal8Bit().constData());
    std::fflush(stream_);
}

} // namespace orvik::cli
