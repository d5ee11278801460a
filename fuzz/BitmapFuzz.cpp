// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a bitmap file. The reader must refuse what it cannot take
// with a message, and what it takes must be a whole record: its pixel bytes
// all there, its rows in sending order and its run-length stream sized from
// it.

#include "FuzzCheck.h"
#include "image/Bitmap.h"
#include "image/RunLength.h"

#include <QBuffer>

using orvik::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvik;
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const auto bitmap = readBitmap(buffer, QStringLiteral("fuzz.bmp"));
    if (!bitmap) {
        check(!bitmap.problem.isEmpty(), "a refusal without a message");
        return 0;
    }
    check(isWholeBitmap(*bitmap), "an accepted bitmap is not whole");
    // Stored rows come from the file; a run-length stream may unpack to more,
    // but never past the reader's limit.
    const auto u32 = [&](std::size_t at) {
        return std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8 |
               std::uint32_t(data[at + 2]) << 16 | std::uint32_t(data[at + 3]) << 24;
    };
    const bool runLength = size >= BitmapCompressionEnd && u32(14) >= 40 &&
                           (u32(BitmapHeaderBytes) == 1 || u32(BitmapHeaderBytes) == 2);
    check(runLength ? bitmap->pixels.size() <= MaxDecodedBitmapBytes
                    : bitmap->pixels.size() <= qsizetype(size),
          "more pixel bytes than the file holds");
    const QByteArray order = sendingOrder(*bitmap);
    check(order.size() ==
              (bitmap->rowBytes == 0 ? 0 : qsizetype(bitmap->rowBytes) * bitmap->height),
          "the sending order is not every row's bytes");
    check(!bitmapAttributes(*bitmap).isEmpty(), "no attributes text");
    if (const auto compressed = compressImage(*bitmap)) {
        check(compressed->length <= compressed->stream.size() - StreamTrailer,
              "the stream does not fit its buffer");
        check(compressed->stream.size() - compressed->length >= StreamTrailer,
              "no zero trailer after the stream");
    }
    return 0;
}
