// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/PanelFormat.h"

#include <QStringList>

namespace orvik {

namespace {

// The registers that set up the panel.
constexpr int ModeRegister = 1;           // bits 7-6: the depth
constexpr int HorizontalSizeRegister = 3; // width / 8 - 1
constexpr int VerticalSizeLow = 4;        // height - 1, low byte
constexpr int VerticalSizeHigh = 5;       // and high byte

// The module's colour table out of the box: black, eight dim colours, then
// the bright ones.
constexpr std::uint8_t DefaultTable[ColourCount][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xA0}, {0x00, 0xA0, 0x00}, {0x00, 0xA0, 0xA0},
    {0xA0, 0x00, 0x00}, {0xA0, 0x00, 0xA0}, {0xA0, 0x50, 0x00}, {0xA0, 0xA0, 0xA0},
    {0x50, 0x50, 0x50}, {0x50, 0x50, 0xF0}, {0x50, 0xF0, 0x50}, {0x50, 0xF0, 0xF0},
    {0xF0, 0x50, 0x50}, {0xF0, 0x50, 0xF0}, {0xF0, 0xF0, 0x50}, {0xF0, 0xF0, 0xF0},
};

// Multiplying by 17 spreads the 16 levels evenly up to 255, as 15 x 17 = 255: 0xA0 becomes 170.
// The low four bits make no difference, so 0xA7 gives 170 too.
int shown(std::uint8_t component) {
    return (component >> 4) * 17;
}

// Reads three bytes in a row from `rgb`: red, green, blue.
QRgb tableEntry(const std::uint8_t* rgb) {
    return qRgb(shown(rgb[0]), shown(rgb[1]), shown(rgb[2]));
}

QString depthText(int bitsPerPixel) {
    return bitsPerPixel == 1 ? QStringLiteral("1 bit a pixel")
                             : QStringLiteral("%1 bits a pixel").arg(bitsPerPixel);
}

} // namespace

// The size and depth are PanelFormat's own initial values. The table is filled even though
// panelColours passes over it at 8 bits, so that it is there for a caller that lowers the depth.
PanelFormat defaultPanelFormat() {
    PanelFormat format;
    for (int c = 0; c < ColourCount; ++c)
        format.table[c] = tableEntry(DefaultTable[c]);
    format.source = QStringLiteral("the default panel");
    return format;
}

PanelFormat panelFormatFromRegisters(const RegisterValues& registers, const QString& source) {
    PanelFormat format;
    // Each register is one byte, so the width is a multiple of 8 from 8 to 2048: 39 gives 320.
    format.width = (registers[HorizontalSizeRegister] + 1) * 8;
    // From 1 to 65536 lines: 239 in the low byte and 0 in the high byte give 240.
    format.height = registers[VerticalSizeLow] + 256 * registers[VerticalSizeHigh] + 1;
    // The two top bits, 0 to 3, give 1, 2, 4 or 8, so the depth divides a byte evenly, as the
    // packing code needs.
    format.bitsPerPixel = 1 << (registers[ModeRegister] >> 6);
    // Three registers a colour, so entry 5 starts 15 registers after the table's first.
    for (int c = 0; c < ColourCount; ++c)
        format.table[c] = tableEntry(&registers[ColourTableGroup.first + 3 * c]);
    // PanelFormat's comparison includes the source: the same registers read from two places give
    // unequal formats.
    format.source = source;
    return format;
}

// Whole-number division drops the fraction: 0x49 has red 2, green 2 and blue 1, which gives 72,
// 72, 85. Since blue has other steps than red and green, only 0x00 and 0xFF come out with three
// equal components.
QRgb colourOf332(std::uint8_t value) {
    return qRgb((value >> 5) * 255 / 7, ((value >> 2) & 7) * 255 / 7, (value & 3) * 255 / 3);
}

// A colour's place in the list is its pixel value, which NearestColour relies on when it returns
// an index as its answer. The order must therefore stay as it is, and equal colours must not be
// merged.
QList<QRgb> panelColours(const PanelFormat& format) {
    QList<QRgb> colours;
    if (format.bitsPerPixel == 8) {
        colours.reserve(256);
        for (int v = 0; v < 256; ++v)
            colours.append(colourOf332(std::uint8_t(v)));
    } else {
        const int count = 1 << format.bitsPerPixel;
        colours = QList<QRgb>(format.table.begin(), format.table.begin() + count);
    }
    return colours;
}

QString panelFormatText(const PanelFormat& format) {
    return QStringLiteral("%1 x %2, %3 (%4 colours)")
        .arg(format.width)
        .arg(format.height)
        .arg(depthText(format.bitsPerPixel))
        .arg(1 << format.bitsPerPixel);
}

QString panelDisagreement(const BitmapInfo& bitmap, const PanelFormat& format) {
    const int width = bitmap.width;
    const int height = bitmap.height;
    const int depth = bitmap.bitsPerPixel;
    // The source is left out here: only a difference in size or depth counts as a disagreement.
    if (width == format.width && height == format.height && depth == format.bitsPerPixel)
        return {};
    QStringList sentences;
    sentences << QStringLiteral("The picture is %1 x %2 at %3; the panel (%4) is %5 x %6 at %7.")
                     .arg(width)
                     .arg(height)
                     .arg(depthText(depth))
                     .arg(format.source)
                     .arg(format.width)
                     .arg(format.height)
                     .arg(depthText(format.bitsPerPixel));
    // With unequal depths a pixel count means nothing to the panel, so the rows are compared in
    // bytes. A row of 320 pixels at 8 bits has 320 bytes; a 320-pixel panel at 4 bits has room for
    // 160 a line.
    if (depth != format.bitsPerPixel) {
        sentences << QStringLiteral(
                         "The panel reads the picture's bytes as pixels of %1, so it will show "
                         "them as a garbled picture in other colours.")
                         .arg(depthText(format.bitsPerPixel));
        const qint64 rowBytes = computeRowBytes(bitmap.width, bitmap.bitsPerPixel);
        const qint64 pitch = qint64(format.width) * format.bitsPerPixel / 8;
        if (rowBytes > pitch)
            sentences << QStringLiteral("Of each row's %1 bytes it shows the first %2.")
                             .arg(rowBytes)
                             .arg(pitch);
    } else if (width > format.width) {
        sentences << QStringLiteral("It will show the left %1 pixels of each row; the rest is "
                                    "cut off.")
                         .arg(format.width);
    } else if (width < format.width) {
        sentences << QStringLiteral("The picture will fill the left %1 pixels of each line; the "
                                    "rest of the line keeps what it showed.")
                         .arg(width);
    }
    // Tested apart from the depth and width, so that a sentence about the height can follow any of
    // those above.
    if (height > format.height)
        sentences
            << QStringLiteral("Rows below the panel's %1 lines are not shown.").arg(format.height);
    else if (height < format.height)
        sentences << QStringLiteral("The lines below the picture's %1 rows keep what they showed.")
                         .arg(height);
    return sentences.join(QLatin1Char(' '));
}

} // namespace orvik
