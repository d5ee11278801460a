// SPDX-License-Identifier: GPL-3.0-or-later
#include "PanelImage.h"

#include <algorithm>

namespace orvik::sim {

namespace {
// Draws display memory as an image, first building a table from pixel value to colour, then
// looking up each pixel by its bit position in memory. At 8 bits per pixel the value itself is the
// colour; at lower depths it picks a colour table register entry.
constexpr int kMaxLines = 4096;

QRgb toQRgb(Rgb c) {
    return qRgb(c.r, c.g, c.b);
}
} // namespace

QImage renderPanel(const PanelGeometry& g, const RegisterFile& registers,
                   std::span<const std::uint8_t> display) {
    const int height = std::min(g.height, kMaxLines);
    QImage image(g.width, height, QImage::Format_RGB32);
    image.fill(Qt::black);

    QRgb colours[256];
    if (g.bitsPerPixel == 8) {
        for (int v = 0; v < 256; ++v)
            colours[v] = toQRgb(colourOf332(static_cast<std::uint8_t>(v)));
    } else {
        for (int v = 0; v < (1 << g.bitsPerPixel); ++v)
            colours[v] = toQRgb(tableColour(registers, v));
    }

    const int bpp = g.bitsPerPixel;
    const int valueMask = (1 << bpp) - 1;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const std::size_t lineBit = static_cast<std::size_t>(y) * g.linePitch * 8;
        for (int x = 0; x < g.width; ++x) {
            const std::size_t bit = lineBit + static_cast<std::size_t>(x) * bpp;
            const std::size_t at = bit / 8;
            // Leaves the rest of the line with the black fill.
            if (at >= display.size())
                break;
            // The leftmost pixel sits in a byte's top bits: at 2 bits per pixel, x = 1 gives 8 - 2
            // - 2 = 4, so bits 5-4.
            const int shift = 8 - bpp - static_cast<int>(bit % 8);
            line[x] = colours[(display[at] >> shift) & valueMask];
        }
    }
    return image;
}

QImage renderPanel(const Module& module) {
    return renderPanel(module.panel(), module.appliedRegisters(), module.display());
}

} // namespace orvik::sim
