// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "main/Application.h"
#include "main/MainWindow.h"
#include "startup/gui/StartupWindow.h"
#include "support/Controls.h"
#include "support/CountingPort.h"
#include "support/FakePort.h"

#include <QStringList>

namespace orvik::test {

// The whole application. On a scripted port (the default)
// COMn stands for "/dev/fakeN"; on the real port it is found as the
// application finds it (ORVIK_COMn). Either way message boxes are recorded
// instead of shown, and ending the application is recorded instead of done.
//
// A scripted session begins past the start of its run, as after the start-up
// search, unless it is to show that start (FreshRun).
struct GuiSession {
    enum PortKind { Scripted, Real };
    enum RunStart { PastRunStart, FreshRun };
    explicit GuiSession(PortKind kind = Scripted, RunStart start = PastRunStart);
    ~GuiSession();

    FakePort* port; // owned by the session; null on the real port
    // The real port, counting what the application writes; null on the
    // scripted one.
    CountingPort* realPort;
    Application session;
    QStringList messages;
    QStringList endedBecause;
    int quits = 0;

    MainWindow* mainWindow() { return session.mainWindow.load(); }
};

} // namespace orvik::test
