// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/Download.h"

#include "link/Frame.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <span>

namespace orvik {

// Turns a converted picture into EEPROM bytes, sends them over the link, has the module copy
// blocks to its display, and words the progress and result texts. downloadData chooses the payload
// and downloadImage sends it, reporting through callbacks as bytes are confirmed. downloadImage
// and transferBlock each open a DeviceOperation and return at the first step that is not ok, so no
// frame follows a failed one. ProgressPace holds the only state kept between calls: it decides
// when a line is due and feeds progressLine the time since the first confirmed byte.
DownloadData downloadData(const BitmapInfo& bitmap, bool compressed, const QByteArray& stream,
                          qsizetype streamLength) {
    if (!compressed) {
        QByteArray bytes = sendingOrder(bitmap);
        const qsizetype total = bytes.size();
        return {std::move(bytes), total};
    }
    // Clamping keeps the length within the buffer: 500 claimed for a 300-byte buffer counts as
    // 300, so 301 bytes are sent and the total is 300.
    const qsizetype length = qBound<qsizetype>(0, streamLength, stream.size());
    QByteArray bytes = stream.left(length);
    bytes.append('\0');
    return {std::move(bytes), length};
}

ProgressScale progressScale(qsizetype total) {
    // The divisor always exceeds total / 100, so the bar cannot pass its maximum: 76800 bytes give
    // 769, and the last byte's value is 76799 / 769 = 99.
    if (total > 100)
        return {100, int(total / 100 + 1)};
    return {int(total), 1};
}

QString downloadStoppedText(qint64 confirmed, qint64 total) {
    return QStringLiteral("Sending stopped: %1 of %2 bytes were confirmed.")
        .arg(confirmed)
        .arg(total);
}

OperationResult downloadImage(Link& link, const DownloadData& data, std::uint32_t eepromAddress,
                              const DownloadProgress& progress) {
    DeviceOperation operation(link);
    if (auto ended = operation.open())
        return *ended;
    const FrameResult address = setEepromAddress(link, eepromAddress, Reset::Leading);
    if (!address.ok())
        return operation.failed(address, NoAckError);

    const ProgressScale scale = progressScale(data.total);
    if (progress.setMaximum)
        progress.setMaximum(scale.maximum);
    std::function<void(int)> confirmed;
    // Without either callback the function stays empty. The count passed in is the bytes confirmed
    // before this one, so the first byte gives a bar value of 0 and a confirmed count of 1.
    if (progress.setValue || progress.setConfirmed)
        confirmed = [&](int count) {
            if (progress.setValue)
                progress.setValue(scale.value(count));
            if (progress.setConfirmed)
                progress.setConfirmed(count + 1);
        };
    // The span only views the caller's array, so data.bytes must stay unchanged until writeData
    // returns.
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(data.bytes.constData()),
                                 std::size_t(data.bytes.size()));
    const FrameResult written = writeData(link, bytes, confirmed);
    if (!written.ok())
        return operation.failed(written, written.awaited == DC4
                                             ? NoDc4Error
                                             : QStringLiteral("Communication error no ack2 !"));
    return OperationResult::done();
}

OperationResult transferBlock(Link& link, std::uint32_t displayAddress, std::uint32_t eepromAddress,
                              std::uint16_t widthLess1, std::uint16_t heightLess1,
                              bool compressed) {
    DeviceOperation operation(link);
    if (auto ended = operation.open())
        return *ended;
    // Both addresses go out before showBlock, which is given only the sizes and the compression
    // flag.
    const FrameResult display = setDisplayAddress(link, displayAddress);
    if (!display.ok())
        return operation.failed(display, NoAckError);
    const FrameResult eeprom = setEepromAddress(link, eepromAddress, Reset::None);
    if (!eeprom.ok())
        return operation.failed(eeprom, NoAckError);
    const FrameResult block = showBlock(link, compressed, widthLess1, heightLess1);
    if (!block.ok())
        return operation.failed(block, block.awaited == DC4
                                           ? QStringLiteral("Communication error no DC4!")
                                           : NoAckError);
    return OperationResult::done();
}

