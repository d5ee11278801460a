#pragma once

namespace orvik::sim {

// The line speed, in baud, that the host has set on the port, read through
// the master side of the pseudo-terminal (which reports the slave's
// settings). Speeds set as arbitrary numbers are read too. 0 when unknown.
int hostLineSpeed(int masterFd);

// Puts the port into raw mode (8N1, no echo, no line editing, no
// translation), as a serial port for binary data is used.
bool makeRaw(int fd);

// Throws away what the emulator has written that no host has read: the
// port keeps it across a close and would hand it to the next host.
void discardUnreadReplies(const char* slavePath);

} // namespace orvik::sim
