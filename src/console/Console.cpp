// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/Console.h"

#include "link/Commands.h"
#include "link/Fields.h"
#include "link/Frame.h"
#include "link/Link.h"

#include <span>

namespace orvik::console {

namespace {

// Opens the port, writes the one frame of the action and says how it went.
// The port stays open: the next opening, of whatever action, closes it.
template <class Send> OperationResult runAction(Link& link, Send send) {
    DeviceOperation operation(link, DeviceOperation::PortAtEnd::LeaveOpen);
    if (const auto end = operation.open())
        return *end;
    const FrameResult frame = send(link);
    if (frame.ok())
        return OperationResult::done();
    return operation.failed(frame, frame.awaited == DC4 ? NoDc4Message : NoAckError);
}

std::span<const std::uint8_t> bytesOf(const QByteArray& codes) {
    return {reinterpret_cast<const std::uint8_t*>(codes.constData()),
            static_cast<std::size_t>(codes.size())};
}

// The codes as they are, one DC4 each; no codes make an empty frame.
OperationResult sendCodes(Link& link, std::span<const std::uint8_t> codes) {
    return runAction(link, [&](Link& l) { return writeText(l, codes); });
}

} // namespace

OperationResult setAttribute(Link& link, bool tall, std::uint8_t foreground,
                             std::uint8_t background) {
    return runAction(
        link, [&](Link& l) { return setTextAttribute(l, tall ? 1 : 0, foreground, background); });
}

OperationResult setPosition(Link& link, std::uint8_t column, std::uint8_t row) {
    return runAction(link, [&](Link& l) { return setTextPosition(l, column, row); });
}

OperationResult showCharacterSet(Link& link) {
    return sendCodes(link, bytesOf(characterSetCodes()));
}

OperationResult sendText(Link& link, QStringView text) {
    const auto codes = textBoxCodes(text);
    if (!codes)
        return OperationResult::failed(codes.problem);
    return sendCodes(link, bytesOf(*codes));
}

OperationResult clearDisplay(Link& link) {
    return runAction(link, [](Link& l) { return orvik::clearDisplay(l); });
}

Checked<QByteArray> textBoxCodes(QStringView text) {
    auto coded = textCodes(text);
    if (!coded)
        return coded;
    QByteArray codes;
    codes.reserve(coded->size() + coded->count('\n'));
    char previous = 0;
    for (char c : *coded) {
        if (c == '\n' && previous != '\r')
            codes.append('\r');
        codes.append(c);
        previous = c;
    }
    return {codes, {}};
}

} // namespace orvik::console
