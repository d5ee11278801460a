// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

namespace orvik {

// File names are bytes; the system's encoding of them is UTF-8, but nothing
// stops a name from holding bytes that are no UTF-8 (a file copied from an
// old disk, an archive in another encoding). Such a name is carried as text
// without loss: what is valid UTF-8 decodes as usual, and each byte that is
// not part of valid UTF-8 becomes the lone low surrogate U+DC00 + byte
// (U+DC80 to U+DCFF), which no decoded text holds. The file is then opened,
// looked at and listed by these bytes, never by Qt's own encoding of the
// text, which would write U+FFFD in their place.

// The text for a file name's bytes.
QString fileNameFromBytes(const QByteArray& bytes);
// The bytes of a file name: each escaped byte as itself, the rest in UTF-8,
// as QFile::encodeName encodes it.
QByteArray fileNameToBytes(const QString& name);
// A file name as labels, lists and messages show it: each escaped byte
// written out as \xNN (out\xe9.hex); any other name as it is.
QString shownFileName(const QString& name);

// What the system says of the file a path leads to, links followed.
struct FileKind {
    bool exists = false;
    bool isFile = false;      // a plain file
    bool isDirectory = false; // a folder
    qint64 size = 0;
};
FileKind fileKind(const QString& path);

// Whether both paths lead to one file, links followed: the same device and
// the same inode, whatever the names. False when either leads nowhere.
bool isSameFile(const QString& first, const QString& second);

// Opens the plain file at `path` into `file` by the path's bytes, `file`
// named `path`. Nothing else is opened, and the opening never waits: a pipe
// or a device could block it, or never end. Empty when opened; otherwise
// the reason ("it is not a plain file", or the system's).
QString openFile(QFile& file, const QString& path, QIODevice::OpenMode mode);

// The names in a folder but "." and "..", unsorted; none when it cannot be
// read.
QStringList folderEntries(const QString& folder);

// The process's current folder, empty when the system cannot tell it.
QString currentFolder();

// The path with its links resolved and its "." and ".." taken away; empty
// when it leads to nothing.
QString canonicalFilePath(const QString& path);

} // namespace orvik
