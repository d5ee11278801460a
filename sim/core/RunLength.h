// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace orvik::sim {

// Unpacks the run-length stream that the show-compressed-block command reads
// from EEPROM. Packets: a count N >= 1 then a byte V gives N copies of V; a
// count 0, then L, then L bytes gives those bytes. The stream is pulled byte
// by byte from `next`, which returns false when the stream has run out.
class RunLengthReader {
public:
    using Next = std::function<bool(std::uint8_t&)>;
    explicit RunLengthReader(Next next) : next_(std::move(next)) {}

    // Writes the next `out.size()` unpacked bytes; false when the stream ran
    // out first (the bytes not produced are left as they were).
    bool read(std::span<std::uint8_t> out);
    // Unpacks and discards `count` bytes.
    bool skip(std::size_t count);

private:
    bool startPacket();

    Next next_;
    bool literal_ = false;
    std::uint8_t value_ = 0;
    std::size_t remaining_ = 0;
};

// The first `count` bytes that `stream` unpacks to (fewer if it runs out).
std::vector<std::uint8_t> unpackRunLength(std::span<const std::uint8_t> stream, std::size_t count);

} // namespace orvik::sim
