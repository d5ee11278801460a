// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the picture to convert, in any format Qt's image readers know.
#include "image/Conversion.h"

#include "files/FileNames.h"

#include <QImageReader>

namespace orvik {

namespace {

QString problemFor(const QString& path, const QString& reason) {
    return QStringLiteral("Cannot read %1: %2").arg(shownFileName(path), reason);
}

} // namespace

Checked<QImage> readPicture(const QString& path) {
    const FileKind kind = fileKind(path);
    if (!kind.exists)
        return {std::nullopt, problemFor(path, QStringLiteral("no such file"))};
    if (kind.isDirectory)
        return {std::nullopt, problemFor(path, QStringLiteral("it is a directory"))};
    // A pipe or a device could block the reader or never end.
    if (!kind.isFile)
        return {std::nullopt, problemFor(path, QStringLiteral("it is not a plain file"))};
    if (kind.size == 0)
        return {std::nullopt, problemFor(path, QStringLiteral("the file is empty"))};
    QFile file;
    if (const QString problem = openFile(file, path, QIODevice::ReadOnly); !problem.isEmpty())
        return {std::nullopt, problemFor(path, problem)};
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) {
        QString reason = reader.errorString();
        if (reader.error() == QImageReader::UnsupportedFormatError)
            reason = QStringLiteral("not a picture in a format the utility reads");
        return {std::nullopt, problemFor(path, reason)};
    }
    return {image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                          : QImage::Format_RGB32),
            {}};
}

QStringList pictureNameFilters() {
    QStringList filters;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        filters << QStringLiteral("*.") + QString::fromLatin1(format);
    return filters;
}

} // namespace orvik
