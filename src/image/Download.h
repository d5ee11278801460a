// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/Bitmap.h"
#include "link/Operation.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace orvik {

// The bytes a download writes into the EEPROM, and the total its progress
// bar counts. What is told of a download counts the bytes themselves.
struct DownloadData {
    QByteArray bytes;
    qsizetype total = 0;
};

// Raw: the image in sending order, the total its size. Compressed: the
// stream and the one 0 byte after it, the bar's total the stream's length
// alone.
// `stream` is the encoder's buffer and `streamLength` the bytes of the stream
// in it; the 0 byte is sent whether or not the buffer holds it.
DownloadData downloadData(const BitmapInfo& bitmap, bool compressed, const QByteArray& stream,
                          qsizetype streamLength);

// How the progress bar counts a download of `total` bytes: up to 100, each
// step the divisor's worth of confirmed bytes, when the total exceeds 100;
// otherwise one step a byte.
struct ProgressScale {
    int maximum = 0;
    int divisor = 1;
    // The bar's value after a byte was confirmed, from the number of bytes
    // confirmed before it.
    int value(qsizetype confirmedBefore) const { return int(confirmedBefore / divisor); }
};
ProgressScale progressScale(qsizetype total);

// What a window says when the user stopped a download.
QString downloadStoppedText(qint64 confirmed, qint64 total);

// Where a download reports how far it has got: the progress bar's scale and
// value, and the count of bytes confirmed (of all the data's bytes), after
// each confirmed byte.
struct DownloadProgress {
    std::function<void(int maximum)> setMaximum;
    std::function<void(int value)> setValue;
    std::function<void(qsizetype bytes)> setConfirmed = {};
};

// Writes `data` into the module's EEPROM from `eepromAddress` on: the address
// frame with its leading reset, then one data frame in which every byte is
// confirmed. The port is closed at the end. The failures:
// "Communication error no ack !" (address frame), "Communication error no Dc4 !"
// (a data byte; the frame is left open) and "Communication error no ack2 !"
// (the end of the data frame).
OperationResult downloadImage(Link& link, const DownloadData& data, std::uint32_t eepromAddress,
                              const DownloadProgress& progress = {});

// Tells the module to copy a block of (widthLess1 + 1) bytes by
// (heightLess1 + 1) rows from the EEPROM address to the display address,
// unpacking the run-length stream when `compressed`. The port is closed at
// the end. The failures: "Communication error no ack !" (either address frame
// or the end of the block frame) and "Communication error no DC4!" (the size
// bytes; the frame is left open).
OperationResult transferBlock(Link& link, std::uint32_t displayAddress, std::uint32_t eepromAddress,
                              std::uint16_t widthLess1, std::uint16_t heightLess1, bool compressed);

// How long a download takes or has left, as it is shown: whole seconds,
// rounded up, as "0:38" or "59:59", and from an hour on as "1:06:40".
QString durationText(double seconds);

// One line of a download's progress, the count right-aligned to the total's
// width so that the line keeps its shape as it is rewritten:
// "  4096 / 76800 bytes   5%  1920 bytes/s  0:38 left". The rate is the
// bytes after the first `countedFrom` over `elapsed`, the time they took;
// the rate and the time left show "-" until a tenth of a second has passed.
QString progressLine(qint64 bytes, qint64 total, std::chrono::milliseconds elapsed,
                     qint64 countedFrom = 0);

// The pace at which a download's progress line is shown: the time since the
// download began, whether a new line is due, and the rate. The first line is
// due at once, the next ones at most four times a second: often enough to see
// it move, seldom enough to read it and to cost nothing beside a byte's
// exchange. The rate counts from the first byte confirmed, so that what comes
// before it (the module found, its line speed switched) does not slow it.
class ProgressPace {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // `now` tells the time; tests give their own.
    explicit ProgressPace(Clock now = std::chrono::steady_clock::now);
    std::chrono::milliseconds elapsed() const;
    // True when a line is due; the line is then taken as shown.
    bool due();
    // The line for `bytes` confirmed of `total` (progressLine); the first
    // with any bytes starts the rate's clock.
    QString line(qint64 bytes, qint64 total);

private:
    Clock now_;
    std::chrono::steady_clock::time_point start_;
    std::optional<std::chrono::steady_clock::time_point> firstByte_;
    qint64 firstBytes_ = 0;
    std::chrono::steady_clock::time_point lastShown_;
    bool shown_ = false;
};

// What a download that ended well says: "76,800 bytes sent to EEPROM 0 in
// 1:07", the count in the user's number format.
QString downloadSentText(qint64 bytes, std::uint32_t eepromAddress, double seconds);

} // namespace orvik
