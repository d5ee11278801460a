#include "link/Frame.h"

#include "link/FieldNumber.h"
#include "link/Link.h"

namespace orvik {

std::optional<std::uint8_t> DeviceAddress(QStringView text) {
    if (const auto v = WholeInRange(FieldNumber(text), 0, 255))
        return std::uint8_t(*v);
    return std::nullopt;
}

bool BeginFrame(Link& link) {
    const auto address = DeviceAddress(link.host().deviceAddressText());
    if (!address)
        return false;
    link.setRts(true);
    SendByte(link, STX);
    link.writeByte(*address);
    return true;
}

void SendByte(Link& link, std::uint8_t b) {
    link.writeByte(b);
    if (b == ETX)
        link.writeByte(0);
}

void SendFrameEnd(Link& link) {
    link.writeByte(ETX);
    link.writeByte(ETX);
}

} // namespace orvik
