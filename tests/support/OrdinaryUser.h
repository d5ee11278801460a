// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// An ordinary user for tests that run as root: what root may do (write a
// read-only file, open any device) an ordinary user may not, and the rules
// for them are tested as that user, in a child process.
#include <QString>
#include <functional>
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvik::test {

// The user the tests play an ordinary user with when they run as root.
inline constexpr uid_t OrdinaryUser = 65534;

// After a fork: from root to the ordinary user; otherwise nothing.
inline bool becomeOrdinaryUser() {
    if (::geteuid() != 0)
        return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(OrdinaryUser) == 0 &&
           ::setuid(OrdinaryUser) == 0;
}

// Runs `body` in a child process as an ordinary user; its exit status, or
// -1 when it did not end normally.
inline int inOrdinaryChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(becomeOrdinaryUser() ? body() : 99);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Why the tests cannot have an ordinary user run `program`, or nothing when
// they can: as root they play the ordinary user, who may not be able to
// enter the folder the checkout (and the program) lies in.
inline QString ordinaryUserCannotRun(const char* program) {
    if (::geteuid() != 0)
        return {};
    if (inOrdinaryChild([] { return 0; }) != 0)
        return QStringLiteral("cannot become an ordinary user");
    if (inOrdinaryChild([&] { return ::access(program, X_OK) == 0 ? 0 : 1; }) != 0)
        return QStringLiteral("the ordinary user (uid %1) cannot reach %2: the checkout lies in "
                              "a folder that user may not enter")
            .arg(OrdinaryUser)
            .arg(QString::fromLocal8Bit(program));
    return {};
}

} // namespace orvik::test
