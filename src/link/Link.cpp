// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/Link.h"

#include "link/PortNames.h"

#include <algorithm>
#include <limits>

namespace orvik {

Link::Link(SerialPort& port, LinkHost& host) : serial_(port), host_(host) {
    deviceForPort = [](int n) { return orvik::deviceForPort(n); };
    idle = [this] { sleepOnPort(); };
    serial_.onReadyRead = [this] { onBytesReceived(); };
    serial_.onVanished = [this] { vanished(); };
}

Link::~Link() {
    serial_.onReadyRead = nullptr;
    serial_.onVanished = nullptr;
    serial_.close();
}

bool Link::openLink() {
    if (operation_.abandoned)
        return false;
    if (beforeOpen)
        beforeOpen();
    closeLinkIfOpen();
    port_ = {};
    // Nothing received before this opening answers what is sent after it.
    latch_ = {};
    if (frame_.begun) {
        frame_.begun = false;
        frame_.leftOpen = true;
    }
    const QString device = deviceForPort(portToOpen());
    if (device.isEmpty()) {
        port_.problem =
            QStringLiteral("%1: no serial device stands for it (set ORVIK_COM%2 to its path)")
                .arg(shownPortName())
                .arg(portToOpen());
        port_.refusedAtEverySpeed = true;
        return false;
    }
    if (const auto refusal = serial_.open(device, lineSpeed_.baud())) {
        const QString& reason = refusal->reason;
        port_.problem = portDescription() + QStringLiteral(": ") + reason;
        port_.refusedAtEverySpeed = refusal->atEverySpeed;
        qCDebug(lcWire) << "open" << device << "failed:" << reason;
        return false;
    }
    qCDebug(lcWire) << "open" << device << lineSpeed_.text();
    if (unanswered_ && quiet_.count() > 0)
        waitForQuiet();
    unanswered_ = false;
    return true;
}

void Link::waitForQuiet() {
    using Clock = std::chrono::steady_clock;
    const auto limit = Clock::now() + QuietLimit;
    for (auto now = Clock::now(); now < limit; now = Clock::now()) {
        const auto wait = std::min<Clock::duration>(quiet_, limit - now);
        if (!serial_.waitForInput(std::chrono::ceil<std::chrono::microseconds>(wait)))
            return;
        const QByteArray late = serial_.readAll();
        // Readable with nothing to read: a hang-up, which the operation finds.
        if (late.isEmpty())
            return;
        qCDebug(lcWire) << "dropped" << late.toHex(' ') << "late, before the line was quiet";
    }
}

QString Link::shownPortName() const {
    return portName.isEmpty() ? QStringLiteral("COM%1").arg(portToOpen()) : portName;
}

QString Link::portDescription() const {
    const QString device = deviceForPort(portToOpen());
    const QString name = shownPortName();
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
    if (serial_.isOpen()) {
        serial_.close();
        qCDebug(lcWire) << "close";
    }
}

bool Link::isOpen() const {
    return serial_.isOpen();
}

void Link::onBytesReceived() {
    if (latchReceived())
        latch_.readByWait = false;
}

bool Link::latchReceived() {
    const QByteArray data = serial_.readAll();
    // A notification that finds nothing waiting leaves the latch alone: the
    // wait takes element 0 of what is latched.
    if (data.isEmpty())
        return false;
    qCDebug(lcWire) << "rx" << data.toHex(' ');
    latch_.bytes = data;
    latch_.full = true;
    return true;
}

std::optional<std::uint8_t> Link::waitForReply() {
    return takeReply(waitPasses_, true);
}

std::optional<std::uint8_t> Link::takeReply(int passes, bool shortWhenHidden) {
    int counter = passes;
    passDue_ = std::chrono::steady_clock::now();
    for (;;) {
        if (operation_.abandoned)
            return std::nullopt;
        const auto step = [&] { return shortWhenHidden && !host_.mainWindowVisible() ? 101 : 1; };
        // The last pass of a wait always lets the events in: a click, a
        // close or a reply that came through them while the wait slept on
        // is handled before the wait gives up.
        if (counter <= step() || std::chrono::steady_clock::now() >= eventsDue_) {
            host_.processEvents();
            eventsDue_ = std::chrono::steady_clock::now() + eventInterval_;
            latch_.readByWait = false;
            if (operation_.abandoned)
                return std::nullopt;
        }
        if (latch_.full) {
            const auto reply = std::uint8_t(latch_.bytes.at(0));
            latch_.full = false;
            // What came after the reply is thrown away. A reply the wait has
            // just read came with everything that was waiting.
            if (!latch_.readByWait)
                serial_.discardInput();
            return reply;
        }
        if (port_.vanished)
            return std::nullopt;
        const int taken = step();
        counter -= taken;
        if (counter <= 0) {
            unanswered_ = true;
            return std::nullopt;
        }
        // The main window's visibility changes only while events are
        // processed, so until then the count runs out at a known pass.
        lastPassDue_ = passDue_ + PassLength * ((counter + taken - 1) / taken);
        idle();
    }
}

void Link::sleepOnPort() {
    passDue_ += PassLength;
    const auto now = std::chrono::steady_clock::now();
    // A pass behind its schedule follows at once: the count of passes, and
    // with it the time-out, stays on schedule.
    if (passDue_ <= now)
        return;
    // A pass on schedule sleeps on the port beyond its own slice until the
    // events are due or the count runs out; the passes it slept through then
    // follow at once, each costing only its count. The reply, when it comes,
    // is read here and taken by the next pass.
    const auto until = std::max(passDue_, std::min(eventsDue_, lastPassDue_));
    if (!serial_.waitForInput(std::chrono::ceil<std::chrono::microseconds>(until - now)))
        return;
    if (latchReceived())
        latch_.readByWait = true;
    else
        // Readable with nothing to read: the device reports a hang-up or an
        // error, which the port finds while events are processed.
        eventsDue_ = now;
}

void Link::writeByte(std::uint8_t byte) {
    if (operation_.abandoned)
        return;
    qCDebug(lcWire, "tx %02x", byte);
    serial_.write(byte);
    port_.lastWritten[std::size_t(port_.written % WrittenKept)] = byte;
    ++port_.written;
}

QByteArray Link::lastWritten() const {
    QByteArray bytes;
    for (qint64 n = std::max<qint64>(0, port_.written - WrittenKept); n < port_.written; ++n)
        bytes.append(char(port_.lastWritten[std::size_t(n % WrittenKept)]));
    return bytes;
}

void Link::frameEndWritten() {
    if (frame_.begun) {
        frame_.begun = false;
        return;
    }
    if (!frame_.leftOpen || operation_.abandoned)
        return;
    // A leading reset that closes a frame broken off earlier: the module
    // answers it at once, or not at all when it had already let the frame
    // go. Either way the next reply belongs to the next frame.
    frame_.leftOpen = false;
    // An idle module does not answer: no answer here is no unanswered
    // exchange.
    const bool unanswered = unanswered_;
    if (const auto answer = takeReply(ResetAnswerPasses, false))
        qCDebug(lcWire, "dropped %02x, the answer to the reset", *answer);
    unanswered_ = unanswered;
}

void Link::setRts(bool on) {
    if (!operation_.abandoned)
        serial_.setRts(on);
}

void Link::abandonOperation() {
    if (!operation_.running || operation_.abandoned)
        return;
    qCDebug(lcWire) << "operation abandoned";
    operation_.abandoned = true;
    unanswered_ = true;
    closeLinkIfOpen();
}

void Link::vanished() {
    qCDebug(lcWire) << "device vanished";
    port_.vanished = true;
    serial_.close();
}

LinkOperation::LinkOperation(Link& link) : link_(link), acquired_(!link.busy()) {
    if (!acquired_)
        return;
    link_.operation_.running = true;
    // The first reply wait of an operation lets the window events in, so
    // that a click or a close made just before it started is seen at its
    // first reply, not up to an event interval later.
    link_.eventsDue_ = {};
}

LinkOperation::~LinkOperation() {
    if (acquired_) {
        link_.operation_ = {};
        emit link_.freed();
    }
}

} // namespace orvik
