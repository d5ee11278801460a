// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/SaveTargets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace orvik::test {

namespace {

// Owners for a planted link that are neither this user (root) nor the
// shared folder's owner.
constexpr uid_t FolderOwner = 65534;
constexpr uid_t LinkOwner = 1;

// The encoded bytes are a temporary at each call here: constData() on them lasts only to the end
// of the system call's expression, so don't keep the pointer.
QByteArray name(const QString& path) {
    return QFile::encodeName(path);
}

// True only when the whole text was accepted; a short write counts as a failure like a failed
// open.
bool writePlain(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(saveTargetOldContent) == saveTargetOldContent.size();
}

// A file that cannot be opened gives a text of its own instead of empty bytes, so a check that
// expects empty content does not pass on it.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("(unreadable)");
}

// Reads errno at the moment it is called, so it belongs straight after the failing call, before
// other work can overwrite it.
QString systemProblem(const QString& what) {
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

// The kind of file at `path`, without following a link.
mode_t typeAt(const QString& path) {
    // When lstat fails, as for a missing file, the result is 0, which equals none of the S_IF
    // types the callers compare with.
    struct stat st {};
    return ::lstat(name(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

} // namespace

// Crosses the variants with the ten kinds, so two variants give twenty rows. An empty variant, the
// default, leaves the prefix off and the row is named by its kind alone, such as "pipe".
void addSaveTargetRows(const QStringList& variants) {
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("saved");
    // These texts are more than labels: SaveTarget compares them whole and also looks for
    // "planted", "link" and "in a sticky folder" within them. A new or reworded kind needs a
    // matching branch in its constructor.
    const QList<std::pair<const char*, bool>> kinds = {
        {"plain file", true},
        {"missing", true},
        {"pipe", false},
        {"device node", false},
        {"link", true},
        {"link to a pipe", false},
        {"own link in a sticky folder", true},
        {"planted link in a sticky folder", false},
        {"link to a folder", true},
        {"planted link to a folder in a sticky folder", false},
    };
    for (const QString& variant : variants)
        for (const auto& [kind, saved] : kinds) {
            const QString row = variant.isEmpty() ? QString::fromLatin1(kind)
                                                  : variant + QStringLiteral(": ") + kind;
            QTest::newRow(qPrintable(row)) << variant << QString::fromLatin1(kind) << saved;
        }
}

// Reports trouble through skip_ or setup_ instead of throwing. The early returns leave later paths
// empty, so both reasons have to be looked at before path() is used, as ORVIK_SAVE_TARGET does.
SaveTarget::SaveTarget(const QString& folder, const QString& kind, const QString& fileName)
    : folder_(folder), kind_(kind) {
    const bool root = ::geteuid() == 0;
    QString place = folder;
    // Only the path handed to the save moves into "shared"; what a link there points to stays
    // outside it, in the folder itself.
    if (kind.endsWith(QLatin1String("in a sticky folder"))) {
        const bool planted = kind.startsWith(QLatin1String("planted"));
        if (planted && !root) {
            skip_ = QStringLiteral("planting another user's link needs root");
            return;
        }
        place = folder + QStringLiteral("/shared");
        // The mode is set by chmod because mkdir's own mode is subject to the umask: 01777 is
        // writable for everyone plus the sticky bit. Only a planted kind gives the folder away;
        // for an own link, folder and link both belong to this user. The chain stops at its first
        // failure, which is the one reported.
        if (!QDir().mkdir(place) || ::chmod(name(place).constData(), 01777) != 0 ||
            (planted && ::chown(name(place).constData(), FolderOwner, FolderOwner) != 0)) {
            setup_ = systemProblem(place);
            return;
        }
    }
    path_ = place + QLatin1Char('/') + fileName;
    // For the kinds without a link all three paths stay the same; the link branches below set them
    // apart.
    written_ = path_;
    link_ = path_;
    // This has to be tested before the general "link" branch, which would match these kinds too.
    // For a planted link and the file name "a.bin", path_ becomes shared/folder-link/a.bin and
    // written_ becomes target-folder/a.bin, both under the folder.
    if (kind.contains(QLatin1String("link to a folder"))) {
        // The save's path goes through the link to the folder, where the
        // file is missing.
        link_ = place + QStringLiteral("/folder-link");
        path_ = link_ + QLatin1Char('/') + fileName;
        written_ = folder + QStringLiteral("/target-folder/") + fileName;
        // A relative link is resolved from the directory it lies in, so one inside "shared" has to
        // climb a level first.
        const QString target =
            place == folder ? QStringLiteral("target-folder") : QStringLiteral("../target-folder");
        if (!QDir(folder).mkdir(QStringLiteral("target-folder")) ||
            ::symlink(name(target).constData(), name(link_).constData()) != 0 ||
            (kind.startsWith(QLatin1String("planted")) &&
             ::lchown(name(link_).constData(), LinkOwner, LinkOwner) != 0))
            setup_ = systemProblem(link_);
    } else if (kind == QLatin1String("plain file")) {
        if (!writePlain(path_))
            setup_ = systemProblem(path_);
    } else if (kind == QLatin1String("missing")) {
    } else if (kind == QLatin1String("pipe")) {
        if (::mkfifo(name(path_).constData(), 0600) != 0)
            setup_ = systemProblem(path_);
    } else if (kind == QLatin1String("device node")) {
        // A copy of /dev/null's node.
        device_ = makedev(1, 3);
        // Making a device node takes a privilege the test may lack, so a failure here skips the
        // test instead of failing it.
        if (::mknod(name(path_).constData(), S_IFCHR | 0600, device_) != 0)
            skip_ = systemProblem(QStringLiteral("making a device node"));
    } else if (kind.contains(QLatin1String("link"))) {
        const bool toPipe = kind == QLatin1String("link to a pipe");
        written_ = folder + QStringLiteral("/target-") + fileName;
        // Either arm is true on failure: mkfifo returns nonzero, writePlain returns false.
        if (toPipe ? ::mkfifo(name(written_).constData(), 0600) != 0 : !writePlain(written_)) {
            setup_ = systemProblem(written_);
            return;
        }
        // Relative where it can be, as links usually are.
        const QString target = place == folder ? QStringLiteral("target-") + fileName
                                               : QStringLiteral("../target-") + fileName;
        // lchown changes the owner of the link itself; chown would follow it and give away the
        // target.
        if (::symlink(name(target).constData(), name(path_).constData()) != 0)
            setup_ = systemProblem(path_);
        else if (kind.startsWith(QLatin1String("planted")) &&
                 ::lchown(name(path_).constData(), LinkOwner, LinkOwner) != 0)
            setup_ = systemProblem(path_);
    } else {
        // "missing" has an empty branch of its own above so that it does not end here as an
        // unknown kind.
        setup_ = QStringLiteral("no such kind of target: %1").arg(kind);
    }
}

// Returns the first difference found: the kind of the path comes first, then the content, then
// leftovers.
QString SaveTarget::check(bool saved, const QByteArray& content) const {
    const bool link = kind_.contains(QLatin1String("link"));
    if (link && typeAt(link_) != S_IFLNK)
        return QStringLiteral("%1 is no longer a symbolic link").arg(link_);
    if (kind_ == QLatin1String("pipe") || kind_ == QLatin1String("link to a pipe")) {
        if (typeAt(written_) != S_IFIFO)
            return QStringLiteral("%1 is no longer a pipe").arg(written_);
    }
    // The device number is compared as well as the type, so another character device put in its
    // place is noticed.
    if (kind_ == QLatin1String("device node")) {
        struct stat st {};
        if (::lstat(name(path_).constData(), &st) != 0 || !S_ISCHR(st.st_mode) ||
            st.st_rdev != device_)
            return QStringLiteral("%1 is no longer the device node").arg(path_);
    }
    // In the refused case only a regular file is read, since opening a pipe for reading would
    // block until a writer came. A missing file has type 0 and passes, which is the untouched
    // state behind a planted folder link.
    const mode_t type = typeAt(written_);
    if (saved) {
        if (type != S_IFREG || contentOf(written_) != content)
            return QStringLiteral("%1 does not hold what was saved: \"%2\"")
                .arg(written_, QString::fromLatin1(contentOf(written_)));
    } else if (type == S_IFREG && contentOf(written_) != saveTargetOldContent) {
        return QStringLiteral("%1 was changed: \"%2\"")
            .arg(written_, QString::fromLatin1(contentOf(written_)));
    }
    // Nothing of the save is left beside the file it wrote or refused.
    for (const QString& where : {QFileInfo(path_).path(), QFileInfo(written_).path()}) {
        // An entry counts as left over when its name contains the file name, as "a.bin.tmp" does
        // for "a.bin". The file itself and the link's target "target-a.bin" are exempt; "shared"
        // and "target-folder" do not match.
        const QString base = QFileInfo(path_).fileName();
        for (const QString& entry :
             QDir(where).entryList(QDir::AllEntries | QDir::Hidden | QDir::System))
            if (entry.contains(base) && entry != base && entry != QFileInfo(written_).fileName())
                return QStringLiteral("%1 was left in %2").arg(entry, where);
    }
    return {};
}

} // namespace orvik::test
