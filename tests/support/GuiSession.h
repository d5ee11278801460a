#pragma once

#include "startup/gui/Form1.h"
#include "startup/gui/Session.h"
#include "startup/gui/frmSplash.h"
#include "support/FakePort.h"

#include <QStringList>

namespace orvik::test {

// A session of the whole application on a scripted port: COMn stands for
// "/dev/fakeN", message boxes are recorded instead of shown, and ending the
// application is recorded instead of done.
struct GuiSession {
    GuiSession();
    ~GuiSession();

    FakePort* port; // owned by the session
    Session session;
    QStringList messages;
    QStringList endedBecause;
    int quits = 0;

    Form1* form1() { return session.form1.get(); }
};

} // namespace orvik::test
