// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/QtSerialPort.h"

#include "files/FileNames.h"
#include "serial/DeviceAccess.h"

#include <QSocketNotifier>

#include <algorithm>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace orvik {

namespace {

// USB adapters hold received bytes for their latency timer (16 ms by default)
// unless the port is in low-latency mode. Devices that have no such mode,
// pseudo-terminals among them, refuse the request; that is fine.
void requestLowLatency(int fd) {
    serial_struct settings{};
    if (::ioctl(fd, TIOCGSERIAL, &settings) != 0)
        return;
    settings.flags |= ASYNC_LOW_LATENCY;
    (void)::ioctl(fd, TIOCSSERIAL, &settings);
}

} // namespace

std::unique_ptr<SerialPort> systemSerialPort() {
    return std::make_unique<QtSerialPort>();
}

QtSerialPort::QtSerialPort() {
    // The reply wait sleeps in slices of some tens of microseconds; the
    // default timer slack of 50 us would stretch each of them threefold.
    (void)::prctl(PR_SET_TIMERSLACK, 1UL);
    connect(&port_, &QSerialPort::readyRead, this, [this] {
        if (onReadyRead)
            onReadyRead();
    });
    connect(&port_, &QSerialPort::errorOccurred, this, &QtSerialPort::onError);
}

QtSerialPort::~QtSerialPort() {
    close();
}

std::optional<SerialPort::Refusal> QtSerialPort::open(const QString& device, qint32 baud) {
    close();
    rtsWorks_ = true;
    // The device itself is opened, not the link that names it, so that two
    // names for one device (a /dev/serial/by-id link and its tty) meet the
    // same lock and the second is refused as in use.
    const QString resolved = canonicalFilePath(device);
    if (resolved.isEmpty())
        return Refusal{QStringLiteral("no such device")};
    port_.setPortName(resolved);
    port_.setBaudRate(baud);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!port_.open(QIODevice::ReadWrite)) {
        const Refusal refusal = refusalFor(port_.error(), resolved);
        port_.clearError();
        return refusal;
    }
    requestLowLatency(int(port_.handle()));
    port_.clear(QSerialPort::AllDirections);
    return std::nullopt;
}

SerialPort::Refusal QtSerialPort::refusalFor(QSerialPort::SerialPortError error,
                                             const QString& device) const {
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return {QStringLiteral("no such device")};
    case QSerialPort::PermissionError: {
        // Qt reports a device held by another program the same way as a
        // missing permission; the file's access rights tell them apart.
        const QByteArray path = fileNameToBytes(device);
        if (::access(path.constData(), R_OK | W_OK) != 0)
            return {permissionDeniedReason(deviceAccess(path))};
        // Which program, where this user may see it: a user who left the
        // windows' console open, or a terminal program, knows what to close.
        const QStringList holders = deviceHolders(path);
        if (holders.isEmpty())
            return {QStringLiteral("in use by another program")};
        return {QStringLiteral("in use by another program (%1)")
                    .arg(holders.join(QStringLiteral("; ")))};
    }
    case QSerialPort::UnsupportedOperationError:
        // A device may take one line speed and refuse another.
        return {QStringLiteral("the device refused the line settings"), false};
    default:
        return {port_.errorString().isEmpty() ? QStringLiteral("cannot be opened")
                                              : port_.errorString(),
                false};
    }
}

void QtSerialPort::close() {
    if (port_.isOpen())
        port_.close();
    port_.clearError();
}

bool QtSerialPort::isOpen() const {
    return port_.isOpen();
}

void QtSerialPort::write(std::uint8_t byte) {
    if (!port_.isOpen())
        return;
    // Straight to the device when nothing is queued before it. Through
    // QSerialPort's buffer every byte switches its write notifier on and off,
    // and each switch wakes the event loop: a download, one byte and one
    // reply at a time, would pay for that at every byte. A write the device
    // does not take at once goes the buffered way, which also reports errors.
    if (port_.bytesToWrite() == 0 && ::write(int(port_.handle()), &byte, 1) == 1)
        return;
    const char c = char(byte);
    port_.write(&c, 1);
    port_.flush();
}

QByteArray QtSerialPort::readAll() {
    if (!port_.isOpen())
        return {};
    // What Qt has read when its notifier fired; otherwise the device itself,
    // read while the reply wait keeps the event loop away. A read that fills
    // its chunk may have left more behind; a shorter one took everything
    // waiting, and another would only come back empty.
    if (port_.bytesAvailable() > 0)
        return port_.readAll();
    QByteArray data;
    constexpr qsizetype Chunk = 4096;
    for (;;) {
        const qsizetype had = data.size();
        data.resize(had + Chunk);
        const ssize_t got = ::read(int(port_.handle()), data.data() + had, std::size_t(Chunk));
        data.resize(had + std::max<qsizetype>(got, 0));
        // An error (the far end of a pseudo-terminal gone, a pulled adapter)
        // is left for Qt's own read to find and report.
        if (got < Chunk)
            return data;
    }
}

void QtSerialPort::discardInput() {
    if (!port_.isOpen())
        return;
    // What Qt has buffered, then what the device holds, read and dropped.
    // The port is non-blocking, so the read ends as soon as nothing is left;
    // after a reply that is at once, with one system call. Flushing the
    // queue instead (tcflush) waits for the kernel's worker that empties the
    // terminal's buffers, a task switch at every reply of a download.
    (void)port_.readAll();
    char scrap[256];
    while (::read(int(port_.handle()), scrap, sizeof scrap) > 0) {
    }
}

void QtSerialPort::setRts(bool on) {
    if (!port_.isOpen() || !rtsWorks_)
        return;
    // A pseudo-terminal has no modem lines: remember that and stop asking.
    if (!port_.setRequestToSend(on)) {
        rtsWorks_ = false;
        port_.clearError();
    }
}

bool QtSerialPort::waitForInput(std::chrono::microseconds limit) {
    if (!port_.isOpen())
        return false;
    if (port_.bytesAvailable() > 0)
        return true;
    pollfd fd{int(port_.handle()), POLLIN, 0};
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count();
    timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
    return ::ppoll(&fd, 1, &ts, nullptr) > 0 && fd.revents != 0;
}

int QtSerialPort::takeOverDescriptor() {
    if (!port_.isOpen())
        return -1;
    // QSerialPort reads through socket notifiers of its own, which would
    // fire wherever its thread runs an event loop.
    for (QSocketNotifier* notifier : port_.findChildren<QSocketNotifier*>())
        notifier->setEnabled(false);
    return int(port_.handle());
}

void QtSerialPort::onError(QSerialPort::SerialPortError error) {
    // A pulled adapter reports a resource error; a pseudo-terminal whose far
    // end closed reports its end of file as a read error. Either way the
    // device is gone: close it, and let the link end any wait at once. The
    // next opening tries the device again.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    close();
    if (onVanished)
        onVanished();
}

} // namespace orvik
