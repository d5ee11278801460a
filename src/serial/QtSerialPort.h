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

    // The open device's descriptor, for a program that serves the device
    // with its own poll, read and write (the module emulator on a serial
    // device). Qt's own reading is switched off from then on, so that no
    // byte is taken from under that program; the device and its lock are
    // kept until close(). -1 when the port is not open.
    int takeOverDescriptor();

private:
    void onError(QSerialPort::SerialPortError error);
    Refusal refusalFor(QSerialPort::SerialPortError error, const QString& device) const;

    QSerialPort port_;
    bool rtsWorks_ = true;
};

} // namespace orvik
