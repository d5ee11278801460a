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
std::atomic<int> signalCount{0};
std::atomic<bool> endAtOnce{false};
std::atomic<bool> holdSecond{false};

// A line the handler writes, set before the flag that lets it is.
struct Line {
    char text[512];
    std::size_t size = 0;
    void set(const QString& message) {
        const QByteArray line = message.toLocal8Bit().left(sizeof text - 1) + '\n';
        std::copy(line.begin(), line.end(), text);
        size = std::size_t(line.size());
    }
};
// The lines of EndAtOnce and HoldSecond, and a copy of standard error made
// at the start, which stays the terminal while a picture reader's own lines
// are kept from it.
Line endMessage;
Line heldMessage;
Line holdEndMessage;
int messageFd = -1;

void tell(const Line& line) {
    [[maybe_unused]] const auto told = ::write(messageFd, line.text, line.size);
}

extern "C" void onSignal(int number) {
    const int saved = errno;
    int none = 0;
    firstSignal.compare_exchange_strong(none, number);
    const int count = ++signalCount;
    if (endAtOnce.load()) {
        tell(endMessage);
        ::_exit(128 + number);
    }
    if (count > 1) {
        if (!holdSecond.load()) {
            // Its default effect, once this handler returns.
            ::signal(number, SIG_DFL);
            ::raise(number);
        } else if (count == 2) {
            tell(heldMessage);
        } else {
            tell(holdEndMessage);
            ::_exit(128 + number);
        }
        errno = saved;
        return;
    }
    const char byte = char(number);
    // Nothing to do when the pipe is full: an interrupt is already waiting.
    [[maybe_unused]] const auto written = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}

} // namespace

Interrupt::Interrupt(std::function<void()> onInterrupt) : onInterrupt_(std::move(onInterrupt)) {
    firstSignal = 0;
    signalCount = 0;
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
    // The handler stays: it gives a second signal its default effect
    // itself, or holds it.
    action.sa_flags = SA_RESTART;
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
    endMessage.set(message);
    endAtOnce = true;
}

Interrupt::EndAtOnce::~EndAtOnce() {
    endAtOnce = false;
}

Interrupt::HoldSecond::HoldSecond(const QString& held, const QString& ended) {
    heldMessage.set(held);
    holdEndMessage.set(ended);
    holdSecond = true;
}

Interrupt::HoldSecond::~HoldSecond() {
    holdSecond = false;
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
