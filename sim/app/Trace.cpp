// SPDX-License-Identifier: GPL-3.0-or-later
#include "Trace.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace orvik::sim {

namespace {

// Writes the trace as JSON text, one object a line. The recording methods build a line and pass it
// to line(), whose result goes through check(). The first failure is reported, closes the file and
// sets failed_; from then on file_ is null, so later calls do nothing and close() returns false.
void appendList(std::string& out, const std::vector<std::uint8_t>& bytes) {
    out += '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            out += ',';
        out += std::to_string(bytes[i]);
    }
    out += ']';
}

} // namespace

Trace::~Trace() {
    if (file_)
        std::fclose(file_);
}

bool Trace::open(const std::string& path) {
    path_ = path;
    file_ = std::fopen(path.c_str(), "w");
    return file_ != nullptr;
}

bool Trace::close() {
    if (file_) {
        const bool flushed = std::fflush(file_) == 0;
        // fclose() may change errno, so the flush's code is kept for the message in check().
        const int code = errno;
        const bool closed = std::fclose(file_) == 0;
        // Cleared before check(), which would otherwise close the same stream again on a failure.
        file_ = nullptr;
        if (!flushed)
            errno = code;
        check(flushed && closed);
    }
    return !failed_;
}

void Trace::check(bool ok) {
    if (ok || failed_)
        return;
    failed_ = true;
    std::fprintf(stderr, "orvik-sim: cannot write the trace %s: %s; it ends here\n", path_.c_str(),
                 std::strerror(errno));
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

void Trace::line(const std::string& text) {
    if (!file_)
        return;
    check(std::fputs(text.c_str(), file_) >= 0 && std::fputc('\n', file_) != EOF);
}

void Trace::flush() {
    if (file_)
        check(std::fflush(file_) == 0);
}

void Trace::received(std::uint8_t byte, int hostBaud, bool noise) {
    if (!file_)
        return;
    line(std::string("{\"t\":\"") + (noise ? "noise" : "rx") + "\",\"b\":" + std::to_string(byte) +
         ",\"baud\":" + std::to_string(hostBaud) + "}");
}

void Trace::sent(std::uint8_t byte) {
    if (file_)
        line("{\"t\":\"tx\",\"b\":" + std::to_string(byte) + "}");
}

void Trace::lost(std::uint8_t byte, const char* why) {
    if (file_)
        line("{\"t\":\"lost\",\"b\":" + std::to_string(byte) + ",\"why\":\"" + why + "\"}");
}

void Trace::frame(const FrameRecord& f) {
    if (!file_)
        return;
    std::string s = "{\"t\":\"frame\",\"address\":" + std::to_string(f.address) + ",\"command\":";
    // A negative command means that the frame ended before its command byte.
    s += f.command < 0 ? "null" : std::to_string(f.command);
    s += ",\"params\":";
    appendList(s, f.params);
    // The list is capped but paramCount is not: 100 parameters with 64 kept add "length":100,
    // while 64 or fewer add nothing.
    if (f.paramCount > f.params.size())
        s += ",\"length\":" + std::to_string(f.paramCount);
    s += ",\"replies\":";
    appendList(s, f.replies);
    if (f.replyCount > f.replies.size())
        s += ",\"replyLength\":" + std::to_string(f.replyCount);
    s += ",\"status\":\"";
    s += statusName(f.status);
    s += "\"}";
    line(s);
}

void Trace::event(const char* name) {
    if (file_) {
        // line() may have closed the file on a failure; flush() looks at file_ again.
        line(std::string("{\"t\":\"") + name + "\"}");
        flush();
    }
}

} // namespace orvik::sim
