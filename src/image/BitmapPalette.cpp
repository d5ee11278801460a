// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/BitmapPalette.h"

#include <QtEndian>
#include <cstdlib>

namespace orvik {

namespace {

// Reads the colour table out of a bitmap file's bytes and tells whether its colours would look
// different on a panel. Both public colour functions parse the bytes afresh through one reader,
// which gives an empty list for anything it cannot use, so no state is kept between calls. The
// comparison then sets each entry against the panel's colour for the same index.
constexpr int FileHeaderBytes = 14;
// The old OS/2 header, 12 bytes, stores 3-byte palette entries.
constexpr int CoreHeaderBytes = 12;

// Does no bounds check: the caller must have made sure that four bytes exist at `at`.
quint32 readU32(const QByteArray& file, int at) {
    return qFromLittleEndian<quint32>(file.constData() + at);
}
quint16 readU16(const QByteArray& file, int at) {
    return qFromLittleEndian<quint16>(file.constData() + at);
}

bool sameShownColour(QRgb stored, QRgb shown) {
    // The slack holds for each channel separately: 247 against 255 still matches, 246 does not.
    constexpr int Slack = 8;
    return std::abs(qRed(stored) - qRed(shown)) <= Slack &&
           std::abs(qGreen(stored) - qGreen(shown)) <= Slack &&
           std::abs(qBlue(stored) - qBlue(shown)) <= Slack;
}

// The palette and the depth it belongs to (0 when there is none).
QList<QRgb> readPalette(const QByteArray& file, int& depth) {
    depth = 0;
    if (file.size() < FileHeaderBytes + CoreHeaderBytes)
        return {};
    const quint32 headerBytes = readU32(file, FileHeaderBytes);
    const bool core = headerBytes == CoreHeaderBytes;
    if (!core && (headerBytes < 40 || file.size() < FileHeaderBytes + 40))
        return {};
    const int bits = core ? readU16(file, FileHeaderBytes + 10) : readU16(file, 28);
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8)
        return {};
    // A count of zero, or one beyond what the depth can index, becomes the full table: at 4 bits,
    // 0 and 300 both give 16, while 10 stays 10.
    qint64 count = core ? 0 : readU32(file, 46);
    if (count == 0 || count > (1 << bits))
        count = 1 << bits;
    const int entryBytes = core ? 3 : 4;
    // Summed in 64 bits, since a huge header size taken from the file could wrap in 32 and pass
    // the check below.
    const qint64 start = FileHeaderBytes + qint64(headerBytes);
    if (start + count * entryBytes > file.size())
        return {};
    QList<QRgb> palette;
    palette.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        const auto* entry =
            reinterpret_cast<const uchar*>(file.constData()) + start + i * entryBytes;
        // Entries are stored blue, green, red; a fourth byte, where there is one, is ignored.
        palette.append(qRgb(entry[2], entry[1], entry[0]));
    }
    depth = bits;
    return palette;
}

} // namespace

QList<QRgb> bitmapPalette(const QByteArray& file) {
    int depth = 0;
    return readPalette(file, depth);
}

// Without a readable palette there is nothing to compare, so the answer is false.
bool bitmapColoursDiffer(const QByteArray& file, const PanelFormat& format) {
    int depth = 0;
    const QList<QRgb> palette = readPalette(file, depth);
    if (palette.isEmpty())
        return false;
    // The file's depth decides how the panel reads its values: 3-3-2 bytes
    // at 8 bits, table indexes below.
    PanelFormat read = format;
    read.bitsPerPixel = depth == 8 ? 8 : 4;
    const QList<QRgb> shown = panelColours(read);
    // `shown` must hold at least as many colours as the palette; a 1-bit file is compared with the
    // first two only.
    for (qsizetype i = 0; i < palette.size(); ++i)
        if (!sameShownColour(palette[i], shown[i]))
            return true;
    return false;
}

QString coloursDifferText(int bitsPerPixel) {
    return bitsPerPixel == 8
               ? QStringLiteral("The bitmap's colours will differ on the panel: the panel reads "
                                "each byte as red 3, green 3 and blue 2 bits, and the bitmap's "
                                "palette holds other colours.")
               : QStringLiteral("The bitmap's colours will differ on the panel: the panel shows "
                                "each value in the colour of its own colour table, and the "
                                "bitmap's palette holds other colours.");
}

} // namespace orvik
