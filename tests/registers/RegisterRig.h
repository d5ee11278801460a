// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The register window on the application's own link, through the real
// serial port, over a pseudo-terminal to the module emulator.
#include "core/Registers.h"
#include "registers/RegisterSet.h"
#include "registers/gui/RegisterWindow.h"
#include "support/ComPorts.h"
#include "support/GuiSession.h"
#include "support/RegisterFrames.h"
#include "support/SimProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <memory>

namespace orvik::test {

struct RegisterRig {
    SimProcess sim;
    sim::RegisterFile registers{}; // what the emulator starts with
    std::unique_ptr<ComPorts> port;
    std::unique_ptr<GuiSession> g;
    // How many times the link opened the port. Counted at the link: the
    // emulator sees a close followed at once by an opening only when it
    // happens to look in between, which a busy machine may not let it do.
    int openings = 0;

    // The emulator's default registers, with a 3 in register 3 and two
    // colour components whose lower bits the read drops: colour 1 is red 3C,
    // green 0, blue FF.
    static sim::RegisterFile startRegisters() {
        sim::RegisterFile r = sim::defaultRegisters();
        r[3] = 3;
        r[27] = 0x3C;
        r[28] = 0x00;
        r[29] = 0xFF;
        return r;
    }

    // Starts the emulator with `registers` and a session wired to it, its
    // main window shown (the long reply wait) unless `mainVisible` is false.
    bool start(const QStringList& args = {}, bool mainVisible = true) {
        registers = startRegisters();
        QFile file(sim.filePath(QStringLiteral("start.hex")));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QByteArray::fromStdString(sim::registersToHex(registers)));
        file.close();
        QDir().mkpath(dumpDir());
        if (!sim.start(QStringList{"--registers", file.fileName(), "--dump", dumpDir()} + args))
            return false;
        port = std::make_unique<ComPorts>(sim.portPath());
        g = std::make_unique<GuiSession>(GuiSession::Real);
        Link& link = g->session.link();
        link.setLineSpeed(LineSpeed::Baud19200);
        link.setPortNumber(1);
        link.beforeOpen = [this, before = link.beforeOpen] {
            ++openings;
            if (before)
                before();
        };
        if (mainVisible)
            g->mainWindow()->show();
        return true;
    }

    QString dumpDir() const { return sim.filePath(QStringLiteral("dump")); }

    // The register window as the main window's "Modify Registers" shows it.
    RegisterWindow* openWindow() {
        control<QPushButton>(g->mainWindow(), "Command4")->setEnabled(true);
        control<QPushButton>(g->mainWindow(), "Command4")->click();
        return g->session.registerWindow.load();
    }

    // Every byte the emulator received.
    QByteArray received() const { return simReceived(sim.trace()).bytes; }
    // Waits until the emulator has received `bytes` bytes and seen the port
    // closed after its last opening.
    bool settled(qsizetype bytes) const {
        return sim.waitForTrace([&](const QList<QJsonObject>& t) {
            return simReceived(t).bytes.size() >= bytes && !simPortOpen(t);
        });
    }
    // The same for every byte the application wrote: nothing is on its way.
    bool settledAll() const { return settled(g->realPort->written()); }

    // The registers the emulator held when it stopped.
    QByteArray dumpedRegisters() {
        sim.stop();
        QFile file(QDir(dumpDir()).filePath(QStringLiteral("registers.hex")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace orvik::test
