// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/SaveFile.h"

#include "files/FileNames.h"

#include <QRandomGenerator>

#include <cerrno>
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

QByteArray folderOf(const QByteArray& name) {
    const qsizetype slash = name.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : name.left(slash);
}

// Links a save follows before it gives up, as many as the system follows.
constexpr int MaxLinksFollowed = 40;

// The file a save to `path` replaces: the path itself, or the end of the
// chain of symbolic links it starts, so that a link stays a link and its
// target gets the content. Only a plain file is replaced, or a missing one
// made: renaming the new file over a pipe or a device would put a plain file
// in its place. Its name's bytes; empty, with the reason in `problem`,
// otherwise.
QByteArray saveTarget(const QString& path, QString& problem) {
    QByteArray current = fileNameToBytes(path);
    for (int links = 0; links <= MaxLinksFollowed; ++links) {
        struct stat st {};
        const bool missing = ::lstat(current.constData(), &st) != 0;
        if (missing && errno != ENOENT) {
            problem = systemReason(errno);
            return {};
        }
        if (!missing && S_ISDIR(st.st_mode)) {
            problem = QStringLiteral("it is a directory");
            return {};
        }
        if (!missing && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            problem = QStringLiteral("it is not a plain file");
            return {};
        }
        if (missing || S_ISREG(st.st_mode))
            return current;
        const QByteArray folder = folderOf(current);
        if (isPlantedLink(st, folder)) {
            problem = QStringLiteral("it is a symbolic link that another user made in a folder "
                                     "shared by all, which the system does not follow");
            return {};
        }
        QByteArray target(qsizetype(st.st_size) + 1, '\0');
        const ssize_t length = ::readlink(current.constData(), target.data(), target.size());
        if (length < 0 || length >= target.size()) {
            problem = systemReason(length < 0 ? errno : EAGAIN);
            return {};
        }
        target.truncate(length);
        current = target.startsWith('/') ? target : folder + '/' + target;
    }
    problem = systemReason(ELOOP);
    return {};
}

// Creates a new, empty file beside `target`, its name in `temporary`: with
// the access rights of the plain file at `target`, or for a new file those
// the umask allows.
int createBeside(const QByteArray& target, QByteArray& temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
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
    QString problem;
    const QByteArray target = saveTarget(path, problem);
    if (target.isEmpty())
        return problem;
    // The name is written by its bytes, whatever text they are, so the file
    // is made here rather than through Qt's encoding of the name.
    QByteArray temporary;
    const int fd = createBeside(target, temporary);
    if (fd < 0)
        return systemReason(errno);
    problem = writeAll(fd, content);
    if (problem.isEmpty() && ::fsync(fd) != 0)
        problem = systemReason(errno);
    if (::close(fd) != 0 && problem.isEmpty())
        problem = systemReason(errno);
    if (problem.isEmpty() && ::rename(temporary.constData(), target.constData()) != 0)
        problem = systemReason(errno);
    if (!problem.isEmpty())
        ::unlink(temporary.constData());
    return problem;
}

} // namespace orvik
