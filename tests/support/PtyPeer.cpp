// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/PtyPeer.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace orvik::test {

// The thread starts last, once the descriptors and the pipe it uses exist.
PtyPeer::PtyPeer(std::function<QByteArray(std::uint8_t)> respond) : respond_(std::move(respond)) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    slavePath_ = QString::fromLocal8Bit(::ptsname(master_));
    // Raw mode keeps the terminal layer from echoing, translating or line-buffering the bytes.
    termios t{};
    ::tcgetattr(master_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(master_, TCSANOW, &t);
    if (::pipe(stop_) != 0)
        throw std::runtime_error("no pipe");
    thread_ = std::thread([this] { serve(); });
}

PtyPeer::~PtyPeer() {
    // The byte wakes poll in serve, which then returns. Joining before anything is closed keeps
    // the thread from polling or reading a closed descriptor.
    const char c = 0;
    (void)::write(stop_[1], &c, 1);
    thread_.join();
    hangUp();
    ::close(stop_[0]);
    ::close(stop_[1]);
}

QByteArray PtyPeer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void PtyPeer::send(const QByteArray& bytes) {
    std::lock_guard lock(mutex_);
    if (master_ >= 0)
        (void)::write(master_, bytes.constData(), std::size_t(bytes.size()));
}

// May be called again: master_ is then -1, which also turns send into a no-op and leaves serve
// waiting on the stop pipe alone.
void PtyPeer::hangUp() {
    std::lock_guard lock(mutex_);
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}

void PtyPeer::serve() {
    for (;;) {
        int master;
        {
            // Read anew on each turn so that a hang-up is noticed; the lock is not held while
            // polling, or send and received would have to wait.
            std::lock_guard lock(mutex_);
            master = master_;
        }
        pollfd fds[2] = {{stop_[0], POLLIN, 0}, {master, POLLIN, 0}};
        // While nobody holds the slave open the master reports a hang-up;
        // look again a little later instead of spinning.
        const int ready = ::poll(fds, master >= 0 ? 2 : 1, 5);
        if (ready < 0 && errno != EINTR)
            return;
        if (fds[0].revents)
            return;
        if (master < 0 || !(fds[1].revents & POLLIN)) {
            if (master >= 0 && (fds[1].revents & POLLHUP))
                ::usleep(2000);
            continue;
        }
        unsigned char buffer[256];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) {
            ::usleep(2000);
            continue;
        }
        // A byte is recorded before its reply goes out, so whoever has the reply finds the byte in
        // received(). The lock is released before respond_ and send run, because send takes the
        // same mutex.
        for (ssize_t i = 0; i < n; ++i) {
            QByteArray reply;
            {
                std::lock_guard lock(mutex_);
                received_.append(char(buffer[i]));
            }
            if (respond_)
                reply = respond_(buffer[i]);
            if (!reply.isEmpty())
                send(reply);
        }
    }
}

} // namespace orvik::test
