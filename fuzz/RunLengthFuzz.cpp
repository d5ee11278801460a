// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes through the run-length encoder, and back through a decoder
// written from the stream's rules alone: every packet well formed, and the
// bytes unpacked exactly the bytes given. The first bytes also shape a
// bitmap whose encoded image must unpack to its sending order, followed by
// its zero trailer.

#include "FuzzCheck.h"
#include "image/Bitmap.h"
#include "image/RunLength.h"

#include <optional>

using orvik::fuzz::check;

namespace {

// The module's unpacking: runs N (2 to 255) then a byte; literals 0, L
// (1 to 254), then L bytes. None for a stream that breaks those rules or
// ends inside a packet.
std::optional<QByteArray> decode(QByteArrayView stream) {
    QByteArray out;
    qsizetype i = 0;
    while (i < stream.size()) {
        const int count = std::uint8_t(stream[i]);
        if (count == 1)
            return std::nullopt;
        if (count >= 2) {
            if (i + 1 >= stream.size())
                return std::nullopt;
            out.append(count, stream[i + 1]);
            i += 2;
            continue;
        }
        if (i + 1 >= stream.size())
            return std::nullopt;
        const int length = std::uint8_t(stream[i + 1]);
        if (length < 1 || length > 254 || i + 2 + length > stream.size())
            return std::nullopt;
        out.append(stream.sliced(i + 2, length));
        i += 2 + length;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvik;
    const QByteArrayView bytes(data, qsizetype(size));
    const QByteArray stream = encodeRunLength(bytes);
    const auto unpacked = decode(stream);
    check(unpacked.has_value(), "a malformed stream");
    check(*unpacked == bytes, "the stream does not unpack to the data");
    // At worst a lone byte costs three (a literal of one) and a pair two.
    check(stream.size() <= 2 * bytes.size() + 1, "the stream is longer than its worst case");

    if (size < 3)
        return 0;
    // A whole bitmap record: width 1 to 256, a depth of 1, 2, 4 or 8, and as
    // many stored rows as the rest of the bytes fill.
    static const std::int16_t depths[] = {1, 2, 4, 8};
    BitmapInfo bitmap;
    bitmap.width = std::int16_t(data[0] + 1);
    bitmap.bitsPerPixel = depths[data[1] % 4];
    bitmap.stride = computeStride(bitmap.width, bitmap.bitsPerPixel);
    bitmap.rowBytes = computeRowBytes(bitmap.width, bitmap.bitsPerPixel);
    const QByteArrayView rest = bytes.sliced(2);
    bitmap.height = std::int32_t(rest.size() / bitmap.stride);
    bitmap.pixels = rest.first(qsizetype(bitmap.height) * bitmap.stride).toByteArray();
    const auto compressed = compressImage(bitmap);
    if (bitmap.height == 0) {
        check(!compressed.has_value(), "an empty image was encoded");
        return 0;
    }
    check(compressed.has_value(), "a whole image was not encoded");
    check(compressed->stream.size() == compressed->length + StreamTrailer,
          "the trailer is not its zero bytes");
    for (qsizetype i = compressed->length; i < compressed->stream.size(); ++i)
        check(compressed->stream[i] == 0, "a trailer byte is not zero");
    const auto image = decode(QByteArrayView(compressed->stream).first(compressed->length));
    check(image.has_value() && *image == sendingOrder(bitmap),
          "the image's stream does not unpack to its sending order");
    return 0;
}
