#include "support/FakePort.h"

namespace orvik::test {

QString FakePort::open(const QString& device, qint32 baud) {
    if (!openError.isEmpty())
        return openError;
    open_ = true;
    incoming.clear();
    opens << QStringLiteral("%1@%2").arg(device).arg(baud);
    return {};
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
    if (wroteSincePass_ && !answers.empty()) {
        const int answer = answers.front();
        answers.pop_front();
        if (answer >= 0)
            incoming.append(char(answer));
    }
    wroteSincePass_ = false;
    if (onReadyRead && open_)
        onReadyRead();
}

void FakeHost::processEvents() {
    ++passes;
    if (onPass)
        onPass(passes);
    if (port)
        port->pass();
}

FakeLink::FakeLink() : link(port, host) {
    host.port = &port;
    link.deviceForPort = [](int n) { return QStringLiteral("/dev/fake%1").arg(n); };
    link.idle = [] {};
    link.baudRate = QStringLiteral("19200");
}

} // namespace orvik::test
