// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/GuiSession.h"

#include "ui/gui/Forms.h"

#include <QApplication>

namespace orvik::test {

namespace {
// Makes the port the session will own and leaves a plain pointer to it in the reference for its
// kind; the other reference keeps the null it had.
std::unique_ptr<SerialPort> portOfKind(GuiSession::PortKind kind, FakePort*& scripted,
                                       CountingPort*& real) {
    if (kind == GuiSession::Real) {
        auto port = std::make_unique<CountingPort>(systemSerialPort());
        real = port.get();
        return port;
    }
    auto port = std::make_unique<FakePort>();
    scripted = port.get();
    return port;
}
} // namespace

// The header declares port and realPort before session, so both are null before portOfKind sets
// one of them. Declared after session, their null initialisers would wipe out the pointer just
// stored.
GuiSession::GuiSession(PortKind kind, RunStart start)
    : port(nullptr), realPort(nullptr), session(portOfKind(kind, port, realPort)) {
    ui::initialiseApplication();
    if (port) {
        Link& link = session.link();
        link.deviceForPort = [](int n) { return QStringLiteral("/dev/fake%1").arg(n); };
        // The scripted port answers when the wait idles.
        link.idle = [this] { port->pass(); };
        if (start == PastRunStart)
            pastRunStart(link, *port);
    }
    session.endApplication = [this](const QString& why) { endedBecause << why; };
    session.quitApplication = [this] { ++quits; };
    ui::setMessageHandler([this](const QString& text, bool) {
        messages << text;
        return false;
    });
}

GuiSession::~GuiSession() {
    // The handler holds this and writes to messages, which is destroyed before session, so it goes
    // first.
    ui::setMessageHandler(nullptr);
}

} // namespace orvik::test
