// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The utility's end of the line to one emulator: its own link through the
// real serial port, with the emulator's port as COM1.
#include "link/Link.h"
#include "support/CountingPort.h"
#include "support/EventHost.h"
#include "support/SimProcess.h"

namespace orvik::test {

struct SimLink {
    explicit SimLink(const SimProcess& sim) : SimLink(sim.portPath()) {}
    explicit SimLink(const QString& path) : link(port, host) {
        link.deviceForPort = [path](int) { return path; };
        link.setLineSpeed(LineSpeed::Baud19200);
    }
    CountingPort port{systemSerialPort()};
    EventHost host;
    Link link;
};

} // namespace orvik::test
