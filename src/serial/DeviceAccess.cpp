// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/DeviceAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvik {

namespace {

// Explains why a serial device would not open, from its file status, the user and group databases,
// and /proc. When an open is refused, the port code checks access to the path. If that fails,
// deviceAccess gathers the facts and permissionDeniedReason words them; otherwise deviceHolders
// names the processes that have the device open. Nothing is kept between calls, so each answer
// describes the system at that moment.
QString userName(uid_t uid) {
    if (const passwd* entry = ::getpwuid(uid))
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::number(uid);
}

QString groupName(gid_t gid) {
    if (const group* entry = ::getgrgid(gid))
        return QString::fromLocal8Bit(entry->gr_name);
    return QString::number(gid);
}

// The effective group is compared separately because getgroups need not include it in its list. A
// failed second call gives -1, so the loop does not run and the answer is false.
bool processHasGroup(gid_t gid) {
    if (::getegid() == gid)
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(std::size_t(count), 0);
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[std::size_t(i)] == gid)
            return true;
    return false;
}

// Whether the system's lists name the user in the group, whatever groups
// this process was started with.
bool userListedIn(gid_t gid) {
    const passwd* user = ::getpwuid(::geteuid());
    if (!user)
        return false;
    if (user->pw_gid == gid)
        return true;
    int count = 64;
    std::vector<gid_t> groups(std::size_t(count), 0);
    // When 64 entries are too few, the call fails and sets count to the number needed, so one
    // retry with a vector of that size can succeed. On success count is the number of groups
    // filled in, which bounds the loop below.
    if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
        groups.assign(std::size_t(count), 0);
        if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    for (int i = 0; i < count; ++i)
        if (groups[std::size_t(i)] == gid)
            return true;
    return false;
}

} // namespace

DeviceAccess deviceAccess(const QByteArray& path) {
    DeviceAccess access;
    struct stat status {};
    // On failure the defaults go back: empty names, mode 0 and both flags false.
    if (::stat(path.constData(), &status) != 0)
        return access;
    access.owner = userName(status.st_uid);
    access.group = groupName(status.st_gid);
    // Drops the file type bits, so a character device with st_mode 020660 leaves 0660.
    access.mode = status.st_mode & 07777;
    access.userListed = userListedIn(status.st_gid);
    access.processInIt = processHasGroup(status.st_gid);
    return access;
}

QString permissionDeniedReason(const DeviceAccess& access) {
    // Both group bits must be set: 0660 & 0060 is 0060 and passes, while 0640 leaves 0040 and
    // falls through to the last message.
    const bool groupReadsAndWrites = (access.mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (groupReadsAndWrites && !access.processInIt) {
        if (access.userListed)
            return QStringLiteral("permission denied; you are in the %1 group, log in again "
                                  "for it to take effect")
                .arg(access.group);
        return QStringLiteral("permission denied, join the %1 group").arg(access.group);
    }
    return QStringLiteral("permission denied: the device (owner %1, group %2, mode %3) is not "
                          "open to you; its permissions must change, e.g. by a udev rule")
        .arg(access.owner, access.group, QString::number(access.mode, 8).rightJustified(4, u'0'));
}

namespace {

// A process's name: its program as it was started, else the kernel's name.
QString processName(const QString& process) {
    QFile commandLine(process + QStringLiteral("/cmdline"));
    if (commandLine.open(QIODevice::ReadOnly)) {
        // Arguments are separated by NUL bytes, so "/usr/bin/orvik", NUL, "-v" yields "orvik".
        // Kernel threads have an empty command line and fall through to comm.
        const QByteArray program = commandLine.readAll().split('\0').value(0);
        if (!program.isEmpty())
            return QFileInfo(QString::fromLocal8Bit(program)).fileName();
    }
    QFile name(process + QStringLiteral("/comm"));
    if (name.open(QIODevice::ReadOnly))
        return QString::fromLocal8Bit(name.readAll().trimmed());
    return QStringLiteral("a program");
}

} // namespace

QStringList deviceHolders(const QByteArray& path) {
    struct stat device {};
    if (::stat(path.constData(), &device) != 0)
        return {};
    // Device and inode number together identify a file, so a link and its target compare equal.
    const auto isDevice = [&](const struct stat& file) {
        return file.st_dev == device.st_dev && file.st_ino == device.st_ino;
    };
    const QString self = QString::number(::getpid());
    QStringList holders;
    const QDir processes(QStringLiteral("/proc"));
    for (const QString& pid : processes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Only numeric entries are processes; this also skips names such as "self" and "sys".
        if (pid == self || pid.front() < QLatin1Char('0') || pid.front() > QLatin1Char('9'))
            continue;
        const QString process = processes.filePath(pid);
        const QDir files(process + QStringLiteral("/fd"));
        // Each open file, looked at through its link: what it names, whatever
        // name it was opened by.
        for (const QString& fd : files.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            struct stat file {};
            if (::stat(QFile::encodeName(files.filePath(fd)).constData(), &file) == 0 &&
                isDevice(file)) {
                holders << QStringLiteral("%1, process %2").arg(processName(process), pid);
                // One match is enough, so a process holding several descriptors is listed once.
                break;
            }
        }
    }
    return holders;
}

} // namespace orvik
