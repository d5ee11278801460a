// SPDX-License-Identifier: GPL-3.0-or-later
// A converted picture as the panel shows it, packed into the panel's bitmap
// and BMP file, and what its download costs.
#include "image/Conversion.h"

#include "image/Colours.h"
#include "image/RunLength.h"

#include <QtEndian>
#include <vector>

namespace orvik {

using conversion::allocated;
using conversion::shownByValue;

// Looks each value up in a table of 256 colours, so that a byte above the depth's largest value
// still falls inside it. `values` must hold width x height bytes, row by row with nothing between
// the rows, as one pointer runs through them all.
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

QImage panelScreen(const PanelPicture& picture, std::uint32_t displayAddress) {
    return panelScreen(panelBitmap(picture), picture.format, displayAddress);
}

// Acts out the download in a byte array, then reads the array back as the panel's pixels. Each row
// starts one pitch after the row before. A row longer than the pitch runs into the next line,
// where the next row overwrites it; a shorter one leaves the rest of its line untouched.
QImage panelScreen(const BitmapInfo& bitmap, const PanelFormat& format,
                   std::uint32_t displayAddress) {
    const int depth = format.bitsPerPixel;
    // Exact only when width x depth is a multiple of 8, as it is for the widths
    // panelFormatFromRegisters gives: 320 pixels at 4 bits take 160 bytes.
    const qsizetype pitch = qsizetype(format.width) * depth / 8;
    const qsizetype visible = pitch * format.height;
    // The visible display memory, and which of its bytes the picture wrote.
    QByteArray memory(visible, '\0');
    // Kept apart from the memory because a written 0 is a colour of its own, while an unwritten
    // byte must come out transparent.
    std::vector<bool> written(std::size_t(visible), false);
    const QByteArray rows = sendingOrder(bitmap);
    for (int r = 0; r < bitmap.height; ++r) {
        // Worked out in 64 bits, as a high 32-bit address plus the rows before could overflow. A
        // row that starts past the visible memory writes nothing.
        const qint64 start = qint64(displayAddress) + qint64(r) * pitch;
        for (qsizetype i = 0; i < bitmap.rowBytes && start + i < visible; ++i) {
            memory[start + i] = rows[qsizetype(r) * bitmap.rowBytes + i];
            written[std::size_t(start + i)] = true;
        }
    }
    const std::array<QRgb, 256> shown = shownByValue(panelColours(format));
    QImage screen = allocated(QImage(format.width, format.height, QImage::Format_ARGB32));
    for (int y = 0; y < format.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(screen.scanLine(y));
        for (int x = 0; x < format.width; ++x) {
            // The leftmost pixel of a byte has its highest bits. At 2 bits a pixel, x = 5 on the
            // first line is bit 10: byte 1, shift 8 - 2 - 2 = 4, mask 3.
            const qint64 bit = qint64(y) * pitch * 8 + qint64(x) * depth;
            const auto at = qsizetype(bit / 8);
            const int shift = 8 - depth - int(bit % 8);
            const int value = (std::uint8_t(memory[at]) >> shift) & ((1 << depth) - 1);
            line[x] = written[std::size_t(at)] ? shown[std::size_t(value)] : qRgba(0, 0, 0, 0);
        }
    }
    return screen;
}

BitmapInfo panelBitmap(const PanelPicture& picture) {
    const int depth = picture.format.bitsPerPixel;
    BitmapInfo bitmap;
    bitmap.width = std::int16_t(picture.width);
    bitmap.height = picture.height;
    bitmap.bitsPerPixel = std::int16_t(depth);
    bitmap.stride = computeStride(bitmap.width, bitmap.bitsPerPixel);
    bitmap.rowBytes = computeRowBytes(bitmap.width, bitmap.bitsPerPixel);
    // Must start as zeros: the pixels are ORed in below, and the bits past each row's end are left
    // as they are here.
    bitmap.pixels = QByteArray(qsizetype(bitmap.stride) * bitmap.height, '\0');
    const int perByte = 8 / depth;
    const int mask = (1 << depth) - 1;
    const auto* values = reinterpret_cast<const std::uint8_t*>(picture.values.constData());
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* in = values + qsizetype(y) * picture.width;
        // The bitmap's rows run from the bottom up: of 240 rows, the top one is stored last, at
        // row 239.
        auto* out = reinterpret_cast<std::uint8_t*>(bitmap.pixels.data()) +
                    qsizetype(bitmap.stride) * (picture.height - 1 - y);
        for (int x = 0; x < picture.width; ++x) {
            const int shift = depth * (perByte - 1 - x % perByte);
            // The mask keeps a value too large for the depth from spilling into the pixels beside
            // it.
            out[x / perByte] |= std::uint8_t((in[x] & mask) << shift);
        }
    }
    return bitmap;
}

