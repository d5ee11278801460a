// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/SaveFile.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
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
// in its place. Empty, with the reason in `problem`, otherwise.
QString saveTarget(const QString& path, QString& problem) {
    QByteArray current = QFile::encodeName(path);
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
        if (missing || S_ISREG(st.st_mode)) {
            // A plain file, or none yet. Its name came from the user's or
            // from a link; one that has no text cannot be written by name.
            const QString name = QFile::decodeName(current);
            if (QFile::encodeName(name) == current)
                return name;
            problem = QStringLiteral("it leads to a file whose name is not in the system's "
                                     "encoding of file names");
            return {};
        }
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

} // namespace

QString saveFileAtomically(const QString& path, const QByteArray& content) {
    QString problem;
    const QString target = saveTarget(path, problem);
    if (target.isEmpty())
        return problem;
    // Unbuffered, so that a write cut short (a full disk, a file size limit)
    // shows in the count written and is never committed.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    if (const qint64 written = file.write(content); written != content.size())
        return written < 0 ? file.errorString()
                           : QStringLiteral("only %1 of its %2 bytes could be written")
                                 .arg(written)
                                 .arg(content.size());
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace orvik
