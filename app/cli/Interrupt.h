// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace orvik::cli {

// Turns Ctrl-C (SIGINT), SIGTERM and SIGHUP (the terminal closed) into a
// call on the event loop: the signal handler only writes the signal's number
// into a pipe, and the pipe's notifier calls `onInterrupt` the next time
// events are processed, which a reply wait does at every pass. The run then
// ends as after Ctrl-C, its port and the port's lock file released. A second
// signal of the same kind ends the program at once, as without this.
class Interrupt final : public QObject {
    Q_OBJECT
public:
    explicit Interrupt(std::function<void()> onInterrupt);
    ~Interrupt() override;
    bool interrupted() const { return signal_ != 0; }
    // The signal that interrupted the run; 0 while none has.
    int signalNumber() const { return signal_; }

private:
    void onReadable();

    std::function<void()> onInterrupt_;
    QSocketNotifier* notifier_ = nullptr;
    int signal_ = 0;
};

} // namespace orvik::cli
