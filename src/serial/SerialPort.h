// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace orvik {

// The serial port as the link needs it: raw 8N1 without flow control, one
// byte written at a time, a notification on the GUI thread as soon as a byte
// is waiting. QtSerialPort is the real one; tests script their own.
class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Why a device could not be opened.
    struct Refusal {
        QString reason; // in words a user can act on
        // No other line speed can change it: the device is missing, held by
        // another program, or not permitted to this user.
        bool atEverySpeed = true;
    };
    // Opens `device` at `baud`, 8 data bits, no parity, 1 stop bit, no flow
    // control, with both queues emptied. Nothing on success.
    virtual std::optional<Refusal> open(const QString& device, qint32 baud) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    virtual void write(std::uint8_t byte) = 0;
    // Every byte waiting, possibly none.
    virtual QByteArray readAll() = 0;
    // Throws away every byte received and not yet read.
    virtual void discardInput() = 0;
    // Asserts or clears RTS; a device that cannot do it is left alone.
    virtual void setRts(bool on) = 0;
    // Returns when a byte is waiting or `limit` has passed, whichever is first.
    virtual void waitForInput(std::chrono::microseconds limit) = 0;

    // Raised on the GUI thread while events are processed.
    std::function<void()> onReadyRead; // bytes are waiting
    std::function<void()> onVanished;  // the device went away (a pulled adapter)
};

// The system's own serial port, the one the windows and the command line talk
// through.
std::unique_ptr<SerialPort> systemSerialPort();

} // namespace orvik
