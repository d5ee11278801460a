// SPDX-License-Identifier: GPL-3.0-or-later
// A converted picture as the panel shows it, packed into the panel's bitmap
// and BMP file, and what its download costs.
#include "image/Conversion.h"

#include "image/Colours.h"
#include "image/RunLength.h"

#include <QtEndian>

namespace orvik {

using conversion::allocated;
using conversion::shownByValue;

QImage panelImage(const PanelPicture& picture) {
    const QList<QRgb> colours = panelColours(picture.format);
    const std::array<QRgb, 256> shown = shownByValue(colours);
    QImage image = allocated(QImage(picture.width, picture.height, QImage::Format_RGB32));
    const auto* value = reinterpret_cast<const std::uint8_t*>(picture.values.constData());
    for (int y = 0; y < picture.height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < picture.width; ++x)
            row[x] = shown[*value++];
    }
    return image;
}

BitmapInfo panelBitmap(const PanelPicture& picture) {
    const int depth = picture.format.bitsPerPixel;
    BitmapInfo bitmap;
    bitmap.width = std::int16_t(picture.width);
    bitmap.height = picture.height;
    bitmap.bitsPerPixel = std::int16_t(depth);
    bitmap.stride = computeStride(bitmap.width, bitmap.bitsPerPixel);
    bitmap.rowBytes = computeRowBytes(bitmap.width, bitmap.bitsPerPixel);
    bitmap.pixels = QByteArray(qsizetype(bitmap.stride) * bitmap.height, '\0');
    const int perByte = 8 / depth;
    const int mask = (1 << depth) - 1;
    const auto* values = reinterpret_cast<const std::uint8_t*>(picture.values.constData());
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* in = values + qsizetype(y) * picture.width;
        auto* out = reinterpret_cast<std::uint8_t*>(bitmap.pixels.data()) +
                    qsizetype(bitmap.stride) * (picture.height - 1 - y);
        for (int x = 0; x < picture.width; ++x) {
            const int shift = depth * (perByte - 1 - x % perByte);
            out[x / perByte] |= std::uint8_t((in[x] & mask) << shift);
        }
    }
    return bitmap;
}

PanelPicture unpackedPicture(const BitmapInfo& bitmap, const PanelFormat& format) {
    PanelPicture picture{format, bitmap.width, bitmap.height,
                         QByteArray(qsizetype(bitmap.width) * bitmap.height, '\0')};
    const int depth = bitmap.bitsPerPixel;
    const int perByte = 8 / depth;
    const int mask = (1 << depth) - 1;
    auto* out = reinterpret_cast<std::uint8_t*>(picture.values.data());
    for (int y = 0; y < picture.height; ++y) {
        const auto* in = reinterpret_cast<const std::uint8_t*>(bitmap.pixels.constData()) +
                         qsizetype(bitmap.stride) * (picture.height - 1 - y);
        for (int x = 0; x < picture.width; ++x)
            *out++ = std::uint8_t(in[x / perByte] >> (depth * (perByte - 1 - x % perByte)) & mask);
    }
    return picture;
}

QByteArray bmpFile(const PanelPicture& picture) {
    const BitmapInfo bitmap = panelBitmap(picture);
    const QList<QRgb> colours = panelColours(picture.format);
    constexpr int FileHeader = 14, InfoHeader = 40;
    const qint64 pixelOffset = FileHeader + InfoHeader + 4 * colours.size();
    QByteArray file(pixelOffset, '\0');
    auto* head = reinterpret_cast<uchar*>(file.data());
    const auto put16 = [head](int at, quint16 v) { qToLittleEndian(v, head + at); };
    const auto put32 = [head](int at, quint32 v) { qToLittleEndian(v, head + at); };
    head[0] = 'B';
    head[1] = 'M';
    put32(2, quint32(pixelOffset + bitmap.pixels.size()));
    put32(10, quint32(pixelOffset));
    put32(14, InfoHeader);
    put32(18, quint32(bitmap.width));
    put32(22, quint32(bitmap.height));
    put16(26, 1); // planes
    put16(28, quint16(bitmap.bitsPerPixel));
    put32(30, 0); // uncompressed
    put32(34, quint32(bitmap.pixels.size()));
    put32(38, 2835); // 72 dots an inch
    put32(42, 2835);
    put32(46, quint32(colours.size()));
    put32(50, 0);
    for (qsizetype i = 0; i < colours.size(); ++i) {
        uchar* entry = head + FileHeader + InfoHeader + 4 * i;
        entry[0] = uchar(qBlue(colours[i]));
        entry[1] = uchar(qGreen(colours[i]));
        entry[2] = uchar(qRed(colours[i]));
    }
    file.append(bitmap.pixels);
    return file;
}

DownloadEstimate estimateDownload(const BitmapInfo& bitmap, int baud) {
    DownloadEstimate estimate;
    const QByteArray bytes = sendingOrder(bitmap);
    estimate.rawBytes = bytes.size();
    estimate.runLengthBytes = encodeRunLength(bytes).size() + 1;
    // Each byte and its acknowledgement: ten bit times each.
    const double secondsPerByte = baud > 0 ? 20.0 / baud : 0.0;
    estimate.rawSeconds = estimate.rawBytes * secondsPerByte;
    estimate.runLengthSeconds = estimate.runLengthBytes * secondsPerByte;
    return estimate;
}

} // namespace orvik
