// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace orvik::cli {

// Turns Ctrl-C (SIGINT), SIGTERM and SIGHUP (the terminal closed) into a
// call on the event loop: the signal handler only writes the signal's number
// into a pipe, and the pipe's notifier calls `onInterrupt` the next time
// events are processed, which a reply wait does at every pass. The run then
// ends as after Ctrl-C, its port and the port's lock file released. A second
// signal ends the program at once, as without this, but while a HoldSecond
// lives.
//
// Work that processes no events (a conversion in memory) would see the
// signal only once it is done. While it runs, an EndAtOnce lets the signal
// handler end the program itself, straight away.
class Interrupt final : public QObject {
    Q_OBJECT
public:
    explicit Interrupt(std::function<void()> onInterrupt);
    ~Interrupt() override;
    bool interrupted() const { return signal_ != 0; }
    // The signal that interrupted the run; 0 while none has.
    int signalNumber() const { return signal_; }
    // The first signal that came, from the moment its handler ran, whether
    // or not events have been processed since; 0 while none has.
    static int caughtSignal();

    // While one lives, a signal ends the program from within its handler:
    // `message` and a line end on standard error, then exit code 128 + the
    // signal's number, with nothing else done. Only for work that has
    // nothing to undo or release: the port closed, nothing being written.
    // A signal caught before it was made is the caller's to look at
    // (caughtSignal).
    class EndAtOnce {
    public:
        explicit EndAtOnce(const QString& message);
        ~EndAtOnce();
        EndAtOnce(const EndAtOnce&) = delete;
        EndAtOnce& operator=(const EndAtOnce&) = delete;
    };

    // While one lives (the module's line speed switched, until it is put
    // back), a second signal is held: `held` and a line end go to standard
    // error, and the run goes on to its end. A third ends the program at
    // once, with `ended` and a line end on standard error and exit code 128
    // + the signal's number.
    class HoldSecond {
    public:
        HoldSecond(const QString& held, const QString& ended);
        ~HoldSecond();
        HoldSecond(const HoldSecond&) = delete;
        HoldSecond& operator=(const HoldSecond&) = delete;
    };

private:
    void onReadable();

    std::function<void()> onInterrupt_;
    QSocketNotifier* notifier_ = nullptr;
    int signal_ = 0;
};

} // namespace orvik::cli
