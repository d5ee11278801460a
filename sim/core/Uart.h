// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace orvik::sim {

// What a receiver set to `receiverBaud` makes of bytes sent back to back at
// `sentBaud`, 8N1, as a UART does it: it waits for the line to fall, samples
// the start bit, the 8 data bits and the stop bit each in the middle of its
// own bit time, and hands over the data bits, also when the stop bit was not
// there (a framing error's garbage byte). A start bit that is gone by its
// middle gives nothing. At equal speeds the bytes arrive as sent.
std::vector<std::uint8_t> heardAtSpeed(std::span<const std::uint8_t> sent, int sentBaud,
                                       int receiverBaud);

} // namespace orvik::sim
