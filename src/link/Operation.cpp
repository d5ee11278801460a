// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/Operation.h"

#include "link/Fields.h"
#include "link/Logging.h"

namespace orvik {

DeviceOperation::DeviceOperation(Link& link, PortAtEnd atEnd)
    : link_(link), hold_(link), atEnd_(atEnd) {}

DeviceOperation::~DeviceOperation() {
    if (hold_.acquired() && atEnd_ == PortAtEnd::Close)
        link_.closeLinkIfOpen();
}

std::optional<OperationResult> DeviceOperation::open() {
    if (!hold_.acquired())
        return OperationResult::refused();
    if (link_.abandoned())
        return OperationResult::abandoned();
    if (const auto problem = openForOperation(link_))
        return OperationResult::failed(*problem);
    return std::nullopt;
}

namespace {

// What a user debugging a real module needs to see of a failed frame: the
// command, what was sent, and the reply awaited against the one that came.
void logFailedFrame(const Link& link, const FrameResult& frame, const QString& message) {
    const qint64 written = link.writtenSinceOpening();
    const QByteArray last = link.lastWritten();
    const QString sent =
        written > last.size()
            ? QStringLiteral("%1 bytes sent since the port was opened, the last %2: %3")
                  .arg(written)
                  .arg(last.size())
                  .arg(QString::fromLatin1(last.toHex(' ')))
            : QStringLiteral("sent since the port was opened: %1")
                  .arg(QString::fromLatin1(last.toHex(' ')));
    debugTo(
        categoryOfCommand(frame.command),
        QStringLiteral("\"%1\": command %2 (%3) awaited %4, received %5; %6")
            .arg(message)
            .arg(frame.command)
            .arg(QLatin1String(commandName(frame.command)))
            .arg(frame.awaited == 0 ? QStringLiteral("a value") : loggedReplyName(frame.awaited),
                 frame.replyCame ? loggedReplyName(frame.reply) : QStringLiteral("nothing in time"),
                 sent));
}

} // namespace

OperationResult DeviceOperation::failed(const FrameResult& frame, const QString& message) const {
    if (frame.status == FrameResult::WrongReply)
        logFailedFrame(link_, frame, message);
    switch (frame.status) {
    case FrameResult::Abandoned:
        return OperationResult::abandoned();
    case FrameResult::NoDeviceAddress:
        // The address field was changed to something that is no byte while
        // the operation ran.
        return OperationResult::failed(
            deviceAddressField(link_.host().deviceAddressText()).problem);
    case FrameResult::Ok:
    case FrameResult::WrongReply:
        break;
    }
    return OperationResult::failed(message);
}

} // namespace orvik
