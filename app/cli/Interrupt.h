#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace orvik::cli {

// Turns Ctrl-C (SIGINT) into a call on the event loop: the signal handler
// only writes a byte into a pipe, and the pipe's notifier calls `onInterrupt`
// the next time events are processed, which a reply wait does at every pass.
// A second Ctrl-C ends the program at once, as without this.
class Interrupt final : public QObject {
    Q_OBJECT
public:
    explicit Interrupt(std::function<void()> onInterrupt);
    ~Interrupt() override;
    bool interrupted() const { return interrupted_; }

private:
    void onReadable();

    std::function<void()> onInterrupt_;
    QSocketNotifier* notifier_ = nullptr;
    bool interrupted_ = false;
};

} // namespace orvik::cli
