// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

#ifdef ORVIK_SIM_PATH
static const char* const kSimPath = ORVIK_SIM_PATH;
#else
// A bare name makes QProcess look the program up in PATH.
static const char* const kSimPath = "orvik-sim";
#endif

// Both lists grow together, in trace order, so bauds[i] belongs to bytes[i].
SimReceived simReceived(const QList<QJsonObject>& trace) {
    SimReceived r;
    for (const QJsonObject& e : trace) {
        const QString t = e.value(QLatin1String("t")).toString();
        if (t == QLatin1String("rx") || t == QLatin1String("noise")) {
            r.bytes.append(char(e.value(QLatin1String("b")).toInt()));
            r.bauds << e.value(QLatin1String("baud")).toInt();
        }
    }
    return r;
}

// Searches from the end, so the latest open or close decides; a trace with neither counts as
// closed.
bool simPortOpen(const QList<QJsonObject>& trace) {
    for (qsizetype i = trace.size() - 1; i >= 0; --i) {
        const QString t = trace[i].value(QLatin1String("t")).toString();
        if (t == QLatin1String("open"))
            return true;
        if (t == QLatin1String("close"))
            return false;
    }
    return false;
}

SimProcess::SimProcess() {
    // Relative paths in the arguments thus land in the temporary directory and go away with it.
    process_.setWorkingDirectory(dir_.path());
}

SimProcess::~SimProcess() {
    stop();
}

// The time limit applies twice, once to starting and once to the ready line. After a timeout the
// process may still be running; stop() or the destructor ends it.
bool SimProcess::start(const QStringList& args, int timeoutMs) {
    if (isRunning())
        return false;
    const qsizetype link = args.indexOf(QStringLiteral("--link"));
    linkPath_ = link >= 0 && link + 1 < args.size() ? args[link + 1] : QString();
    process_.start(QString::fromUtf8(kSimPath),
                   QStringList{QStringLiteral("--trace"), tracePath()} + args);
    if (!process_.waitForStarted(timeoutMs))
        return false;
    QDeadlineTimer deadline(timeoutMs);
    while (!process_.canReadLine()) {
        if (process_.state() != QProcess::Running || deadline.hasExpired())
            return false;
        // Waits at least 1 ms; the loop's own test then notices an expired deadline or an ended
        // process.
        process_.waitForReadyRead(static_cast<int>(qMax<qint64>(deadline.remainingTime(), 1)));
    }
    const QByteArray line = process_.readLine().trimmed();
    if (!line.startsWith("ready "))
        return false;
    // Skips the six characters of "ready ", so "ready /dev/pts/3" gives "/dev/pts/3".
    slavePath_ = QString::fromUtf8(line.mid(6));
    return true;
}

// -1 also stands for an emulator that had to be killed because it outlasted the time limit.
int SimProcess::stop(int timeoutMs) {
    if (process_.state() == QProcess::NotRunning)
        return -1;
    process_.terminate();
    if (!process_.waitForFinished(timeoutMs)) {
        process_.kill();
        process_.waitForFinished(timeoutMs);
        return -1;
    }
    // Reading drains the process's buffer, so the text is kept in errors_, which errors() adds to
    // and returns.
    errors_ += process_.readAllStandardError();
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

bool SimProcess::isRunning() const {
    return process_.state() == QProcess::Running;
}

QString SimProcess::portPath() const {
    return linkPath_.isEmpty() ? slavePath_ : linkPath_;
}

// Reads the whole file anew at each call; a file that cannot be opened gives an empty list.
QList<QJsonObject> SimProcess::trace() const {
    QList<QJsonObject> lines;
    QFile file(tracePath());
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (!line.endsWith('\n'))
            break; // a line still being written
        lines.append(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

bool SimProcess::waitForTrace(const std::function<bool(const QList<QJsonObject>&)>& done,
                              int timeoutMs) const {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Tested before the deadline, so `done` is asked at least once even with a timeout of 0.
        if (done(trace()))
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
}

bool SimProcess::waitForSettled(qint64 bytes, bool portOpen, int timeoutMs) const {
    return waitForTrace(
        [&](const QList<QJsonObject>& t) {
            // Both conditions are judged on the same reading of the trace.
            return simReceived(t).bytes.size() >= bytes && simPortOpen(t) == portOpen;
        },
        timeoutMs);
}

QString SimProcess::errors() {
    errors_ += process_.readAllStandardError();
    return QString::fromLocal8Bit(errors_);
}
