// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Module.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace orvik::sim {

// The trace file: one JSON object a line, written through at each flush()
// (events at once).
//   {"t":"rx","b":B,"baud":S}      a byte received while the host's speed was S
//                                  (on a --device: the device's own speed)
//   {"t":"noise","b":B,"baud":S}   a byte dropped because S is not the module's speed
//   {"t":"tx","b":B}               a reply byte sent
//   {"t":"lost","b":B,"why":W}     a reply byte not sent: "drop", "silent" or
//                                  "closed" (the host had closed the port)
//   {"t":"frame","address":A,"command":C,"params":[..],"replies":[..],"status":S}
//                                  a frame decoded; C is null when the frame ended
//                                  before its command; params and replies keep
//                                  their first 64 bytes, and "length" and
//                                  "replyLength" give the full counts when longer
//   {"t":"open"} / {"t":"close"}   the host opened or closed the port
//   {"t":"unplug"}                 the port was pulled by the unplug fault, or
//                                  the --device went away
//   {"t":"renew"}                  the port was made anew, a killed host having
//                                  left the old one in exclusive use
class Trace {
public:
    Trace() = default;
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;
    ~Trace();

    bool open(const std::string& path);
    bool isOpen() const { return file_ != nullptr; }
    // Hands the rest to the file and closes it. False when any line could
    // not be written (a full disk); the first such failure was said on
    // standard error, and nothing was traced after it.
    bool close();

    void received(std::uint8_t byte, int hostBaud, bool noise);
    void sent(std::uint8_t byte);
    void lost(std::uint8_t byte, const char* why);
    void frame(const FrameRecord& frame);
    void event(const char* name);
    // Hands what was traced to the file; done before the replies it shows go
    // out, so that a host that has a reply finds its lines.
    void flush();

private:
    void line(const std::string& text);
    // Checks what the stream did; on the first failure says so and stops.
    void check(bool ok);
    std::FILE* file_ = nullptr;
    std::string path_;
    bool failed_ = false;
};

} // namespace orvik::sim
