// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/LineSpeed.h"
#include "link/Logging.h"
#include "serial/SerialPort.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace orvik {

// What the link asks of the window layer. With these left as calls, the link
// runs and is tested without windows.
class LinkHost {
public:
    virtual ~LinkHost() = default;
    // Processes the pending window events once. The port's receive
    // notification is handled here while no reply wait reads the port
    // itself.
    virtual void processEvents() = 0;
    // Whether the main window is visible; the reply wait is short while it
    // is hidden (only during the start-up search).
    virtual bool mainWindowVisible() = 0;
    // The text of the device address field, read afresh at every frame.
    virtual QString deviceAddressText() = 0;
};

// The one serial link of the application: the port, its receive latch and
// the reply wait.
class Link : public QObject {
    Q_OBJECT
public:
    // How long one pass of the reply wait lasts when nothing arrives:
    // 100000 passes come to about 4 s, 991 to about 40 ms. Sleeps overshoot
    // on a busy or virtual machine, so the passes keep to a schedule from
    // the start of the wait rather than each sleeping its full slice.
    static constexpr std::chrono::microseconds PassLength{40};
    // How often the reply wait lets the window events in: at a display's
    // frame rate, so that clicks are handled and windows repaint during an
    // operation, rather than once a byte. Between those passes the wait
    // sleeps on the port and reads the reply itself.
    static constexpr std::chrono::microseconds EventInterval{10000};
    static constexpr int VisiblePasses = 100000;
    // How long a leading reset waits for the module's answer when it closes
    // a frame that an earlier operation, or an earlier run, left open: about
    // 0.25 s. At 9600 baud the ETX ETX and the answer take 3 ms on the line.
    static constexpr int ResetAnswerPasses = 6250;
    // The longest the line is waited on to fall quiet (setQuietAfterUnanswered).
    static constexpr std::chrono::milliseconds QuietLimit{2000};

    // The passes a wait of `length` takes while the main window is visible:
    // one per PassLength, at least one, at most what a counter can hold.
    static int passesFor(std::chrono::milliseconds length);
    // The passes of a wait while the main window is visible; VisiblePasses
    // unless set. A hidden main window still shortens it a hundredfold.
    void setWaitPasses(int passes);
    int waitPasses() const { return waitPasses_; }
    // How long the reply wait goes between two passes that process the
    // window events; EventInterval unless set. At zero every pass does, as
    // a port that answers only through event processing needs.
    void setEventInterval(std::chrono::microseconds interval) { eventInterval_ = interval; }

    Link(SerialPort& port, LinkHost& host);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // After an exchange that was abandoned, or whose reply did not come in
    // time, the module may still be answering it: a late reply would be
    // taken for the answer to the next frame. With `quiet` set, the next
    // opening throws away whatever comes until nothing has come for `quiet`
    // (at most QuietLimit) before anything is written. Zero, as it starts:
    // nothing is waited for.
    void setQuietAfterUnanswered(std::chrono::milliseconds quiet) { quiet_ = quiet; }
    std::chrono::milliseconds quietAfterUnanswered() const { return quiet_; }

    // Settings: what the next opening uses. The search, the port choice and
    // the command line set them; an open port is left as it is.
    //
    // The line speed: none until the search sets one.
    LineSpeed lineSpeed() const { return lineSpeed_; }
    void setLineSpeed(LineSpeed speed) { lineSpeed_ = speed; }
    // The n of COMn, 1 to 4 in the windows (the command line takes any
    // number). 0 until the search or a choice sets it; an opening then opens
    // COM1.
    int portNumber() const { return portNumber_; }
    void setPortNumber(int n) { portNumber_ = n; }
    // The device that COMn stands for, empty when none.
    std::function<QString(int)> deviceForPort;
    // The device the next opening uses, empty when none.
    QString devicePath() const { return deviceForPort(portToOpen()); }
    // The name the port goes by in messages; COMn when empty.
    QString portName;
    // Called at every opening before anything else: the serial port belongs
    // to the main window, so touching it loads that window.
    std::function<void()> beforeOpen;
    // The idle part of one wait pass: until the pass's slice of the
    // schedule is over, and beyond it while nothing else is due, it sleeps
    // on the port and latches what comes in. Tests replace it to count
    // passes.
    std::function<void()> idle;

    // Closes the port if open, then opens COMn at the line speed,
    // 8N1, no flow control, with both queues empty and nothing latched: a
    // reply that came in before the operation began is never taken as its
    // answer. On failure nothing is open, false is returned and
    // openProblem() says why.
    bool openLink();
    void closeLinkIfOpen();
    bool isOpen() const;
    // "COM1 (/dev/ttyUSB0): permission denied, join the dialout group"
    QString openProblem() const { return port_.problem; }
    // "COM1 (/dev/ttyUSB0)": the port the next opening uses, with its
    // device when it has one other than its name.
    QString portDescription() const;
    // Whether the last opening was refused for a reason that no other line
    // speed can change (no device, in use, not permitted).
    bool openRefusedAtEverySpeed() const { return port_.refusedAtEverySpeed; }

