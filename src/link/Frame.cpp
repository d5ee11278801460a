// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/Frame.h"

#include "link/FieldNumber.h"
#include "link/Link.h"

namespace orvik {

std::optional<std::uint8_t> deviceAddress(QStringView text) {
    if (const auto v = wholeInRange(fieldNumber(text), 0, 255))
        return std::uint8_t(*v);
    return std::nullopt;
}

bool beginFrame(Link& link) {
    const auto address = deviceAddress(link.host().deviceAddressText());
    if (!address)
        return false;
    // A frame that an earlier operation broke off is still open at the
    // module, and no leading reset has closed it: this frame's bytes would be
    // taken as that frame's. Close it first; the module's answer to the
    // closing is dropped.
    if (link.frameLeftOpen())
        sendFrameEnd(link);
    link.setRts(true);
    sendByte(link, STX);
    link.writeByte(*address);
    link.frameBegun();
    return true;
}

void sendByte(Link& link, std::uint8_t b) {
    link.writeByte(b);
    if (b == ETX)
        link.writeByte(0);
}

void sendFrameEnd(Link& link) {
    link.writeByte(ETX);
    link.writeByte(ETX);
    link.frameEndWritten();
}

} // namespace orvik
