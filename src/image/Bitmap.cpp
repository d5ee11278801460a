#include "image/Bitmap.h"

#include <QFile>
#include <QFileInfo>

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
    return {std::nullopt,
            QStringLiteral("The file \"%1\" cannot be loaded as a bitmap: %2.").arg(path, problem)};
}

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
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return refuse(path, QStringLiteral("it is not a plain file"));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(path, QStringLiteral("it cannot be opened (%1)").arg(file.errorString()));
    const qint64 fileSize = file.size();

    const QByteArray header = file.read(BitmapHeaderBytes);
    if (header.size() < BitmapHeaderBytes)
        return refuse(path, QStringLiteral("it is %1 bytes long, shorter than a bitmap header "
                                           "(%2 bytes)")
                                .arg(header.size())
                                .arg(BitmapHeaderBytes));

    const std::uint32_t pixelOffset = readU32(header, 10);
    const auto width = std::int32_t(readU32(header, 18));
    const auto height = std::int32_t(readU32(header, 22));
    const std::uint16_t bitsPerPixel = readU16(header, 28);

    if (width < 0 || width > MaxBitmapWidth)
        return refuse(path, QStringLiteral("its width of %1 pixels is outside 0 to %2")
                                .arg(width)
                                .arg(MaxBitmapWidth));
    if (height < 0)
        return refuse(path, QStringLiteral("its height is negative (%1): pictures stored from "
                                           "the top row down are not supported")
                                .arg(height));
    if (bitsPerPixel > MaxBitmapRowBits)
        return refuse(
            path,
            QStringLiteral("its depth of %1 bits per pixel is out of range").arg(bitsPerPixel));
    if (qint64(width) * bitsPerPixel > MaxBitmapRowBits)
        return refuse(path, QStringLiteral("its rows of %1 pixels at %2 bits per pixel are too "
                                           "long (at most %3 bits a row)")
                                .arg(width)
                                .arg(bitsPerPixel)
                                .arg(MaxBitmapRowBits));
    if (pixelOffset > fileSize)
        return refuse(path, QStringLiteral("its pixel data would start at byte %1, past the end "
                                           "of the file (%2 bytes)")
                                .arg(pixelOffset)
                                .arg(fileSize));

    // width, depth and their product are in range: the row arithmetic below
    // fits 16 bits.
    BitmapInfo bitmap;
    bitmap.width = std::int16_t(width);
    bitmap.height = height;
    bitmap.bitsPerPixel = std::int16_t(bitsPerPixel);
    bitmap.stride = computeStride(bitmap.width, bitmap.bitsPerPixel);
    bitmap.rowBytes = computeRowBytes(bitmap.width, bitmap.bitsPerPixel);

    const qint64 size = qint64(bitmap.stride) * height;
    if (size > fileSize - pixelOffset)
        return refuse(path, QStringLiteral("its header announces %1 bytes of pixel data from "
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