    // One reply byte, or nothing when none came within the pass count.
    std::optional<std::uint8_t> waitForReply();
    // The receive handler: latches what the port has received.
    void onBytesReceived();

    // Writes one byte, and traces it.
    void writeByte(std::uint8_t byte);
    // The bytes written since the port was last opened: how many, and the
    // last of them (up to WrittenKept), oldest first.
    static constexpr int WrittenKept = 32;
    qint64 writtenSinceOpening() const { return port_.written; }
    QByteArray lastWritten() const;
    void setRts(bool on);

    // Frame bookkeeping, kept by the frame encoder. A frame that is begun and
    // not ended when the port is next opened was broken off: the module still
    // holds it open, and answers the ETX ETX that closes it. That answer is
    // the module's reply to the next leading reset, not to the frame after
    // it, so the leading reset waits for it and drops it.
    void frameBegun() { frame_.begun = true; }
    // ETX ETX was written: the end of the open frame, or else a leading reset.
    void frameEndWritten();
    // Whether the module may still hold a frame that an operation broke off.
    bool frameLeftOpen() const { return frame_.leftOpen; }

    LinkHost& host() { return host_; }

    // Only one device operation may use the link at a time.
    bool busy() const { return operation_.running; }

    // Ends the running operation at once, when its window is closed while it
    // waits: the port is closed, the wait returns no reply, and nothing more
    // is written or opened until the operation has ended. Does nothing when no
    // operation runs.
    void abandonOperation();
    bool abandoned() const { return operation_.abandoned; }

signals:
    // The device operation that held the link has ended, and the link is
    // free. It is raised while that operation's caller still unwinds: a
    // receiver that starts an operation of its own takes it queued.
    void freed();

private:
    friend class LinkOperation;
    void vanished();
    // Waits up to `passes` passes for a byte and takes it. A hidden main
    // window takes 100 more off the count at every pass when
    // `shortWhenHidden`.
    std::optional<std::uint8_t> takeReply(int passes, bool shortWhenHidden);
    // The idle part of a pass with the real port.
    void sleepOnPort();
    // Throws away what comes in until the line has been quiet for quiet_.
    void waitForQuiet();
    // Latches what the port holds; true when there was something.
    bool latchReceived();

    // The n of the COMn that an opening uses.
    int portToOpen() const { return portNumber_ > 0 ? portNumber_ : 1; }
    // The name the port goes by in messages.
    QString shownPortName() const;

    SerialPort& serial_;
    LinkHost& host_;
    int waitPasses_ = VisiblePasses;
    std::chrono::microseconds eventInterval_ = EventInterval;
    LineSpeed lineSpeed_;
    int portNumber_ = 0;
    std::chrono::milliseconds quiet_{0};
    // An exchange was abandoned or timed out since the line was last quiet.
    bool unanswered_ = false;

    // The open port: why the last opening failed, and whether the device
    // went away while open. Both start afresh at every opening.
    struct OpenPort {
        QString problem;
        bool refusedAtEverySpeed = false;
        bool vanished = false;
        qint64 written = 0;
        std::array<std::uint8_t, WrittenKept> lastWritten{}; // a ring: byte n at n % WrittenKept
    } port_;

    // The reply latch: the bytes of the last receive, until the wait takes
    // them or the next opening drops them.
    struct ReplyLatch {
        bool full = false;
        // Read by the wait itself, which read everything waiting: no
        // events have been processed since, so there is nothing to discard.
        bool readByWait = false;
        QByteArray bytes;
    } latch_;

    // The reply wait's schedule: when its current pass is due, when the
    // pass that runs out its count is due, and when the window events are
    // next let in. The last spans waits: a download of many short waits
    // processes events at the same rate as one long wait.
    std::chrono::steady_clock::time_point passDue_;
    std::chrono::steady_clock::time_point lastPassDue_;
    std::chrono::steady_clock::time_point eventsDue_;

    // The frame at the module, as far as the link knows it.
    struct FrameState {
        bool begun = false; // STX written, ETX ETX not yet
        // Broken off before the port was last opened, and not closed yet. A
        // new run cannot know where the one before it left the module (ended
        // inside a frame by Ctrl-C, a crash or a pulled cable), so every run
        // starts as if it had: the first frame of the run is preceded by an
        // ETX ETX (its own leading reset where it has one), and the module's
        // answer to that is awaited for up to ResetAnswerPasses and dropped.
        // A module that was idle does not answer; the wait is all it costs.
        bool leftOpen = true;
    } frame_;

    // The device operation holding the link.
    struct OperationState {
        bool running = false;
        bool abandoned = false;
    } operation_;
};

// Marks the link busy for one device operation. A second operation started
// while one runs (a click handled inside a reply wait) is refused: acquired()
// is false and the operation must return at once, writing nothing.
class LinkOperation {
public:
    explicit LinkOperation(Link& link);
    ~LinkOperation();
    LinkOperation(const LinkOperation&) = delete;
    LinkOperation& operator=(const LinkOperation&) = delete;
    bool acquired() const { return acquired_; }

private:
    Link& link_;
    bool acquired_;
};

} // namespace orvik
