// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/CountingPort.h"

namespace orvik::test {

CountingPort::CountingPort(std::unique_ptr<SerialPort> port) : port_(std::move(port)) {
    // The handler is looked up at each notification, so a user may set or replace it after
    // construction.
    port_->onReadyRead = [this] {
        if (onReadyRead)
            onReadyRead();
    };
    port_->onVanished = [this] {
        if (onVanished)
            onVanished();
    };
}

CountingPort::~CountingPort() {
    port_->onReadyRead = nullptr;
    port_->onVanished = nullptr;
}

std::optional<SerialPort::Refusal> CountingPort::open(const QString& device, qint32 baud) {
    return port_->open(device, baud);
}

void CountingPort::write(std::uint8_t byte) {
    // A byte written while closed is passed on but not counted, or the count would stay ahead of
    // the bytes sent.
    if (port_->isOpen())
        ++written_;
    port_->write(byte);
}

} // namespace orvik::test