QString durationText(double seconds) {
    // Rounding up before splitting lets the carry reach the minutes: 59.2 seconds become 60 and
    // read "1:00", not "0:60".
    const qint64 whole = qint64(std::ceil(seconds));
    const qint64 hours = whole / 3600;
    const qint64 minutes = whole / 60 % 60;
    const QString secondsText = QStringLiteral("%1").arg(whole % 60, 2, 10, QLatin1Char('0'));
    if (hours == 0)
        return QStringLiteral("%1:%2").arg(minutes).arg(secondsText);
    return QStringLiteral("%1:%2:%3")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(secondsText);
}

QString progressLine(qint64 bytes, qint64 total, std::chrono::milliseconds elapsed,
                     qint64 countedFrom) {
    const int width = int(QString::number(total).size());
    // An empty total counts as complete, which also avoids dividing by zero. The division
    // truncates, so 76799 of 76800 still shows 99%.
    const qint64 percent = total > 0 ? bytes * 100 / total : 100;
    QString rate = QStringLiteral("-");
    QString left = QStringLiteral("-");
    if (elapsed.count() >= 100) {
        // With 4096 bytes, 96 of them before the clock started, and 2000 ms elapsed, the rate is
        // 4000 * 1000 / 2000 = 2000 bytes/s.
        const qint64 perSecond = (bytes - countedFrom) * 1000 / elapsed.count();
        rate = QString::number(perSecond);
        // A rate truncated to 0 would divide by zero, so the time left keeps its "-". Adding
        // perSecond - 1 rounds up: 5904 bytes left at 2000 bytes/s give 3 seconds.
        if (perSecond > 0)
            left = durationText(double((total - bytes + perSecond - 1) / perSecond));
    }
    return QStringLiteral("%1 / %2 bytes  %3%  %4 bytes/s  %5 left")
        .arg(bytes, width)
        .arg(total)
        .arg(percent, 3)
        .arg(rate, left);
}

namespace {
constexpr std::chrono::milliseconds ProgressRefresh{250};
} // namespace

// start_ is read through now_, so now_ must stay declared before start_ in the class, as members
// are initialised in that order.
ProgressPace::ProgressPace(Clock now) : now_(std::move(now)), start_(now_()) {}

std::chrono::milliseconds ProgressPace::elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_() - start_);
}

bool ProgressPace::due() {
    const auto now = now_();
    // lastShown_ means nothing until shown_ is set, hence the flag is tested first. Calls at 0,
    // 100 and 250 ms return true, false and true.
    if (shown_ && now - lastShown_ < ProgressRefresh)
        return false;
    shown_ = true;
    lastShown_ = now;
    return true;
}

QString ProgressPace::line(qint64 bytes, qint64 total) {
    const auto now = now_();
    // Bytes already confirmed at this moment are left out of the rate, since the clock starts only
    // now: 64 here and 1064 a second later give 1000 bytes/s. The start is set once, so one object
    // serves one download.
    if (!firstByte_ && bytes > 0) {
        firstByte_ = now;
        firstBytes_ = bytes;
    }
    // Zero elapsed time makes progressLine show "-" for the rate and the time left.
    if (!firstByte_)
        return progressLine(bytes, total, std::chrono::milliseconds(0));
    return progressLine(bytes, total,
                        std::chrono::duration_cast<std::chrono::milliseconds>(now - *firstByte_),
                        firstBytes_);
}

QString downloadSentText(qint64 bytes, std::uint32_t eepromAddress, double seconds) {
    return QStringLiteral("%1 bytes sent to EEPROM %2 in %3")
        .arg(QLocale().toString(bytes))
        .arg(eepromAddress)
        .arg(durationText(seconds));
}

} // namespace orvik
