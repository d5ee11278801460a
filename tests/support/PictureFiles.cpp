// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/PictureFiles.h"

#include <QBuffer>
#include <QImageWriter>

namespace orvik::test {

namespace {

// A GIF: the colours to 3-3-2 levels, one table of 256 colours, and each
// pixel an LZW code of 9 bits of its own, the code table cleared before it
// would grow to 10 bits. Large, but any reader reads it.
QByteArray gifFile(const QImage& image) {
    constexpr int Clear = 256, End = 257, CodesBetweenClears = 250;
    QByteArray gif("GIF89a");
    const auto put16 = [&gif](int value) {
        gif.append(char(value & 0xFF)).append(char(value >> 8));
    };
    put16(image.width());
    put16(image.height());
    gif.append(char(0xF7)).append('\0').append('\0'); // a table of 256 colours
    for (int value = 0; value < 256; ++value)
        gif.append(char((value >> 5) * 255 / 7))
            .append(char((value >> 2 & 7) * 255 / 7))
            .append(char((value & 3) * 85));
    gif.append(',');
    put16(0);
    put16(0);
    put16(image.width());
    put16(image.height());
    gif.append('\0').append(char(8)); // no table of its own; 8-bit codes
    QByteArray codes;
    quint32 bits = 0;
    int count = 0;
    const auto put = [&](int code) {
        bits |= quint32(code) << count;
        for (count += 9; count >= 8; count -= 8, bits >>= 8)
            codes.append(char(bits & 0xFF));
    };
    put(Clear);
    int sinceClear = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            put((qRed(p) >> 5) << 5 | (qGreen(p) >> 5) << 2 | qBlue(p) >> 6);
            if (++sinceClear == CodesBetweenClears) {
                put(Clear);
                sinceClear = 0;
            }
        }
    put(End);
    if (count > 0)
        codes.append(char(bits & 0xFF));
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        gif.append(char(block.size())).append(block);
    }
    return gif.append('\0').append(';');
}

} // namespace

QByteArray pictureFile(const QImage& image, const char* format) {
    if (QByteArrayView(format) == "gif")
        return gifFile(image);
    QByteArray file;
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    return writer.write(image) ? file : QByteArray();
}

} // namespace orvik::test
