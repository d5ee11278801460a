// SPDX-License-Identifier: GPL-3.0-or-later
#include "Uart.h"

namespace orvik::sim {

std::vector<std::uint8_t> heardAtSpeed(std::span<const std::uint8_t> sent, int sentBaud,
                                       int receiverBaud) {
    if (sentBaud == receiverBaud || sentBaud <= 0 || receiverBaud <= 0)
        return {sent.begin(), sent.end()};
    // Time runs in units of 1 / (2 * sentBaud * receiverBaud) s, so that the
    // sender's bits, the receiver's bits and their middles all fall on whole
    // units.
    const std::int64_t sentBit = 2LL * receiverBaud;
    const std::int64_t receivedHalfBit = sentBaud;
    const std::int64_t bits = 10LL * std::int64_t(sent.size());
    // The line: high when idle, a start bit low, the data least significant
    // bit first, a stop bit high.
    const auto levelOfBit = [&](std::int64_t bit) {
        if (bit < 0 || bit >= bits)
            return true;
        const std::int64_t place = bit % 10;
        if (place == 0)
            return false;
        if (place == 9)
            return true;
        return ((sent[std::size_t(bit / 10)] >> (place - 1)) & 1) != 0;
    };
    const auto levelAt = [&](std::int64_t time) { return levelOfBit(time / sentBit); };

    std::vector<std::uint8_t> heard;
    // The receiver looks for a fall of the line after `from`; the line
    // changes only where a sent bit begins.
    std::int64_t from = -1;
    for (;;) {
        std::int64_t bit = from < 0 ? 0 : from / sentBit + 1;
        while (bit < bits && !(levelOfBit(bit - 1) && !levelOfBit(bit)))
            ++bit;
        if (bit >= bits)
            break;
        const std::int64_t fall = bit * sentBit;
        const auto sample = [&](int index) {
            return levelAt(fall + (2LL * index + 1) * receivedHalfBit);
        };
        if (sample(0)) { // the start bit is gone by its middle: no byte
            from = fall;
            continue;
        }
        std::uint8_t byte = 0;
        for (int i = 0; i < 8; ++i)
            if (sample(1 + i))
                byte = std::uint8_t(byte | (1 << i));
        heard.push_back(byte);
        from = fall + 19LL * receivedHalfBit; // the middle of the stop bit
    }
    return heard;
}

} // namespace orvik::sim
