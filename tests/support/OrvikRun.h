// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The built orvik program run on the command line for end-to-end tests. Every
// run has DISPLAY unset and the X platform asked for, which would end any run
// that opened a window. Needs ORVIK_PATH defined as the program's path.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace orvik::test {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

inline QProcessEnvironment withoutDisplay(const QProcessEnvironment& base) {
    QProcessEnvironment env = base;
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

inline void startOrvik(QProcess& process, const QStringList& args,
                       const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    process.setProcessEnvironment(withoutDisplay(env));
    process.start(QStringLiteral(ORVIK_PATH), args);
}

// A run that has not ended after `timeoutMs` counts as failed (exit code -1).
inline Run finished(QProcess& process, int timeoutMs = 60000) {
    Run r;
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = process.exitCode();
    r.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(process.readAllStandardError());
    return r;
}

inline Run runOrvik(const QStringList& args,
                    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                    int timeoutMs = 60000) {
    QProcess process;
    startOrvik(process, args, env);
    return finished(process, timeoutMs);
}

// Runs the program through the shell with `script` between them, for what
// QProcess cannot give: a closed standard output, argument bytes that are
// no text. "$0" is the program, "$1" the port.
inline Run runThroughShell(const QString& script, const QString& port, const QString& folder = {}) {
    QProcess process;
    process.setProcessEnvironment(withoutDisplay(QProcessEnvironment::systemEnvironment()));
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(QStringLiteral("sh"), {"-c", script, QStringLiteral(ORVIK_PATH), port});
    return finished(process);
}

} // namespace orvik::test
