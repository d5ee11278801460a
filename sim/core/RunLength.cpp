// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunLength.h"

#include <algorithm>
#include <cstring>

namespace orvik::sim {

// Unpacks a run-length stream on demand, keeping a half-used packet from one call to the next.
// read and skip both have startPacket load a packet when none is left over, take the lesser of
// what it holds and what they still need, and lower remaining_ by that, so calls to the two can be
// mixed.
bool RunLengthReader::startPacket() {
    // Literals of length 0 unpack to nothing; keep reading packets until one
    // has bytes to give. A stream of nothing but such packets ends only when
    // `next` runs out, which bounds the loop.
    while (remaining_ == 0) {
        std::uint8_t count = 0;
        if (!next_(count))
            return false;
        if (count == 0) {
            std::uint8_t length = 0;
            if (!next_(length))
                return false;
            literal_ = true;
            remaining_ = length;
        } else {
            if (!next_(value_))
                return false;
            literal_ = false;
            remaining_ = count;
        }
    }
    return true;
}

bool RunLengthReader::read(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        if (!startPacket())
            return false;
        // With the packet 5, 0x41 and three bytes wanted, n is 3 and remaining_ drops to 2; the
        // next call starts with those two.
        const std::size_t n = std::min(remaining_, out.size() - done);
        if (literal_) {
            for (std::size_t i = 0; i < n; ++i)
                if (!next_(out[done + i]))
                    return false;
        } else {
            std::memset(out.data() + done, value_, n);
        }
        remaining_ -= n;
        done += n;
    }
    return true;
}

bool RunLengthReader::skip(std::size_t count) {
    std::uint8_t scratch = 0;
    while (count > 0) {
        if (!startPacket())
            return false;
        const std::size_t n = std::min(remaining_, count);
        // A run's value is already read, but literal bytes are still in the stream and would be
        // taken for packet counts if not pulled here.
        if (literal_) {
            for (std::size_t i = 0; i < n; ++i)
                if (!next_(scratch))
                    return false;
        }
        remaining_ -= n;
        count -= n;
    }
    return true;
}

std::vector<std::uint8_t> unpackRunLength(std::span<const std::uint8_t> stream, std::size_t count) {
    std::size_t pos = 0;
    RunLengthReader reader([&](std::uint8_t& b) {
        if (pos >= stream.size())
            return false;
        b = stream[pos++];
        return true;
    });
    std::vector<std::uint8_t> out;
    out.reserve(count);
    std::uint8_t b = 0;
    // Reading singly keeps the bytes unpacked before the stream ran out, since read does not tell
    // how many it wrote.
    while (out.size() < count && reader.read(std::span(&b, 1)))
        out.push_back(b);
    return out;
}

} // namespace orvik::sim
