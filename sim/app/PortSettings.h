// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace orvik::sim {

// The line speed, in baud, that the host has set on the port, read through
// the master side of the pseudo-terminal (which reports the slave's
// settings). Speeds set as arbitrary numbers are read too. 0 when unknown.
int hostLineSpeed(int masterFd);

// Sets the line speed of a serial device, in both directions, once what
// was written to it has gone out at the speed before. False when the device
// refuses it.
bool setLineSpeed(int fd, int baud);

// Puts the port into raw mode (8N1, no echo, no line editing, no
// translation), as a serial port for binary data is used.
bool makeRaw(int fd);

// Puts the port back as a serial port is after its last close, once its host
// has closed it: what the emulator wrote that no host read is thrown away,
// and exclusive use (TIOCEXCL) ends, which a host that was killed cannot end
// itself. False when the port cannot be reached for that: a pseudo-terminal
// left exclusive can then only be opened by a privileged process.
bool resetClosedPort(int masterFd, const char* slavePath);

} // namespace orvik::sim
