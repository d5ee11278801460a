#pragma once

// The utility's end of the line to one emulator: its own link through the
// real serial port, with the emulator's port as COM1.
#include "link/Link.h"
#include "support/EventHost.h"
#include "support/SimProcess.h"
#include "ui/QtSerialPort.h"

#include <QJsonObject>
#include <QList>

namespace orvik::test {

struct SimLink {
    explicit SimLink(const SimProcess& sim) : SimLink(sim.portPath()) {}
    explicit SimLink(const QString& path) : link(port, host) {
        link.deviceForPort = [path](int) { return path; };
        link.baudRate = QStringLiteral("19200");
    }
    QtSerialPort port;
    EventHost host;
    Link link;
};

// Whether the port is open at the emulator now: its last open or close
// event was an open.
inline bool openAtEmulator(const QList<QJsonObject>& trace) {
    for (qsizetype i = trace.size() - 1; i >= 0; --i) {
        const QString t = trace[i].value(QLatin1String("t")).toString();
        if (t == QLatin1String("open"))
            return true;
        if (t == QLatin1String("close"))
            return false;
    }
    return false;
}

} // namespace orvik::test
