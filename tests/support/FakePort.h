// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/Link.h"
#include "serial/SerialPort.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <deque>
#include <functional>

namespace orvik::test {

// A serial port scripted by the test. Every reply wait follows a write; at
// the first pass of event processing after a write the port takes the next
// entry of `answers` and hands it over through the receive notification, as
// a real port would. An entry of -1, or an empty script, is silence.
class FakePort : public SerialPort {
public:
    std::optional<Refusal> open(const QString& device, qint32 baud) override;
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    void write(std::uint8_t byte) override;
    QByteArray readAll() override;
    void discardInput() override {
        incoming.clear();
        ++discards;
    }
    void setRts(bool on) override { rts = on; }
    void waitForInput(std::chrono::microseconds) override {}

    // One pass of event processing: answers a write, delivers what is queued.
    void pass();

    std::deque<int> answers;           // one entry per reply wait
    QList<int> waitedAfter;            // bytes written when each wait began
    QString openError;                 // when set, opening fails with this reason
    bool openErrorAtEverySpeed = true; // and no other line speed changes that
    QByteArray written;                // every byte written, in order
    QByteArray incoming;               // received, not yet read
    QList<QString> opens;              // "device@baud" for every successful opening
    QList<QString> refused;            // "device@baud" for every refused one
    bool rts = false;
    int discards = 0;

private:
    bool open_ = false;
    bool wroteSincePass_ = false;
};

// The window layer as the link sees it.
class FakeHost : public LinkHost {
public:
    void processEvents() override;
    bool mainWindowVisible() override { return visible; }
    QString deviceAddressText() override { return address; }

    FakePort* port = nullptr;
    int passes = 0;
    bool visible = true;
    QString address = QStringLiteral("0");
    std::function<void(int)> onPass; // called with the pass number
};

// Takes the link past the start of its run, as the start-up search does: a
// leading reset that nothing answers closes whatever frame a run before might
// have left open. Nothing of it stays on the port's records, and the window
// that an opening loads is not loaded.
void pastRunStart(Link& link, FakePort& port);

// A link over a fake port, COMn standing for "/dev/fakeN", past the start of
// its run.
struct FakeLink {
    FakeLink();
    FakePort port;
    FakeHost host;
    Link link;

    // The reply latched and not yet taken, if any, taken now by a wait of one
    // pass in which the port delivers nothing. The host's pass count and the
    // link's wait length stay as they were.
    std::optional<std::uint8_t> takeLatchedReply();
};

} // namespace orvik::test
