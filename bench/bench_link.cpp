// SPDX-License-Identifier: GPL-3.0-or-later
// How fast the link is over a real pseudo-terminal: the round trip of one
// byte and its reply through QSerialPort and the reply wait, and how long
// the two time-outs last in wall-clock time.
#include "link/Frame.h"
#include "link/Link.h"
#include "serial/QtSerialPort.h"
#include "support/EventHost.h"
#include "support/PtyPeer.h"
#include "support/ReplyWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

using namespace orvik;

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    test::PtyPeer peer(
        [](std::uint8_t b) { return b == 0x55 ? QByteArray(1, char(DC4)) : QByteArray(); });
    QtSerialPort port;
    test::EventHost host;
    Link link(port, host);
    link.deviceForPort = [&](int) { return peer.slavePath(); };
    link.setLineSpeed(LineSpeed::Baud115200);
    if (!link.openLink()) {
        std::fprintf(stderr, "%s\n", qPrintable(link.openProblem()));
        return 1;
    }

    const int exchanges = 5000;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < exchanges; ++i) {
        sendByte(link, 0x55);
        if (test::waitReply(link) != DC4) {
            std::fprintf(stderr, "no reply at exchange %d\n", i);
            return 1;
        }
    }
    const double perExchange = double(clock.nsecsElapsed()) / 1000.0 / exchanges;
    std::printf("round trip: %d exchanges, %.1f us each, %.1f passes each\n", exchanges,
                perExchange, double(host.passes) / exchanges);

    for (bool visible : {false, true}) {
        host.visible = visible;
        host.passes = 0;
        clock.restart();
        sendByte(link, 0x00); // not answered
        const std::uint8_t reply = test::waitReply(link);
        std::printf("time-out, main window %s: %ld passes, %.1f ms (reply %d)\n",
                    visible ? "visible" : "hidden", host.passes, double(clock.nsecsElapsed()) / 1e6,
                    reply);
    }
    // The cost of the event processing alone, without the idle wait.
    link.idle = [] {};
    host.visible = true;
    host.passes = 0;
    clock.restart();
    sendByte(link, 0x00);
    test::waitReply(link);
    std::printf("event processing alone: %.2f us a pass\n",
                double(clock.nsecsElapsed()) / 1000.0 / double(host.passes));
    return 0;
}
