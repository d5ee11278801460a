// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/Bitmap.h"
#include "registers/RegisterSet.h"

#include <QList>
#include <QRgb>
#include <QString>
#include <array>

namespace orvik {

// What the panel shows and how it reads display memory: its size in pixels,
// its depth (1, 2, 4 or 8 bits a pixel) and, for 1, 2 and 4 bits, the colour
// table its pixel values index. At 8 bits a pixel is red 3, green 3, blue 2
// bits and the table is not used.
struct PanelFormat {
    int width = 320;
    int height = 240;
    int bitsPerPixel = 8;
    // The colour table as the panel shows it: each component's upper four
    // bits, stretched to 0-255 ((c >> 4) * 17).
    std::array<QRgb, ColourCount> table{};
    // Where the format came from, for the user ("the register file
    // module.hex", "the module", "the default panel").
    QString source;

    bool operator==(const PanelFormat&) const = default;
};

// The panel the module has out of the box: 320 x 240 at 8 bits a pixel.
PanelFormat defaultPanelFormat();

// The panel that the registers set up: width (register 3 + 1) x 8, height
// register 4 + 256 x register 5 + 1, depth from bits 7-6 of register 1 and
// the colour table of registers 24 to 71.
PanelFormat panelFormatFromRegisters(const RegisterValues& registers, const QString& source);

// The colour the panel shows for each pixel value, indexed by the value: the
// first 2, 4 or 16 table entries at 1, 2 and 4 bits; at 8 bits the 256
// colours of 3-3-2 (red (v >> 5) * 255 / 7, green ((v >> 2) & 7) * 255 / 7,
// blue (v & 3) * 255 / 3).
QList<QRgb> panelColours(const PanelFormat& format);

// The colour of a 3-3-2 pixel value.
QRgb colourOf332(std::uint8_t value);

// "320 x 240, 4 bits a pixel (16 colours)".
QString panelFormatText(const PanelFormat& format);

// How a bitmap that is downloaded unconverted disagrees with the panel, and
// what the panel will do with it, in sentences for the user; empty when its
// width, height and depth are the panel's.
QString panelDisagreement(const BitmapInfo& bitmap, const PanelFormat& format);

} // namespace orvik
