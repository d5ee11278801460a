// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The register windows on a scripted port: the module's answers to a read
// of all registers, queued before the window loads.
#include "registers/RegisterSet.h"
#include "registers/gui/RegisterWindow.h"
#include "support/GuiSession.h"

namespace orvik::test {

// The values of a module: register i holds `first` + 5i (modulo 256), so
// that no two neighbours are alike and the colours have lower bits for the
// read to drop.
inline RegisterValues sampleValues(int first = 0x21) {
    RegisterValues values{};
    for (int i = 0; i < RegisterCount; ++i)
        values[std::size_t(i)] = std::uint8_t(first + 5 * i);
    return values;
}

// Queues the answers to the three read frames: each value, and an ACK after
// each frame.
inline void scriptRead(FakePort& port, const RegisterValues& values) {
    for (const RegisterGroup& group : RegisterGroups) {
        for (int i = group.first; i < group.first + group.count; ++i)
            port.answers.push_back(values[std::size_t(i)]);
        port.answers.push_back(6);
    }
}

// A session on a scripted port whose module holds `values`; the register
// window is loaded (hidden) and has read them.
struct ScriptedRegisters {
    explicit ScriptedRegisters(const RegisterValues& moduleValues = sampleValues())
        : values(moduleValues) {
        Link& link = g.session.link();
        link.setLineSpeed(LineSpeed::Baud19200);
        link.setPortNumber(1);
        scriptRead(*g.port, values);
        window = g.session.registerWindow.load();
        readBytes = g.port->written.size();
    }
    GuiSession g;
    RegisterValues values;
    RegisterWindow* window = nullptr;
    qsizetype readBytes = 0; // what the load's read wrote
};

} // namespace orvik::test
