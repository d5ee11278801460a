// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// Every byte the emulator received, at its own speed or as line noise, with
// the speed the utility had set for each.
struct SimReceived {
    QByteArray bytes;
    QList<int> bauds;
};
SimReceived simReceived(const QList<QJsonObject>& trace);
// Whether the utility held the port open at the end of the trace: the last
// open or close event was an open.
bool simPortOpen(const QList<QJsonObject>& trace);

// The module emulator, run as a separate process for end-to-end tests. It
// runs in a temporary directory of its own and always writes a trace there.
//
//   SimProcess sim;
//   QVERIFY(sim.start({"--baud", "9600"}));
//   ... open sim.portPath() and talk to it ...
//   QVERIFY(sim.waitForTrace([](auto& t) { return !t.isEmpty(); }));
class SimProcess {
public:
    SimProcess();
    ~SimProcess(); // stops the emulator
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Runs in the emulator's process after the fork, before the program
    // starts: to limit it, or to run it as another user. Only calls that are
    // safe after a fork.
    void setChildSetup(const std::function<void()>& setup) {
        process_.setChildProcessModifier(setup);
    }

    // Starts orvik-sim with `--trace <dir>/trace.jsonl` and `args`, and waits
    // for its ready line. False when it did not get ready in time.
    bool start(const QStringList& args = {}, int timeoutMs = 10000);
    // Sends SIGTERM and waits; the exit code, or -1 when it did not end
    // normally (or was not running).
    int stop(int timeoutMs = 10000);
    bool isRunning() const;
    qint64 processId() const { return process_.processId(); }

    // The port to open: the --link path when one was given, else the
    // pseudo-terminal itself.
    QString portPath() const;
    QString slavePath() const { return slavePath_; }
    // A path in the emulator's temporary directory, for --eeprom, --dump etc.
    QString filePath(const QString& name) const { return dir_.filePath(name); }
    QString tracePath() const { return filePath(QStringLiteral("trace.jsonl")); }

    // The trace so far, one object a line.
    QList<QJsonObject> trace() const;
    // Polls the trace until `done` holds; false after the timeout.
    bool waitForTrace(const std::function<bool(const QList<QJsonObject>&)>& done,
                      int timeoutMs = 5000) const;
    // Waits until the emulator has received at least `bytes` bytes in all
    // (simReceived) and sees the port open or closed as `portOpen` says.
    // Given what the utility wrote (CountingPort) and how it left its port,
    // that is when nothing it did is still on its way. False after the
    // timeout.
    bool waitForSettled(qint64 bytes, bool portOpen, int timeoutMs = 5000) const;
    // What the emulator wrote to standard error.
    QString errors();

private:
    QTemporaryDir dir_;
    QProcess process_;
    QString slavePath_;
    QString linkPath_;
    QByteArray errors_;
};
