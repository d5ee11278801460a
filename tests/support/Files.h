// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small files for tests: their whole content, read or written in one go.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>

namespace orvik::test {

// The file's bytes, or a text that no test expects when it cannot be read.
inline QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no readable file)");
}

// Creates or replaces the file with `bytes`.
inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Files by their names' bytes, which may be no text (Qt's own classes
// would read and write another name).

// The names in a folder but "." and "..", in byte order.
inline QList<QByteArray> entryNames(const QByteArray& folder) {
    QList<QByteArray> names;
    if (DIR* d = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(d))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names << QByteArray(entry->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Creates the file, which must not exist, with `content`.
inline bool writeNamed(const QByteArray& path, const QByteArray& content) {
    std::FILE* file = std::fopen(path.constData(), "wbx");
    const bool written = file && std::fwrite(content.constData(), 1, size_t(content.size()),
                                             file) == size_t(content.size());
    return file && std::fclose(file) == 0 && written;
}

// The file's bytes; none when it cannot be read.
inline QByteArray readNamed(const QByteArray& path) {
    QByteArray content;
    if (std::FILE* file = std::fopen(path.constData(), "rb")) {
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file))
            content.append(buffer, qsizetype(n));
        std::fclose(file);
    }
    return content;
}

// Removes what a folder holds, files and empty folders: a temporary folder
// cannot remove the entries whose names are no text.
inline void removeEntries(const QByteArray& folder) {
    for (const QByteArray& name : entryNames(folder))
        std::remove((folder + '/' + name).constData());
}

} // namespace orvik::test
