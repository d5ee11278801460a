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
// counts.
struct DownloadData {
    QByteArray bytes;
    qsizetype total = 0;
};

// Raw: the image in sending order, the total its size. Compressed: the
// stream and the one 0 byte after it, the total the stream's length alone.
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

// How fast a download goes and how long the rest of it takes, from the
// bytes confirmed of `total` in the time since it began; nothing until a
// tenth of a second has passed, the rate of the first bytes saying little.
// The time left is unknown while the rate is 0.
struct DownloadPace {
    qint64 bytesPerSecond = 0;
    std::optional<qint64> secondsLeft;
};
std::optional<DownloadPace> downloadPace(qint64 bytes, qint64 total,
                                         std::chrono::milliseconds elapsed);
// What a window says when the user stopped a download.
QString downloadStoppedText(qint64 confirmed, qint64 total);

// Where a download reports how far it has got: the progress bar's scale and
// value, and the count of bytes confirmed, after each confirmed byte.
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

} // namespace orvik
