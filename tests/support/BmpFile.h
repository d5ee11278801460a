#pragma once

#include "image/Bitmap.h"

#include <QByteArray>
#include <QtEndian>

namespace orvik::test {

inline QByteArray Le32(quint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

inline QByteArray Le16(quint16 v) {
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A 54-byte bitmap file header and information header with the given fields
// and nothing else filled in.
inline QByteArray BmpHeader(const QByteArray& signature, quint32 pixelOffset, qint32 width,
                            qint32 height, quint16 bitsPerPixel) {
    QByteArray h = signature.left(2);
    h += Le32(0);           // file size, not read
    h += Le32(0);           // reserved
    h += Le32(pixelOffset); // 10
    h += Le32(40);          // information header size
    h += Le32(quint32(width));
    h += Le32(quint32(height));
    h += Le16(1); // planes
    h += Le16(bitsPerPixel);
    h += QByteArray(54 - h.size(), '\0');
    return h;
}

// A whole bitmap file: file header, information header, a grey palette for
// depths up to 8, then the stored rows as given (bottom row first, padded).
inline QByteArray BmpFile(int width, int height, int bitsPerPixel, const QByteArray& rows) {
    const int colours = bitsPerPixel <= 8 ? 1 << bitsPerPixel : 0;
    const quint32 offset = 54 + 4 * colours;
    QByteArray f("BM");
    f += Le32(offset + quint32(rows.size()));
    f += Le32(0);
    f += Le32(offset);
    f += Le32(40);
    f += Le32(quint32(width));
    f += Le32(quint32(height));
    f += Le16(1);
    f += Le16(quint16(bitsPerPixel));
    f += Le32(0); // no compression
    f += Le32(quint32(rows.size()));
    f += Le32(2835) + Le32(2835);
    f += Le32(quint32(colours)) + Le32(0);
    for (int i = 0; i < colours; ++i) {
        const char level = char(i * 255 / (colours - 1));
        f += QByteArray(3, level) + '\0';
    }
    return f + rows;
}

// An 8-bit image as the reader would hold it: `height` stored rows of
// `stride` bytes, bottom row first, each with `rowBytes` bytes of pixels.
inline BitmapInfo StoredBitmap(int rowBytes, int height, int stride, const QByteArray& pixels) {
    BitmapInfo b;
    b.Width = std::int16_t(rowBytes);
    b.BitsPerPixel = 8;
    b.Height = height;
    b.Stride = std::int16_t(stride);
    b.RowBytes = rowBytes;
    b.Pixels = pixels;
    return b;
}

} // namespace orvik::test
