// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What /proc says of a running process, for tests that signal one: whether
// it has installed its handler yet, how much memory it holds.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace orvik::test {

// A field of the process's status in /proc ("SigCgt:"), its value as text;
// empty once the process has ended.
inline QByteArray statusField(qint64 pid, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed();
    return {};
}

// Whether the process has a handler of its own for the signal (SigCgt, a
// bit for each signal caught).
inline bool catches(qint64 pid, int signal) {
    return (statusField(pid, "SigCgt:").toULongLong(nullptr, 16) >> (signal - 1)) & 1;
}

// The process's resident memory in kB; 0 once it has ended.
inline qint64 residentKb(qint64 pid) {
    return statusField(pid, "VmRSS:").split(' ').first().toLongLong();
}

} // namespace orvik::test
