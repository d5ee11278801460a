// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/SaveFile.h"

#include "files/Checked.h"
#include "files/FileNames.h"

#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvik {

namespace {

QString systemReason(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// A link that the system itself would not follow for this user: it lies in
// a folder that everyone may write and whose sticky bit keeps each user's
// entries their own (/tmp), and neither this user nor the folder's owner
// made it. Anyone can plant such a link to make a save land elsewhere.
bool isPlantedLink(const struct stat& link, const QByteArray& folderName) {
    struct stat folder {};
    if (::stat(folderName.constData(), &folder) != 0)
        return false;
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return shared && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid;
}

// Links a save follows before it gives up, as many as the system follows.
constexpr int MaxLinksFollowed = 40;

Checked<QByteArray> refused(const QString& problem) {
    return {std::nullopt, problem};
}

// The file a save to `path` replaces. The path is walked as the system walks
// it, a part at a time, so that every symbolic link on the way is looked at
// before it is followed, a link to a folder as much as the link at the end:
// a planted one is refused wherever it stands. The end is the path itself
// or, when links lead there, their target, so that a link stays a link and
// its target gets the content. Only a plain file this user may write is
// replaced, or a missing one made: renaming the new file over a pipe or a
// device would put a plain file in its place, and renaming it over a
// read-only file would take away what its mode protects.
Checked<QByteArray> saveTarget(const QString& path) {
    const QByteArray name = fileNameToBytes(path);
    if (name.isEmpty())
        return refused(QStringLiteral("the file name is empty"));
    if (name.endsWith('/'))
        return refused(QStringLiteral("it is a directory"));
    // What is walked, with no link left in it; the parts still to walk.
    QByteArray walked = name.startsWith('/') ? QByteArrayLiteral("/") : QByteArray();
    QList<QByteArray> parts = name.split('/');
    parts.removeAll(QByteArray());
    int links = 0;
    while (!parts.isEmpty()) {
        const QByteArray part = parts.takeFirst();
        const QByteArray next = walked.isEmpty()       ? part
                                : walked.endsWith('/') ? walked + part
                                                       : walked + '/' + part;
        const bool last = parts.isEmpty();
        struct stat st {};
        if (::lstat(next.constData(), &st) != 0) {
            if (errno == ENOENT && last)
                return {next, {}};
            return refused(systemReason(errno));
        }
        if (S_ISLNK(st.st_mode)) {
            if (isPlantedLink(st, walked.isEmpty() ? QByteArrayLiteral(".") : walked))
                return refused(
                    QStringLiteral("it %1 a symbolic link that another user made in a "
                                   "folder shared by all, which the system does not "
                                   "follow")
                        .arg(last ? QStringLiteral("is") : QStringLiteral("leads through")));
            if (++links > MaxLinksFollowed)
                return refused(systemReason(ELOOP));
            QByteArray target(qsizetype(st.st_size) + 1, '\0');
            const ssize_t length = ::readlink(next.constData(), target.data(), target.size());
            if (length <= 0 || length >= target.size())
                return refused(systemReason(length < 0 ? errno : EAGAIN));
            target.truncate(length);
            if (target.startsWith('/'))
                walked = QByteArrayLiteral("/");
            QList<QByteArray> leads = target.split('/');
            leads.removeAll(QByteArray());
            parts = leads + parts;
            continue;
        }
        if (!last) {
            walked = next;
            continue;
        }
        if (S_ISDIR(st.st_mode))
            return refused(QStringLiteral("it is a directory"));
        if (!S_ISREG(st.st_mode))
            return refused(QStringLiteral("it is not a plain file"));
        if (::faccessat(AT_FDCWD, next.constData(), W_OK, AT_EACCESS) != 0)
            return refused(systemReason(errno));
        return {next, {}};
    }
    // The walk ended in a folder ("/", or a link to a folder).
    return refused(QStringLiteral("it is a directory"));
}

// Creates a new, empty file beside `target`, its name in `temporary`: with
// the access rights of the plain file at `target`, or for a new file those
// the umask allows. The temporary name is the target's own with a random
// ending, cut where it would pass the folder's limit on a name's length.
int createBeside(const QByteArray& target, QByteArray& temporary) {
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArrayLiteral(".") : target.left(slash + 1);
    const long limit = ::pathconf(folder.constData(), _PC_NAME_MAX);
    // A dot and at most seven digits of base 36.
    const qsizetype room = (limit > 0 ? limit : NAME_MAX) - 8;
    const QByteArray stem = target.left(slash + 1) + target.mid(slash + 1).left(room);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = stem + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        struct stat old {};
        if (fd >= 0 && ::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode))
            (void)::fchmod(fd, old.st_mode & 07777);
        return fd;
    }
    return -1;
}

// Writes all of `content`; empty when written, otherwise the reason.
QString writeAll(int fd, const QByteArray& content) {
    qsizetype written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write cut short (a full disk, a file size limit) is said as
            // such; one that wrote nothing has the system's reason.
            if (written > 0)
                return QStringLiteral("only %1 of its %2 bytes could be written")
                    .arg(written)
                    .arg(content.size());
            return systemReason(n < 0 ? errno : ENOSPC);
        }
        written += n;
    }
    return {};
}

} // namespace

QString saveFileAtomically(const QString& path, const QByteArray& content) {
    const Checked<QByteArray> target = saveTarget(path);
    if (!target)
        return target.problem;
    // The name is written by its bytes, whatever text they are, so the file
    // is made here rather than through Qt's encoding of the name.
    QByteArray temporary;
    const int fd = createBeside(*target, temporary);
    if (fd < 0)
        return systemReason(errno);
    QString problem = writeAll(fd, content);
    if (problem.isEmpty() && ::fsync(fd) != 0)
        problem = systemReason(errno);
    if (::close(fd) != 0 && problem.isEmpty())
        problem = systemReason(errno);
    if (problem.isEmpty() && ::rename(temporary.constData(), target->constData()) != 0)
        problem = systemReason(errno);
    if (!problem.isEmpty())
        ::unlink(temporary.constData());
    return problem;
}

} // namespace orvik
