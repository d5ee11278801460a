// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/Link.h"

#include <QCoreApplication>

namespace orvik::test {

// The window layer without windows: each pass processes the application's
// events once (the real port's notifications among them) and is counted.
class EventHost : public LinkHost {
public:
    void processEvents() override {
        ++passes;
        QCoreApplication::processEvents();
    }
    bool mainWindowVisible() override { return visible; }
    QString deviceAddressText() override { return QStringLiteral("0"); }
    long passes = 0;
    bool visible = true;
};

} // namespace orvik::test
