// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Progress.h"

#include "image/Download.h"

#include <unistd.h>

namespace orvik::cli {

namespace {

// Often enough to see it move, seldom enough to read it (and to cost
// nothing beside a byte's exchange).
constexpr std::chrono::milliseconds RefreshInterval{250};

} // namespace

QString progressLine(qint64 bytes, qint64 total, std::chrono::milliseconds elapsed) {
    const int width = int(QString::number(total).size());
    const qint64 percent = total > 0 ? bytes * 100 / total : 100;
    QString rate = QStringLiteral("-");
    QString left = QStringLiteral("-");
    if (elapsed.count() >= 100) {
        const qint64 perSecond = bytes * 1000 / elapsed.count();
        rate = QString::number(perSecond);
        if (perSecond > 0)
            left = durationText(double((total - bytes + perSecond - 1) / perSecond));
    }
    return QStringLiteral("%1 / %2 bytes  %3%  %4 bytes/s  %5 left")
        .arg(bytes, width)
        .arg(total)
        .arg(percent, 3)
        .arg(rate, left);
}

ProgressDisplay::ProgressDisplay(std::FILE* stream)
    : stream_(::isatty(::fileno(stream)) ? stream : nullptr),
      start_(std::chrono::steady_clock::now()) {}

void ProgressDisplay::update(qint64 bytes, qint64 total) {
    lastBytes_ = bytes;
    lastTotal_ = total;
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - lastShown_ < RefreshInterval)
        return;
    lastShown_ = now;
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
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start_);
    // Back to the start of the line, the line, and the rest of an older,
    // longer one cleared.
    std::fprintf(stream_, "\r%s\033[K",
                 progressLine(bytes, total, elapsed).toLocal8Bit().constData());
    std::fflush(stream_);
}

} // namespace orvik::cli
