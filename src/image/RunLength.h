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
QByteArray EncodeRunLength(QByteArrayView data);

// Zero bytes that follow the stream in CompBuf; the download sends the first
// of them after the stream.
inline constexpr int CompBufTrailer = 11;

// The encoded form of the loaded image.
struct CompressedImage {
    QByteArray CompBuf;    // the stream, then CompBufTrailer zero bytes
    qsizetype CompLen = 0; // bytes of the stream alone
    QString Label;         // the compressed size as its label shows it: " 1234 Bytes"
};

// Encodes the image's bytes in sending order. Nothing when no image is loaded
// (Height 0) or the record is not a whole image; the caller then keeps what it
// holds. Buffers are sized from the image, so any image ReadBitmap accepts
// can be encoded.
std::optional<CompressedImage> CompressImage(const BitmapInfo& bitmap);

} // namespace orvik
