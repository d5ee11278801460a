// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/Bitmap.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace orvik {

// The run-length stream that the module unpacks, a sequence of packets:
//   run:     N (2 to 255), V             -> N copies of V
//   literal: 0, L (1 to 254), L bytes    -> the L bytes as they are
// Every group of two or more equal neighbours becomes runs (even a pair); a
// literal ends before the first byte that equals its successor, after 254
// bytes, or at the end of the data. A count byte of 1 never occurs.
QByteArray encodeRunLength(QByteArrayView data);

// Zero bytes that follow the stream in the compressed buffer; the download sends the first
// of them after the stream.
inline constexpr int StreamTrailer = 11;

// The bytes a compressed download writes into the EEPROM for a stream of
// `streamLength` bytes: the stream and the 0 byte after it. The download
// counts these; the compressed size shown is the stream's length alone.
inline qint64 sentStreamBytes(qint64 streamLength) {
    return streamLength + 1;
}

// Whether a compressed download of a stream of `streamLength` bytes writes
// more into the EEPROM than the picture's `rawBytes` raw.
inline bool streamLargerThanRaw(qint64 streamLength, qint64 rawBytes) {
    return sentStreamBytes(streamLength) > rawBytes;
}

// What is said of a run-length encoded picture whose compressed download
// writes more than the picture raw, the bytes of each as the EEPROM receives
// them. Empty when it does not.
QString largerThanRawText(qint64 streamLength, qint64 rawBytes);

// The encoded form of the loaded image.
struct CompressedImage {
    QByteArray stream;    // the stream, then StreamTrailer zero bytes
    qsizetype length = 0; // bytes of the stream alone
    qint64 rawBytes = 0;  // the image's bytes raw
    // The compressed size as its label shows it, the stream's length:
    // " 1234 Bytes".
    QString label;
    // Beside it when the compressed download writes more than the picture
    // raw: "> raw 1000"; else empty.
    QString largerNote;

    qint64 sentBytes() const { return sentStreamBytes(length); }
    bool largerThanRaw() const { return streamLargerThanRaw(length, rawBytes); }
};

// Encodes the image's bytes in sending order. Nothing when no image is loaded
// (height 0) or the record is not a whole image; the caller then keeps what it
// holds. Buffers are sized from the image, so any image readBitmap accepts
// can be encoded.
std::optional<CompressedImage> compressImage(const BitmapInfo& bitmap);

} // namespace orvik
