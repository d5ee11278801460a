// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortSettings.h"

// The kernel's termios2 carries the speed as a number; it cannot be mixed
// with <termios.h>, so this file uses the kernel's definitions only.
#include <asm/termbits.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace orvik::sim {

namespace {

// Reads and changes serial line settings through the kernel's termios2 calls. The setters fetch
// the current settings, alter just the fields they care about and write the whole structure back,
// so the rest of the line's state survives. Speeds travel as plain numbers where the kernel gives
// them, and this table serves as the fallback for the classic speed codes.
int speedOfCode(unsigned code) {
    switch (code) {
    case B50:
        return 50;
    case B75:
        return 75;
    case B110:
        return 110;
    case B134:
        return 134;
    case B150:
        return 150;
    case B200:
        return 200;
    case B300:
        return 300;
    case B600:
        return 600;
    case B1200:
        return 1200;
    case B1800:
        return 1800;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    case B230400:
        return 230400;
    case B460800:
        return 460800;
    case B500000:
        return 500000;
    case B576000:
        return 576000;
    case B921600:
        return 921600;
    case B1000000:
        return 1000000;
    default:
        return 0;
    }
}

} // namespace

int hostLineSpeed(int masterFd) {
    struct termios2 t {};
    if (ioctl(masterFd, TCGETS2, &t) != 0)
        return 0;
    // With BOTHER the number is the only record of the speed, even if it is 0. A classic code goes
    // through the table only when the kernel left the number at 0.
    if ((t.c_cflag & CBAUD) == BOTHER || t.c_ospeed != 0)
        return static_cast<int>(t.c_ospeed);
    return speedOfCode(t.c_cflag & CBAUD);
}

bool setLineSpeed(int fd, int baud) {
    struct termios2 t {};
    if (baud <= 0 || ioctl(fd, TCGETS2, &t) != 0)
        return false;
    // The number itself, so that any speed a device offers can be set.
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    // The field shifted by IBSHIFT is the input speed's; both get BOTHER so that c_ispeed and
    // c_ospeed are used.
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = static_cast<speed_t>(baud);
    t.c_ospeed = static_cast<speed_t>(baud);
    return ioctl(fd, TCSETSW2, &t) == 0;
}

bool makeRaw(int fd) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    // A blocking read returns as soon as one byte is there, with no timer.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ioctl(fd, TCSETS2, &t) == 0;
}

bool resetClosedPort(int masterFd, const char* slavePath) {
    // O_NOCTTY keeps the port from becoming this process's controlling terminal.
    const int flags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int fd = ioctl(masterFd, TIOCGPTPEER, flags);
    if (fd < 0 && errno != EBUSY)
        fd = open(slavePath, flags); // kernels before 4.13
    if (fd < 0)
        return errno != EBUSY;
    ioctl(fd, TIOCNXCL);
    ioctl(fd, TCFLSH, TCIFLUSH);
    close(fd);
    return true;
}

} // namespace orvik::sim
