#include "link/Link.h"

#include "link/PortNames.h"

#include <algorithm>
#include <limits>

Q_LOGGING_CATEGORY(lcWire, "orvik.wire", QtInfoMsg)

namespace orvik {

Link::Link(SerialPort& port, LinkHost& host) : port_(port), host_(host) {
    deviceForPort = [](int n) { return orvik::deviceForPort(n); };
    idle = [this] {
        passDue_ += PassLength;
        const auto now = std::chrono::steady_clock::now();
        // A pass on schedule waits for the reply for up to IdleWait, not just
        // its own slice: a reply that takes longer than one slice (most do on
        // a busy machine) then costs one wake-up, not one per slice. The
        // passes the wait ran past follow at once, so the count of passes,
        // and with it the time-out, stays on schedule.
        if (passDue_ > now)
            port_.waitForInput(std::chrono::duration_cast<std::chrono::microseconds>(
                std::max(passDue_ - now, std::chrono::steady_clock::duration(IdleWait))));
    };
    port_.onReadyRead = [this] { onComm(); };
    port_.onVanished = [this] { vanished(); };
}

Link::~Link() {
    port_.onReadyRead = nullptr;
    port_.onVanished = nullptr;
    port_.close();
}

bool Link::openLink() {
    if (abandoned_)
        return false;
    if (beforeOpen)
        beforeOpen();
    closeLinkIfOpen();
    vanished_ = false;
    openProblem_.clear();
    // Nothing received before this opening answers what is sent after it.
    rxFlag = false;
    rxData.clear();
    if (frameOpen_) {
        frameOpen_ = false;
        frameLeftOpen_ = true;
    }
    const QString device = deviceForPort(commPort);
    const QString name = portName.isEmpty() ? QStringLiteral("COM%1").arg(commPort) : portName;
    if (device.isEmpty()) {
        openProblem_ =
            QStringLiteral("%1: no serial device stands for it (set ORVIK_COM%2 to its path)")
                .arg(name)
                .arg(commPort);
        return false;
    }
    const QString reason = port_.open(device, baudRate.toInt());
    if (!reason.isEmpty()) {
        // A port named by its path is not named twice.
        openProblem_ = portDescription() + QStringLiteral(": ") + reason;
        qCDebug(lcWire) << "open" << device << "failed:" << reason;
        return false;
    }
    qCDebug(lcWire) << "open" << device << baudRate;
    return true;
}

QString Link::portDescription() const {
    const QString device = deviceForPort(commPort);
    const QString name = portName.isEmpty() ? QStringLiteral("COM%1").arg(commPort) : portName;
    return device.isEmpty() || device == name ? name : QStringLiteral("%1 (%2)").arg(name, device);
}

int Link::passesFor(std::chrono::milliseconds length) {
    const auto passes = std::chrono::duration_cast<std::chrono::microseconds>(length) / PassLength;
    return int(std::clamp<decltype(passes)>(passes, 1, std::numeric_limits<int>::max()));
}

void Link::setWaitPasses(int passes) {
    waitPasses_ = std::max(passes, 1);
}

void Link::closeLinkIfOpen() {
    if (port_.isOpen()) {
        port_.close();
        qCDebug(lcWire) << "close";
    }
}

bool Link::isOpen() const {
    return port_.isOpen();
}

void Link::onComm() {
    const QByteArray data = port_.readAll();
    // A notification that finds nothing waiting leaves the latch alone: the
    // wait takes element 0 of what is latched.
    if (data.isEmpty())
        return;
    qCDebug(lcWire) << "rx" << data.toHex(' ');
    rxData = data;
    rxFlag = true;
}

std::uint8_t Link::waitReply() {
    return waitForReply().value_or(0);
}

std::optional<std::uint8_t> Link::waitForReply() {
    return takeReply(waitPasses_, true);
}

std::optional<std::uint8_t> Link::takeReply(int passes, bool shortWhenHidden) {
    int counter = passes;
    passDue_ = std::chrono::steady_clock::now();
    // The reply cannot have come in the moment since the byte went out, so
    // the first pass is not made before it has, or before IdleWait: the
    // events that pass processes then include the reply.
    if (!rxFlag && !abandoned_)
        port_.waitForInput(IdleWait);
    for (;;) {
        if (abandoned_)
            return std::nullopt;
        host_.processEvents();
        if (abandoned_)
            return std::nullopt;
        if (rxFlag) {
            const auto reply = std::uint8_t(rxData.at(0));
            rxFlag = false;
            port_.discardInput();
            return reply;
        }
        if (vanished_)
            return std::nullopt;
        if (shortWhenHidden && !host_.mainWindowVisible())
            counter -= 100;
        counter -= 1;
        if (counter <= 0)
            return std::nullopt;
        idle();
    }
}

void Link::writeByte(std::uint8_t byte) {
    if (abandoned_)
        return;
    qCDebug(lcWire, "tx %02x", byte);
    port_.write(byte);
}

void Link::frameEndWritten() {
    if (frameOpen_) {
        frameOpen_ = false;
        return;
    }
    if (!frameLeftOpen_ || abandoned_)
        return;
    // A leading reset that closes a frame broken off earlier: the module
    // answers it at once, or not at all when it had already let the frame
    // go. Either way the next reply belongs to the next frame.
    frameLeftOpen_ = false;
    if (const auto answer = takeReply(ResetAnswerPasses, false))
        qCDebug(lcWire, "dropped %02x, the answer to the reset", *answer);
}

void Link::setRts(bool on) {
    if (!abandoned_)
        port_.setRts(on);
}

void Link::abandonOperation() {
    if (!busy_ || abandoned_)
        return;
    qCDebug(lcWire) << "operation abandoned";
    abandoned_ = true;
    closeLinkIfOpen();
}

void Link::vanished() {
    qCDebug(lcWire) << "device vanished";
    vanished_ = true;
    port_.close();
}

LinkOperation::LinkOperation(Link& link) : link_(link), acquired_(!link.busy_) {
    if (acquired_)
        link_.busy_ = true;
}

LinkOperation::~LinkOperation() {
    if (acquired_) {
        link_.busy_ = false;
        link_.abandoned_ = false;
    }
}

} // namespace orvik
