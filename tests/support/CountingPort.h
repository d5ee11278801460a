// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "serial/SerialPort.h"

#include <memory>

namespace orvik::test {

// A serial port that counts the bytes written through it while it is open,
// over another port that does the work. A test compares the count with what
// the emulator received: once they agree, nothing the utility wrote is still
// on its way.
class CountingPort final : public SerialPort {
public:
    explicit CountingPort(std::unique_ptr<SerialPort> port);
    ~CountingPort() override;

    std::optional<Refusal> open(const QString& device, qint32 baud) override;
    void close() override { port_->close(); }
    bool isOpen() const override { return port_->isOpen(); }
    void write(std::uint8_t byte) override;
    QByteArray readAll() override { return port_->readAll(); }
    void discardInput() override { port_->discardInput(); }
    void setRts(bool on) override { port_->setRts(on); }
    void waitForInput(std::chrono::microseconds limit) override { port_->waitForInput(limit); }

    // Every byte written since the port was made.
    qint64 written() const { return written_; }

private:
    std::unique_ptr<SerialPort> port_;
    qint64 written_ = 0;
};

} // namespace orvik::test