namespace {

// The pixels of rows of whole bytes, row y found at `rowAt(y)`.
template <typename RowAt>
PanelPicture unpacked(int width, int height, int depth, const PanelFormat& format, RowAt rowAt) {
    // The bytes are split by `depth`, which must be 1, 2, 4 or 8; `format` is only passed on and
    // may have another depth.
    PanelPicture picture{format, width, height, QByteArray(qsizetype(width) * height, '\0')};
    const int perByte = 8 / depth;
    const int mask = (1 << depth) - 1;
    auto* out = reinterpret_cast<std::uint8_t*>(picture.values.data());
    for (int y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const std::uint8_t*>(rowAt(y));
        for (int x = 0; x < width; ++x)
            *out++ = std::uint8_t(in[x / perByte] >> (depth * (perByte - 1 - x % perByte)) & mask);
    }
    return picture;
}

} // namespace

// Undoes panelBitmap: row y is taken from the mirrored place, and the bits are split by the
// bitmap's own depth, not the panel's.
PanelPicture unpackedPicture(const BitmapInfo& bitmap, const PanelFormat& format) {
    return unpacked(bitmap.width, bitmap.height, bitmap.bitsPerPixel, format, [&](int y) {
        return bitmap.pixels.constData() + qsizetype(bitmap.stride) * (bitmap.height - 1 - y);
    });
}

PanelPicture unpackedRows(QByteArrayView rows, int width, int height, const PanelFormat& format) {
    const qsizetype rowBytes =
        computeRowBytes(std::int16_t(width), std::int16_t(format.bitsPerPixel));
    // Too few bytes give an empty 0 x 0 picture rather than a partly filled one; bytes past the
    // last row are ignored.
    if (rows.size() < rowBytes * height)
        return {format, 0, 0, {}};
    return unpacked(width, height, format.bitsPerPixel, format,
                    [&](int y) { return rows.constData() + rowBytes * y; });
}

QByteArray bmpFile(const PanelPicture& picture) {
    const BitmapInfo bitmap = panelBitmap(picture);
    const QList<QRgb> colours = panelColours(picture.format);
    constexpr int FileHeader = 14, InfoHeader = 40;
    // The pixels follow both headers and the colour table: with 16 colours at 14 + 40 + 64 = 118,
    // with 256 at 1078.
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
    // A positive height tells BMP readers that the rows run from the bottom up, as panelBitmap
    // stores them.
    put32(22, quint32(bitmap.height));
    put16(26, 1); // planes
    put16(28, quint16(bitmap.bitsPerPixel));
    put32(30, 0); // uncompressed
    put32(34, quint32(bitmap.pixels.size()));
    put32(38, 2835); // 72 dots an inch
    put32(42, 2835);
    put32(46, quint32(colours.size()));
    put32(50, 0);
    // A BMP colour entry is blue, green, red and a fourth byte that stays 0 from the fill above.
    for (qsizetype i = 0; i < colours.size(); ++i) {
        uchar* entry = head + FileHeader + InfoHeader + 4 * i;
        entry[0] = uchar(qBlue(colours[i]));
        entry[1] = uchar(qGreen(colours[i]));
        entry[2] = uchar(qRed(colours[i]));
    }
    // Comes after all the header writes: appending may move the buffer, and `head` would then
    // point to the old one.
    file.append(bitmap.pixels);
    return file;
}

bool DownloadEstimate::runLengthLargerThanRaw() const {
    return streamLargerThanRaw(runLengthBytes, rawBytes);
}

DownloadEstimate estimateDownload(const BitmapInfo& bitmap, int baud) {
    DownloadEstimate estimate;
    const QByteArray bytes = sendingOrder(bitmap);
    estimate.rawBytes = bytes.size();
    estimate.runLengthBytes = encodeRunLength(bytes).size();
    // Each byte and its acknowledgement: ten bit times each.
    const double secondsPerByte = baud > 0 ? 20.0 / baud : 0.0;
    // At 115200 baud, 76800 bytes take 76800 x 20 / 115200 = 13.3 seconds. With no baud rate (0 or
    // less) both times are 0.
    estimate.rawSeconds = estimate.rawBytes * secondsPerByte;
    estimate.runLengthSeconds = sentStreamBytes(estimate.runLengthBytes) * secondsPerByte;
    return estimate;
}

} // namespace orvik
