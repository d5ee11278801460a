// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>
#include <cstdint>
#include <optional>

namespace orvik {

class Link;

// Control bytes and reply codes.
inline constexpr std::uint8_t STX = 2;
inline constexpr std::uint8_t ETX = 3;
inline constexpr std::uint8_t ACK = 6;
inline constexpr std::uint8_t DC4 = 20;
inline constexpr std::uint8_t NAK = 21;

// The device address byte that an address field's text stands for: its
// field number rounded, when that is 0 to 255.
std::optional<std::uint8_t> deviceAddress(QStringView text);

// Asserts RTS and writes STX and the device address byte (never escaped),
// read afresh from the address field. When the field holds no address,
// writes nothing and returns false. When a frame broken off by an earlier
// operation is still open at the module and no leading reset has closed it,
// ETX ETX goes first and the module's answer to it is dropped.
bool beginFrame(Link& link);
// Writes b, and an extra 0 after a 3 so that it cannot end the frame.
void sendByte(Link& link, std::uint8_t b);
// Writes ETX ETX.
void sendFrameEnd(Link& link);

} // namespace orvik
