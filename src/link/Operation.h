// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/Commands.h"
#include "link/Link.h"

#include <QString>
#include <optional>

namespace orvik {

// How a device operation ended.
struct OperationResult {
    enum Status {
        Done,     // every reply came as awaited
        Failed,   // `message` says why, in the words shown to the user
        Refused,  // another operation held the link: nothing was written
        Abandoned // its window was closed while it waited: nothing more was written
    };
    Status status = Done;
    QString message;

    bool ok() const { return status == Done; }
    // Only a failure has a message to show; a refused or abandoned operation
    // ends quietly.
    bool hasMessage() const { return status == Failed; }

    static OperationResult done() { return {}; }
    static OperationResult failed(const QString& message) { return {Failed, message}; }
    static OperationResult refused() { return {Refused, {}}; }
    static OperationResult abandoned() { return {Abandoned, {}}; }
};

// What the download, the block transfer, the register transfers and the
// console say when the module did not reply as awaited: with an ACK after a
// frame's end, with a DC4 after a byte. The block transfer's size bytes and
// the console's DC4s have messages of their own.
inline const QString NoAckError = QStringLiteral("Communication error no ack !");
inline const QString NoDc4Error = QStringLiteral("Communication error no Dc4 !");

// One device operation from its start to its end. It holds the link
// throughout, so that an operation started meanwhile (a click handled inside
// a reply wait) is refused, and it closes the port at its end unless the port
// is to stay open.
class DeviceOperation {
public:
    enum class PortAtEnd { Close, LeaveOpen };
    explicit DeviceOperation(Link& link, PortAtEnd atEnd = PortAtEnd::Close);
    ~DeviceOperation();
    DeviceOperation(const DeviceOperation&) = delete;
    DeviceOperation& operator=(const DeviceOperation&) = delete;

    // Opens the port afresh (closing it first when open). Nothing when the
    // port is open and frames can be written; otherwise the result the
    // operation ends with: refused, abandoned, or failed with the reason the
    // port could not be opened or the device address field holds no byte.
    // Nothing is written in any of these cases. An operation whose frames
    // each go on an opening of their own calls it again for every frame.
    std::optional<OperationResult> open();

    // What a frame that failed its check means for the operation: abandoned
    // when its window was closed, otherwise failed with `message`.
    OperationResult failed(const FrameResult& frame, const QString& message) const;

    Link& link() { return link_; }

private:
    Link& link_;
    LinkOperation hold_;
    PortAtEnd atEnd_;
};

} // namespace orvik
