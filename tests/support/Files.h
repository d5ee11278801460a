// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small files for tests: their whole content, read or written in one go.
#include <QByteArray>
#include <QFile>
#include <QString>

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

} // namespace orvik::test
