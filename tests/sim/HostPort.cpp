// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostPort.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace simtest {

namespace {

// Drives a serial port through one POSIX descriptor and plays scripted exchanges over it. Until
// open succeeds, writes, reads and speed changes just report failure. Playing an exchange goes
// through the single-byte write and the poll-bounded read, so each awaited reply has its own
// timeout.
speed_t speedCode(int baud) {
    switch (baud) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 4800:
        return B4800;
    case 230400:
        return B230400;
    default:
        return B0;
    }
}

} // namespace

bool HostPort::open(const QString& path, int baud) {
    // Releases a descriptor still held from an earlier open, which the next assignment would
    // otherwise leak.
    close();
    fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0)
        return false;
    termios t{};
    if (tcgetattr(fd_, &t) != 0) {
        close();
        return false;
    }
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // With VMIN and VTIME both 0, a read returns at once even when no byte is waiting, which
    // leaves all waiting to poll.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd_, TCSANOW, &t) != 0 || !setSpeed(baud)) {
        close();
        return false;
    }
    return true;
}

bool HostPort::setSpeed(int baud) {
    termios t{};
    if (fd_ < 0 || tcgetattr(fd_, &t) != 0)
        return false;
    cfsetispeed(&t, speedCode(baud));
    cfsetospeed(&t, speedCode(baud));
    return tcsetattr(fd_, TCSANOW, &t) == 0;
}

void HostPort::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool HostPort::write(std::uint8_t byte) {
    return fd_ >= 0 && ::write(fd_, &byte, 1) == 1;
}

bool HostPort::write(const Bytes& bytes) {
    for (std::uint8_t b : bytes)
        if (!write(b))
            return false;
    return true;
}

std::optional<std::uint8_t> HostPort::read(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN))
        return std::nullopt;
    std::uint8_t b = 0;
    if (::read(fd_, &b, 1) != 1)
        return std::nullopt;
    return b;
}

// The quiet period restarts after each byte, so a line that keeps sending holds this call.
Bytes HostPort::drain(int quietMs) {
    Bytes out;
    while (const auto b = read(quietMs))
        out.push_back(*b);
    return out;
}

// A byte still waiting is consumed and lost here, and the answer is then false.
bool HostPort::hungUp(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&p, 1, timeoutMs) <= 0)
        return false;
    if (p.revents & (POLLHUP | POLLERR))
        return true;
    std::uint8_t b = 0;
    return ::read(fd_, &b, 1) <= 0;
}

QString HostPort::play(const QString& exchange, int timeoutMs) {
    const Exchange e = parseExchange(exchange);
    QString seen;
    for (std::size_t i = 0; i < e.written.size(); ++i) {
        if (!seen.isEmpty())
            seen += QLatin1Char(' ');
        seen += hex(e.written[i]);
        if (!write(e.written[i]))
            return seen + QStringLiteral(" <write failed>");
        // Only the number of expected replies counts; their values are not compared. For "00[14]",
        // an answer of 15 gives "00[15]" and silence gives "00[--]", after which the exchange
        // continues.
        for (std::size_t k = 0; k < e.repliesAfter[i].size(); ++k) {
            const auto reply = read(timeoutMs);
            seen +=
                reply ? QLatin1Char('[') + hex(*reply) + QLatin1Char(']') : QStringLiteral("[--]");
        }
    }
    return seen;
}

} // namespace simtest
