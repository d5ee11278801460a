// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The host's end of the emulator's port, driven the way the utility drives a
// serial port: raw 8N1 at a chosen speed, one write per byte, a wait for each
// reply.

#include "SimWire.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace simtest {

class HostPort {
public:
    HostPort() = default;
    ~HostPort() { close(); }
    HostPort(const HostPort&) = delete;
    HostPort& operator=(const HostPort&) = delete;

    bool open(const QString& path, int baud);
    bool setSpeed(int baud);
    void close();
    bool isOpen() const { return fd_ >= 0; }

    bool write(std::uint8_t byte);
    bool write(const Bytes& bytes); // one write per byte
    // The next byte from the module, or nullopt when none came in time.
    std::optional<std::uint8_t> read(int timeoutMs);
    // Everything that arrives until the line has been quiet for `quietMs`.
    Bytes drain(int quietMs);
    // True when the module's end has gone (the port was pulled).
    bool hungUp(int timeoutMs);

    // Writes an exchange such as "02 00 11 03 00[14] 41[14]" byte by byte and
    // waits for the replies where it shows them; gives back the exchange as
    // seen from here, "[--]" marking a reply that did not come.
    QString play(const QString& exchange, int timeoutMs = 4000);

private:
    int fd_ = -1;
};

} // namespace simtest
