// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/Bitmap.h"

#include "files/FileNames.h"

#include <QFile>

#include <new>

namespace orvik {

namespace {

std::uint32_t readU32(const QByteArray& bytes, int at) {
    const auto b = [&](int i) { return std::uint32_t(std::uint8_t(bytes[at + i])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

std::uint16_t readU16(const QByteArray& bytes, int at) {
    return std::uint16_t(std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8);
}

Checked<BitmapInfo> refuse(const QString& path, const QString& problem) {
    return {std::nullopt, QStringLiteral("The file \"%1\" cannot be loaded as a bitmap: %2.")
                              .arg(shownFileName(path), problem)};
}

// What a file that is not a bitmap is, when its first bytes say so.
QString pictureKind(const QByteArray& head) {
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("PNG");
    if (head.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("JPEG");
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return QStringLiteral("GIF");
    return {};
}

// The reason a file of another picture format is refused, or nothing.
QString foreignPicture(const QByteArray& head) {
    const QString kind = pictureKind(head);
    if (kind.isEmpty())
        return {};
    return QStringLiteral("it is not a BMP file but a %1 picture").arg(kind);
}

// The reason a file is refused. Read by the header positions, a file that is
// not a bitmap gives riddles (a PNG has a "width" of 40960 pixels), so the
// message says first that it is not one, and what it is when that is known.
QString refusal(const QByteArray& head, const QString& problem) {
    if (head.startsWith("BM"))
        return problem;
    if (const QString foreign = foreignPicture(head); !foreign.isEmpty())
        return foreign;
    return QStringLiteral("it is not a BMP file (it does not start with \"BM\"); read as one, %1")
        .arg(problem);
}

// A stream read from a device as far as its reader asks, through a small
// buffer: a file may hold far more after the stream than the stream itself.
class StreamReader {
public:
    explicit StreamReader(QIODevice& device) : device_(device) {}

    // True when `n` more bytes can be had; reads them in when needed.
    bool has(qsizetype n) {
        while (buffer_.size() - at_ < n && !ended_) {
            buffer_.remove(0, at_);
            at_ = 0;
            const QByteArray more = device_.read(Chunk);
            ended_ = more.isEmpty();
            buffer_.append(more);
        }
        return buffer_.size() - at_ >= n;
    }
    // The byte `offset` bytes ahead; has() must have said there is one.
    std::uint8_t peek(qsizetype offset) const { return std::uint8_t(buffer_[at_ + offset]); }
    void skip(qsizetype n) { at_ += n; }
    int next() { return std::uint8_t(buffer_[at_++]); }

private:
    // Enough for the longest instruction (an absolute run of 255 bytes and
    // its padding) many times over.
    static constexpr qint64 Chunk = 4096;
    QIODevice& device_;
    QByteArray buffer_;
    qsizetype at_ = 0;
    bool ended_ = false;
};

// Where a run-length stream lands: the stored rows, bottom row first, each
// `stride` bytes. Pixels the stream never sets (skipped by a delta, or left
// when a row or the bitmap ends early) stay index 0, as does the padding.
// The stream is read up to its end-of-bitmap mark and no further.
class RunLengthDecoder {
public:
    RunLengthDecoder(const BitmapInfo& bitmap, QIODevice& stream)
        : width_(bitmap.width), height_(bitmap.height), stride_(bitmap.stride),
          nibbles_(bitmap.bitsPerPixel == 4), stream_(stream),
          rows_(qsizetype(bitmap.stride) * bitmap.height, '\0') {}

    // The stored rows, or the reason the stream is refused.
    Checked<QByteArray> decode() {
        for (;;) {
            if (!has(2))
                return fail(QStringLiteral("its %1 pixel data ends before its end-of-bitmap mark")
                                .arg(name()));
            const auto count = next();
            const auto value = next();
            if (count > 0) {
                // An encoded run: count pixels of one byte (RLE8) or of two
                // alternating indices (RLE4).
                for (int i = 0; i < count; ++i)
                    if (!put(nibbles_ ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value))
                        return pastRow();
                continue;
            }
            switch (value) {
            case 0: // end of line
                x_ = 0;
                if (++y_ > height_)
                    return pastLastRow();
                break;
            case 1: // end of bitmap
                return {std::move(rows_), {}};
            case 2: { // delta: right and up
                if (!has(2))
                    return fail(
                        QStringLiteral("its %1 pixel data ends inside a delta").arg(name()));
                x_ += next();
                y_ += next();
                if (x_ > width_)
                    return pastRow();
                if (y_ > height_)
                    return pastLastRow();
                break;
            }
            default: { // absolute run of `value` pixels, padded to a 16-bit word
                const int bytes = nibbles_ ? (value + 1) / 2 : value;
                if (!has(bytes + bytes % 2))
                    return fail(QStringLiteral("its %1 pixel data ends inside a run").arg(name()));
                for (int i = 0; i < value; ++i) {
                    const auto b = stream_.peek(nibbles_ ? i / 2 : i);
                    if (!put(nibbles_ ? (i % 2 == 0 ? b >> 4 : b & 0x0F) : b))
                        return pastRow();
                }
                stream_.skip(bytes + bytes % 2);
                break;
            }
            }
        }
    }

private:
    bool has(qsizetype n) { return stream_.has(n); }
    int next() { return stream_.next(); }
    QString name() const { return nibbles_ ? QStringLiteral("RLE4") : QStringLiteral("RLE8"); }

    // Sets the pixel at the current position and moves right; false when the
    // position lies outside the picture.
    bool put(int index) {
        if (x_ >= width_ || y_ >= height_)
            return false;
        char& byte = rows_[qsizetype(stride_) * y_ + (nibbles_ ? x_ / 2 : x_)];
        if (!nibbles_)
            byte = char(index);
        else if (x_ % 2 == 0)
            byte = char((std::uint8_t(byte) & 0x0F) | index << 4);
        else
            byte = char((std::uint8_t(byte) & 0xF0) | index);
        ++x_;
        return true;
    }

    Checked<QByteArray> fail(const QString& problem) { return {std::nullopt, problem}; }
    Checked<QByteArray> pastRow() {
        if (y_ >= height_)
            return pastLastRow();
        return fail(QStringLiteral("its %1 pixel data runs past the end of row %2 (from the "
                                   "bottom, counting from 0), which is %3 pixels wide")
                        .arg(name())
                        .arg(y_)
                        .arg(width_));
    }
    Checked<QByteArray> pastLastRow() {
        return fail(QStringLiteral("its %1 pixel data runs past its last row (the picture is %2 "
                                   "rows high)")
                        .arg(name())
                        .arg(height_));
    }

    int width_;
    qint64 height_;
    int stride_;
    bool nibbles_;
    StreamReader stream_;
    QByteArray rows_;
    int x_ = 0;
    qint64 y_ = 0;
};

} // namespace

std::int16_t computeRowBytes(std::int16_t width, std::int16_t bitsPerPixel) {
    const int bits = int(width) * int(bitsPerPixel);
    int q = bits / 8;
    if (q * 8 != bits)
        ++q;
    return std::int16_t(q);
}

std::int16_t computeStride(std::int16_t width, std::int16_t bitsPerPixel) {
    const int bits = int(width) * int(bitsPerPixel);
    return std::int16_t((bits + 31) / 32 * 4);
}

Checked<BitmapInfo> readBitmap(const QString& path) {
    // Opening a pipe or a device for reading could block or never end; only
    // plain files are read.
    if (const FileKind kind = fileKind(path); kind.exists && !kind.isFile)
        return refuse(path, QStringLiteral("it is not a plain file"));

    QFile file;
    if (const QString problem = openFile(file, path, QIODevice::ReadOnly); !problem.isEmpty())
        return refuse(path, QStringLiteral("it cannot be opened (%1)").arg(problem));
    return readBitmap(file, path);
}

namespace {

Checked<BitmapInfo> readBitmapFrom(QIODevice& file, const QString& path) {
    const qint64 fileSize = file.size();
    if (!file.seek(0))
        return refuse(path, QStringLiteral("it cannot be read (%1)").arg(file.errorString()));

    const QByteArray header = file.read(BitmapCompressionEnd);
    const auto refuseContent = [&](const QString& problem) {
        return refuse(path, refusal(header, problem));
    };
    // A picture of another format may well pass the header's checks (a
    // JPEG's bytes read as a picture of 0 by 0 pixels).
    if (const QString foreign = foreignPicture(header); !foreign.isEmpty())
        return refuse(path, foreign);
    if (header.size() < BitmapHeaderBytes)
        return refuseContent(QStringLiteral("it is %1 bytes long, shorter than a bitmap header "
                                            "(%2 bytes)")
                                 .arg(header.size())
                                 .arg(BitmapHeaderBytes));

    const std::uint32_t pixelOffset = readU32(header, 10);
    const std::uint32_t infoSize = readU32(header, 14);
    const auto width = std::int32_t(readU32(header, 18));
    const auto height = std::int32_t(readU32(header, 22));
    const std::uint16_t bitsPerPixel = readU16(header, 28);
    // The compression field belongs to the 40-byte information header and
    // its successors; the old 12-byte one has none.
    const std::uint32_t compression = header.size() >= BitmapCompressionEnd && infoSize >= 40
                                          ? readU32(header, BitmapHeaderBytes)
                                          : std::uint32_t(BitmapCompression::None);

    if (width < 0 || width > MaxBitmapWidth)
        return refuseContent(QStringLiteral("its width of %1 pixels is outside 0 to %2")
                                 .arg(width)
                                 .arg(MaxBitmapWidth));
    if (height < 0)
        return refuseContent(QStringLiteral("its height is negative (%1): pictures stored from "
                                            "the top row down are not supported")
                                 .arg(height));
    if (bitsPerPixel > MaxBitmapRowBits)
        return refuseContent(
            QStringLiteral("its depth of %1 bits per pixel is out of range").arg(bitsPerPixel));
    if (qint64(width) * bitsPerPixel > MaxBitmapRowBits)
        return refuseContent(QStringLiteral("its rows of %1 pixels at %2 bits per pixel are too "
                                            "long (at most %3 bits a row)")
                                 .arg(width)
                                 .arg(bitsPerPixel)
                                 .arg(MaxBitmapRowBits));
    if (pixelOffset > fileSize)
        return refuseContent(QStringLiteral("its pixel data would start at byte %1, past the end "
                                            "of the file (%2 bytes)")
                                 .arg(pixelOffset)
                                 .arg(fileSize));

    // Pixel bytes stored as a JPEG or PNG stream are no rows of indices or
    // colours; the other values (bit fields among them) leave the rows as
    // they are.
    const bool runLength = compression == std::uint32_t(BitmapCompression::Rle8) ||
                           compression == std::uint32_t(BitmapCompression::Rle4);
    if (compression == std::uint32_t(BitmapCompression::Jpeg))
        return refuseContent(QStringLiteral("its pixel data is compressed as JPEG (compression "
                                            "4); only uncompressed and RLE bitmaps are read"));
    if (compression == std::uint32_t(BitmapCompression::Png))
        return refuseContent(QStringLiteral("its pixel data is compressed as PNG (compression "
                                            "5); only uncompressed and RLE bitmaps are read"));
    const int runLengthDepth = compression == std::uint32_t(BitmapCompression::Rle8) ? 8 : 4;
    if (runLength && bitsPerPixel != runLengthDepth)
        return refuseContent(QStringLiteral("it is compressed as RLE%1, which needs %1 bits per "
                                            "pixel, but has %2")
                                 .arg(runLengthDepth)
                                 .arg(bitsPerPixel));

    // width, depth and their product are in range: the row arithmetic below
    // fits 16 bits.
    BitmapInfo bitmap;
    bitmap.width = std::int16_t(width);
    bitmap.height = height;
    bitmap.bitsPerPixel = std::int16_t(bitsPerPixel);
    bitmap.stride = computeStride(bitmap.width, bitmap.bitsPerPixel);
    bitmap.rowBytes = computeRowBytes(bitmap.width, bitmap.bitsPerPixel);

    const qint64 size = qint64(bitmap.stride) * height;
    if (runLength) {
        // A short stream may stand for a large picture; the rows are made
        // only for a picture of a sensible size.
        if (size > MaxDecodedBitmapBytes)
            return refuseContent(QStringLiteral("its pixel data would unpack to %1 bytes, more "
                                                "than the %2 bytes the reader accepts")
                                     .arg(size)
                                     .arg(MaxDecodedBitmapBytes));
        if (!file.seek(pixelOffset))
            return refuse(path, QStringLiteral("it cannot be read (%1)").arg(file.errorString()));
        const Checked<QByteArray> rows = RunLengthDecoder(bitmap, file).decode();
        if (!rows)
            return refuseContent(rows.problem);
        bitmap.pixels = *rows;
        return {std::move(bitmap), {}};
    }

    if (size > fileSize - pixelOffset)
        return refuseContent(QStringLiteral("its header announces %1 bytes of pixel data from "
                                            "byte %2, but the file holds only %3 bytes there")
                                 .arg(size)
                                 .arg(pixelOffset)
                                 .arg(fileSize - pixelOffset));

    if (size > 0) {
        if (!file.seek(pixelOffset))
            return refuse(path, QStringLiteral("it cannot be read (%1)").arg(file.errorString()));
        bitmap.pixels = file.read(size);
        // The file may have changed since its size was taken.
        if (bitmap.pixels.size() != size)
            return refuse(path, QStringLiteral("its pixel data could not be read in full"));
    }
    return {std::move(bitmap), {}};
}

} // namespace

Checked<BitmapInfo> readBitmap(QIODevice& file, const QString& path) {
    // The pixel rows are held in memory whole: a large picture may not fit.
    try {
        return readBitmapFrom(file, path);
    } catch (const std::bad_alloc&) {
        return refuse(path, QStringLiteral("there is not enough memory to hold its pixel data"));
    }
}

QString bytesText(qint64 count) {
    return (count >= 0 ? QStringLiteral(" ") : QString()) + QString::number(count) +
           QStringLiteral(" Bytes");
}

QString bitmapAttributes(const BitmapInfo& bitmap) {
    QString depth;
    switch (bitmap.bitsPerPixel) {
    case 1:
        depth = QStringLiteral("1bpp (Monochrome)");
        break;
    case 2:
        depth = QStringLiteral("2bpp (4 colours)");
        break;
    case 4:
        depth = QStringLiteral("4bpp (16 colours)");
        break;
    case 8:
        depth = QStringLiteral("8bpp (256 colours)");
        break;
    default:
        break;
    }
    const qint64 size = qint64(bitmap.stride) * bitmap.height;
    return QStringLiteral("%1x%2, %3 %4")
        .arg(bitmap.width)
        .arg(bitmap.height)
        .arg(depth, bytesText(size));
}

bool isWholeBitmap(const BitmapInfo& bitmap) {
    return bitmap.height >= 0 && bitmap.rowBytes >= 0 && bitmap.rowBytes <= bitmap.stride &&
           bitmap.pixels.size() == qint64(bitmap.stride) * bitmap.height;
}

QByteArray sendingOrder(const BitmapInfo& bitmap) {
    if (!isWholeBitmap(bitmap) || bitmap.rowBytes == 0)
        return {};
    QByteArray bytes;
    bytes.reserve(qsizetype(bitmap.rowBytes) * bitmap.height);
    for (qsizetype row = qsizetype(bitmap.height) - 1; row >= 0; --row)
        bytes.append(bitmap.pixels.constData() + row * bitmap.stride, bitmap.rowBytes);
    return bytes;
}

} // namespace orvik
