// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Interrupt.h"

#include <QSocketNotifier>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace orvik::cli {

namespace {

int pipeFds[2] = {-1, -1};

// The signals that end a run as Ctrl-C does.
constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What the handler itself reads and writes: lock-free atomics only.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
std::atomic<int> firstSignal{0};
std::atomic<bool> endAtOnce{false};
// The line EndAtOnce writes, set before endAtOnce is, and a copy of standard
// error made at the start, which stays the terminal while a picture reader's
// own lines are kept from it.
char endMessage[512];
std::size_t endMessageSize = 0;
int messageFd = -1;

extern "C" void onSignal(int number) {
    const int saved = errno;
    int none = 0;
    firstSignal.compare_exchange_strong(none, number);
    if (endAtOnce.load()) {
        [[maybe_unused]] const auto told = ::write(messageFd, endMessage, endMessageSize);
        ::_exit(128 + number);
    }
    const char byte = char(number);
    // Nothing to do when the pipe is full: an interrupt is already waiting.
    [[maybe_unused]] const auto written = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}

} // namespace

Interrupt::Interrupt(std::function<void()> onInterrupt) : onInterrupt_(std::move(onInterrupt)) {
    firstSignal = 0;
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // without the pipe Ctrl-C keeps its default: the program ends at once
    messageFd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (messageFd < 0)
        messageFd = STDERR_FILENO;
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &Interrupt::onReadable);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // The handler is used once; a second Ctrl-C has its default effect.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    for (const int number : StopSignals)
        sigaction(number, &action, nullptr);
}

Interrupt::~Interrupt() {
    if (!notifier_)
        return;
    for (const int number : StopSignals)
        signal(number, SIG_DFL);
    delete notifier_;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
    if (messageFd != STDERR_FILENO)
        ::close(messageFd);
    messageFd = -1;
}

int Interrupt::caughtSignal() {
    return firstSignal.load();
}

Interrupt::EndAtOnce::EndAtOnce(const QString& message) {
    const QByteArray line = message.toLocal8Bit().left(sizeof endMessage - 1) + '\n';
    std::copy(line.begin(), line.end(), endMessage);
    endMessageSize = std::size_t(line.size());
    endAtOnce = true;
}

Interrupt::EndAtOnce::~EndAtOnce() {
    endAtOnce = false;
}

void Interrupt::onReadable() {
    char buffer[16];
    int first = 0;
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        if (first == 0)
            first = buffer[0];
    if (interrupted() || first == 0)
        return;
    signal_ = first;
    if (onInterrupt_)
        onInterrupt_();
}

} // namespace orvik::cli
