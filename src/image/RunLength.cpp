// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/RunLength.h"

namespace orvik {

namespace {
// Turns picture bytes into packets of runs and literals and bundles the stream with its sizes and
// display texts. compressImage puts the bytes in sending order, encodes them and records the
// stream's length before the trailer goes on, since the comparison with the raw size counts no
// trailer but the one 0 byte that is sent.
constexpr int MaxRun = 255;
constexpr int MaxLiteral = 254;
} // namespace

QByteArray encodeRunLength(QByteArrayView data) {
    const qsizetype size = data.size();
    const auto at = [&](qsizetype k) { return data[k]; };
    const auto hasEqualSuccessor = [&](qsizetype k) { return k + 1 < size && at(k + 1) == at(k); };

    QByteArray out;
    // The worst case, data without equal neighbours, adds two bytes per literal.
    out.reserve(size + 2 * ((size + MaxLiteral - 1) / MaxLiteral));
    qsizetype k = 0;
    while (k < size) {
        int a = 0;
        // The first byte is not counted in a, so a stops at 254 and the count byte at 255: 256
        // equal bytes alone give a run of 255 and a literal of 1.
        while (a < MaxRun - 1 && hasEqualSuccessor(k)) {
            ++a;
            ++k;
        }
        if (a > 0) {
            // k stands on the last byte of a run of a + 1 equal bytes.
            out.append(char(a + 1));
            out.append(at(k));
            ++k;
            continue;
        }
        out.append('\0');
        const qsizetype countAt = out.size();
        out.append('\0');
        // With a still 0, the byte at k has no equal successor, so at least one byte is taken and
        // k moves on: A A B C gives 2 A, then 0 2 B C.
        while (a < MaxLiteral && k < size && !hasEqualSuccessor(k)) {
            ++a;
            out.append(at(k));
            ++k;
        }
        out[countAt] = char(a);
    }
    return out;
}

QString largerThanRawText(qint64 streamLength, qint64 rawBytes) {
    if (!streamLargerThanRaw(streamLength, rawBytes))
        return {};
    return QStringLiteral("Run-length encoded, the picture takes %1 bytes with the 0 byte that "
                          "ends its stream, more than the %2 bytes it takes raw.")
        .arg(sentStreamBytes(streamLength))
        .arg(rawBytes);
}

std::optional<CompressedImage> compressImage(const BitmapInfo& bitmap) {
    if (bitmap.height == 0 || !isWholeBitmap(bitmap))
        return std::nullopt;
    CompressedImage image;
    const QByteArray raw = sendingOrder(bitmap);
    image.rawBytes = raw.size();
    image.stream = encodeRunLength(raw);
    image.length = image.stream.size();
    image.stream.append(StreamTrailer, '\0');
    image.label = bytesText(image.length);
    if (image.largerThanRaw())
        image.largerNote = QStringLiteral("> raw %1").arg(image.rawBytes);
    return image;
}

} // namespace orvik
