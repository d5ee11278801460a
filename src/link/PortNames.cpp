// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/PortNames.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <algorithm>

namespace orvik {

// Turns a COM number into a device path. A path set in the environment wins, and the system's
// ports are then not listed at all; otherwise they are listed, sorted, stripped of duplicates and
// counted from 1. Nothing is remembered between calls, so the device behind a number can change as
// adapters come and go.
QString deviceForPort(int n) {
    const QString configured =
        qEnvironmentVariable(qPrintable(QStringLiteral("ORVIK_COM%1").arg(n)));
    if (!configured.isEmpty())
        return configured;
    return resolvePort(n, configured, systemSerialDevices());
}

QString resolvePort(int n, const QString& configured, const QStringList& system) {
    if (!configured.isEmpty())
        return configured;
    // With two devices, 2 gives system.at(1) and 3 gives an empty path; at() must not be given an
    // index outside the list.
    if (n < 1 || n > system.size())
        return {};
    return system.at(n - 1);
}

namespace {

// Name order in which the number at the end counts as a number: ttyUSB2
// comes before ttyUSB10.
bool naturalLess(const QString& a, const QString& b) {
    // Cuts off the digits at the end: /dev/ttyUSB10 gives /dev/ttyUSB and 10. A name without any
    // has an empty second part.
    auto split = [](const QString& s) {
        qsizetype i = s.size();
        while (i > 0 && s.at(i - 1).isDigit())
            --i;
        return std::pair{s.left(i), s.mid(i)};
    };
    const auto [stemA, numberA] = split(a);
    const auto [stemB, numberB] = split(b);
    if (stemA != stemB)
        return stemA < stemB;
    // Without leading zeros the longer run of digits is the larger number, so 2 comes before 10
    // and no conversion can overflow.
    if (numberA.size() != numberB.size())
        return numberA.size() < numberB.size();
    return numberA < numberB;
}

} // namespace

QStringList orderSerialDevices(QStringList devices) {
    auto rank = [](const QString& path) {
        if (path.startsWith(QLatin1String("/dev/ttyUSB")))
            return 0;
        if (path.startsWith(QLatin1String("/dev/ttyACM")))
            return 1;
        return 2;
    };
    std::stable_sort(devices.begin(), devices.end(), [&](const QString& a, const QString& b) {
        if (rank(a) != rank(b))
            return rank(a) < rank(b);
        return naturalLess(a, b);
    });
    // A path listed twice would otherwise take up two COM numbers.
    devices.removeDuplicates();
    return devices;
}

QStringList systemSerialDevices() {
    QStringList devices;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        devices << info.systemLocation();
    return orderSerialDevices(devices);
}

QString serialPortListProblem(const QString& directory) {
    const QFileInfo info(directory);
    if (!info.exists())
        return QStringLiteral("%1 does not exist, so the serial ports cannot be listed")
            .arg(directory);
    if (!info.isDir() || !info.isReadable() || !QDir(directory).isReadable())
        return QStringLiteral("%1 cannot be read, so the serial ports cannot be listed")
            .arg(directory);
    return {};
}

} // namespace orvik
