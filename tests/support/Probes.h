// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The start-up search's probes as the emulator receives them.
#include "support/SimProcess.h"

#include <QByteArray>
#include <QTest>

namespace orvik::test {

// One probe: the leading reset, then the display address 0.
inline const QByteArray probeBytes = QByteArray::fromHex("03030200120000000303");

// Waits until the emulator has received `probes` whole probes.
inline bool sawProbes(const SimProcess& sim, int probes) {
    return sim.waitForTrace(
        [&](const QList<QJsonObject>& t) { return simReceived(t).bytes.size() >= 10 * probes; });
}

// Each probe whole, at the speeds of the search's order.
inline void verifyProbes(const SimReceived& r, int probes) {
    const QList<int> order{19200, 19200, 115200, 115200, 9600, 9600, 38400, 38400, 57600, 57600};
    QCOMPARE(r.bytes, probeBytes.repeated(probes));
    for (int i = 0; i < r.bauds.size(); ++i)
        QCOMPARE(r.bauds.at(i), order.at(i / 10));
}

} // namespace orvik::test
