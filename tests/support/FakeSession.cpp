// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/FakeSession.h"

#include <QCoreApplication>

namespace orvik::test {

FakeSession::FakeSession() : link_(port, *this) {
    ui::initialiseApplication();
    link_.deviceForPort = [](int n) { return QStringLiteral("/dev/fake%1").arg(n); };
    link_.idle = [this] { port.pass(); };
    link_.setLineSpeed(LineSpeed::Baud19200);
    link_.setPortNumber(1);
    ui::setMessageHandler([this](const QString& text, bool) {
        messages << text;
        return false;
    });
    // The windows under test meet the link past the start of the run.
    pastRunStart(link_, port);
}

FakeSession::~FakeSession() {
    ui::setMessageHandler(nullptr);
}

QColor FakeSession::lookUpTableColour(int colour) {
    coloursLookedUp << colour;
    return colours[std::size_t(colour)];
}

void FakeSession::processEvents() {
    QCoreApplication::processEvents();
}

} // namespace orvik::test
