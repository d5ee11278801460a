// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/Bitmap.h"

#include <QByteArray>
#include <QtEndian>

namespace orvik::test {

inline QByteArray le32(quint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

inline QByteArray le16(quint16 v) {
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A 54-byte bitmap file header and information header with the given fields
// and nothing else filled in.
inline QByteArray bmpHeader(const QByteArray& signature, quint32 pixelOffset, qint32 width,
                            qint32 height, quint16 bitsPerPixel) {
    QByteArray h = signature.left(2);
    h += le32(0);           // file size, not read
    h += le32(0);           // reserved
    h += le32(pixelOffset); // 10
    h += le32(40);          // information header size
    h += le32(quint32(width));
    h += le32(quint32(height));
    h += le16(1); // planes
    h += le16(bitsPerPixel);
    h += QByteArray(54 - h.size(), '\0');
    return h;
}

// A whole bitmap file: file header, information header, a grey palette for
// depths up to 8, then the stored rows as given (bottom row first, padded),
// or with a compression other than 0 the stream as given.
inline QByteArray bmpFile(int width, int height, int bitsPerPixel, const QByteArray& rows,
                          quint32 compression = 0) {
    const int colours = bitsPerPixel <= 8 ? 1 << bitsPerPixel : 0;
    const quint32 offset = 54 + 4 * colours;
    QByteArray f("BM");
    f += le32(offset + quint32(rows.size()));
    f += le32(0);
    f += le32(offset);
    f += le32(40);
    f += le32(quint32(width));
    f += le32(quint32(height));
    f += le16(1);
    f += le16(quint16(bitsPerPixel));
    f += le32(compression);
    f += le32(quint32(rows.size()));
    f += le32(2835) + le32(2835);
    f += le32(quint32(colours)) + le32(0);
    for (int i = 0; i < colours; ++i) {
        const char level = char(i * 255 / (colours - 1));
        f += QByteArray(3, level) + '\0';
    }
    return f + rows;
}

// An 8-bit image as the reader would hold it: `height` stored rows of
// `stride` bytes, bottom row first, each with `rowBytes` bytes of pixels.
inline BitmapInfo storedBitmap(int rowBytes, int height, int stride, const QByteArray& pixels) {
    BitmapInfo b;
    b.width = std::int16_t(rowBytes);
    b.bitsPerPixel = 8;
    b.height = height;
    b.stride = std::int16_t(stride);
    b.rowBytes = rowBytes;
    b.pixels = pixels;
    return b;
}

} // namespace orvik::test
