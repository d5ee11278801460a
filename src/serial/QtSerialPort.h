// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "serial/SerialPort.h"

#include <QObject>
#include <QSerialPort>

namespace orvik {

// The serial port through QSerialPort.
class QtSerialPort final : public QObject, public SerialPort {
    Q_OBJECT
public:
    QtSerialPort();
    ~QtSerialPort() override;

    std::optional<Refusal> open(const QString& device, qint32 baud) override;
    void close() override;
    bool isOpen() const override;
    void write(std::uint8_t byte) override;
    QByteArray readAll() override;
    void discardInput() override;
    void setRts(bool on) override;
    bool waitForInput(std::chrono::microseconds limit) override;

private:
    void onError(QSerialPort::SerialPortError error);
    Refusal refusalFor(QSerialPort::SerialPortError error, const QString& device) const;

    QSerialPort port_;
    bool rtsWorks_ = true;
};

} // namespace orvik
