// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/FakePort.h"

#include "link/Frame.h"

#include <utility>

namespace orvik::test {

std::optional<SerialPort::Refusal> FakePort::open(const QString& device, qint32 baud) {
    // A refusal leaves the open state and the queued input as they were.
    if (!openError.isEmpty()) {
        refused << QStringLiteral("%1@%2").arg(device).arg(baud);
        return Refusal{openError, openErrorAtEverySpeed};
    }
    open_ = true;
    incoming.clear();
    opens << QStringLiteral("%1@%2").arg(device).arg(baud);
    return std::nullopt;
}

void FakePort::write(std::uint8_t byte) {
    if (!open_)
        return;
    written.append(char(byte));
    wroteSincePass_ = true;
}

QByteArray FakePort::readAll() {
    const QByteArray data = incoming;
    incoming.clear();
    return data;
}

void FakePort::pass() {
    if (wroteSincePass_)
        waitedAfter << int(written.size());
    // One entry serves all the bytes written since the last pass: ten writes and then a pass
    // record 10 in waitedAfter and take one answer. With answers {-1, 6} the first wait uses up
    // the -1 and hears nothing, the second gets 6.
    if (wroteSincePass_ && !answers.empty()) {
        const int answer = answers.front();
        answers.pop_front();
        if (answer >= 0)
            incoming.append(char(answer));
    }
    // Cleared before the notification, so that a byte written by the handler counts as a new
    // write, answered at the next pass.
    wroteSincePass_ = false;
    if (onReadyRead && open_)
        onReadyRead();
}

void FakeHost::processEvents() {
    ++passes;
    // Runs before the port's pass, so what it writes or scripts takes effect in this same pass.
    if (onPass)
        onPass(passes);
    if (port)
        port->pass();
}

FakeLink::FakeLink() : link(port, host) {
    host.port = &port;
    link.deviceForPort = [](int n) { return QStringLiteral("/dev/fake%1").arg(n); };
    link.idle = [] {};
    link.setLineSpeed(LineSpeed::Baud19200);
    pastRunStart(link, port);
    host.passes = 0;
}

std::optional<std::uint8_t> FakeLink::takeLatchedReply() {
    const int passes = host.passes;
    const int waitPasses = link.waitPasses();
    // With the port detached, the pass neither uses up a scripted answer nor notifies the link.
    FakePort* const delivering = std::exchange(host.port, nullptr);
    link.setWaitPasses(1);
    const std::optional<std::uint8_t> reply = link.waitForReply();
    link.setWaitPasses(waitPasses);
    host.port = delivering;
    host.passes = passes;
    return reply;
}

void pastRunStart(Link& link, FakePort& port) {
    // The hook and the script are set aside so that this opening and reset don't consume what the
    // test prepared.
    const std::function<void()> beforeOpen = std::exchange(link.beforeOpen, nullptr);
    const std::deque<int> answers = std::exchange(port.answers, {});
    link.openLink();
    sendFrameEnd(link);
    link.closeLinkIfOpen();
    link.beforeOpen = beforeOpen;
    port.answers = answers;
    port.written.clear();
    port.opens.clear();
    port.waitedAfter.clear();
    port.discards = 0;
}

} // namespace orvik::test
