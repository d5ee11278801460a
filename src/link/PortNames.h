// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace orvik {

// Which device COMn stands for: the path in ORVIK_COMn when that is set,
// otherwise the n-th serial device of the system, or empty when there is none.
QString deviceForPort(int n);

// The rule itself, over plain values: `configured` is the value of ORVIK_COMn
// (empty when unset), `system` the serial devices in the order of
// systemSerialDevices().
QString resolvePort(int n, const QString& configured, const QStringList& system);

// The serial devices of this machine: USB adapters first (/dev/ttyUSB*, then
// /dev/ttyACM*, each in number order), then the other ports in name order.
QStringList systemSerialDevices();

// Puts device paths in the order of systemSerialDevices().
QStringList orderSerialDevices(QStringList devices);

// The system's list of serial ports. When it cannot be read, the reason why;
// otherwise an empty text.
QString serialPortListProblem(const QString& directory = QStringLiteral("/sys/class/tty"));

} // namespace orvik
