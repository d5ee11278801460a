// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/GuiSession.h"

#include "ui/gui/Forms.h"

#include <QApplication>

namespace orvik::test {

namespace {
std::unique_ptr<SerialPort> fakePort(GuiSession::PortKind kind, FakePort*& raw) {
    if (kind == GuiSession::Real)
        return nullptr; // the session opens the real port
    auto port = std::make_unique<FakePort>();
    raw = port.get();
    return port;
}
} // namespace

GuiSession::GuiSession(PortKind kind, RunStart start)
    : port(nullptr), session(fakePort(kind, port)) {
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
    ui::setMessageHandler(nullptr);
}

} // namespace orvik::test
