// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "files/Checked.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QtGlobal>
#include <cstdint>

namespace orvik {

// A bitmap as its file stores it: the header's geometry and the pixel rows
// exactly as stored, bottom row first, each row holding rowBytes bytes of
// pixels followed by stride - rowBytes padding bytes. The byte of picture row
// r (from the top) and byte column c lies at stride * (height - 1 - r) + c.
// height 0 means that no image is loaded.
struct BitmapInfo {
    std::int16_t width = 0;
    std::int32_t height = 0;
    std::int16_t stride = 0;
    std::int32_t rowBytes = 0;
    std::int16_t bitsPerPixel = 0;
    QByteArray pixels;
};

// Largest width and largest width * bitsPerPixel that the reader accepts: a
// row then holds at most 4096 bytes and the row arithmetic fits 16 bits.
inline constexpr int MaxBitmapWidth = 32767;
inline constexpr int MaxBitmapRowBits = 32767;
// The header fields the reader needs end at this offset; the compression
// field, read when the file has it, ends at the next.
inline constexpr int BitmapHeaderBytes = 30;
inline constexpr int BitmapCompressionEnd = 34;
// The compression field's values the reader tells apart.
enum class BitmapCompression : std::uint32_t { None = 0, Rle8 = 1, Rle4 = 2, Jpeg = 4, Png = 5 };
// The largest picture a run-length-compressed file may unpack to.
inline constexpr qint64 MaxDecodedBitmapBytes = qint64(64) << 20;

// Bytes of pixel data in a row without padding: width * bitsPerPixel / 8,
// rounded up to a whole byte. Defined for the accepted range.
std::int16_t computeRowBytes(std::int16_t width, std::int16_t bitsPerPixel);
// Bytes of a stored row with its padding to a multiple of 4:
// ((width * bitsPerPixel + 31) \ 32) * 4. Defined for the accepted range.
std::int16_t computeStride(std::int16_t width, std::int16_t bitsPerPixel);

// Reads the bitmap file at path: the pixel-data offset, width, height and bits
// per pixel at their header offsets (10, 18, 22, 28; little-endian), then
// stride * height bytes from the pixel-data offset, unconverted. A file
// compressed as RLE8 or RLE4 (compression 1 or 2) is unpacked into exactly
// the rows an uncompressed file of the same picture stores; JPEG and PNG
// streams (4, 5) are refused; every other value, bit fields (3) among them,
// leaves the rows as stored. The signature and any palette are not looked at.
// A file that cannot be opened, is too short for its header or its pixel
// data, whose header lies outside the accepted range, or whose run-length
// stream runs past its rows or past the file is refused with a message for
// the user that names the file, and says that it is not a BMP file when it
// does not start with "BM"; a file that starts as a PNG, JPEG or GIF picture
// is refused as one. Nothing is read past the end of the file, a run-length
// stream is read only up to its end-of-bitmap mark, nothing is allocated
// before the header has been checked against the file's size, and a picture
// too large for the memory available is refused with a message as well.
Checked<BitmapInfo> readBitmap(const QString& path);
// The same reading from a device open for reading that can seek (an opened
// file, or a QBuffer over bytes in memory); `path` names it in the messages.
Checked<BitmapInfo> readBitmap(QIODevice& file, const QString& path);

// A count with the unit Bytes as a label shows it: one leading blank for a
// number of zero or more (" 1234 Bytes").
QString bytesText(qint64 count);

// The attributes line of an image: "32x24, 8bpp (256 colours)  768 Bytes".
// The depth text is empty for depths other than 1, 2, 4 and 8; the size is
// the stored size, row padding included.
QString bitmapAttributes(const BitmapInfo& bitmap);

// True when the record can be walked by the row rule: height not negative,
// 0 <= rowBytes <= stride, and pixels holding stride * height bytes. Every
// record readBitmap returns is whole.
bool isWholeBitmap(const BitmapInfo& bitmap);

// The image's bytes in sending order, the one order in which they leave for
// the module, raw or encoded: the picture's rows from the top down (the
// stored rows from the last to the first), the rowBytes bytes of each,
// without the row padding. Empty for a record that is not whole.
QByteArray sendingOrder(const BitmapInfo& bitmap);

} // namespace orvik
