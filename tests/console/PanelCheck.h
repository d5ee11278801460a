// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Text on the emulated panel, checked pixel by pixel against the module's
// own fonts and its power-up colour table.
#include "core/ConsoleFont.h"
#include "core/Registers.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace orvik::test {

// A character code drawn in the 8x8 cell at column, row (its top left cell
// for 8x16 characters).
struct PanelCell {
    std::uint8_t code;
    int column, row;
};

// Empty when every pixel of each cell is its glyph's, in the foreground
// colour where the glyph is set and in the background colour elsewhere;
// otherwise what differs first.
inline QString panelMismatch(const QImage& panel, bool tall, int foreground, int background,
                             std::initializer_list<PanelCell> cells) {
    std::string why;
    const auto font = sim::ConsoleFont::load(
        std::string(sim::kConsoleFontDir) + "/" + (tall ? sim::kFont8x16 : sim::kFont8x8), &why);
    if (!font)
        return QString::fromStdString(why);
    if (panel.isNull())
        return QStringLiteral("no picture of the panel");
    const sim::RegisterFile registers = sim::defaultRegisters();
    const auto colour = [&](int index) {
        const sim::Rgb c = sim::colourOf332(sim::tableColour332(registers, index));
        return QColor(c.r, c.g, c.b).rgb();
    };
    const QRgb fg = colour(foreground);
    const QRgb bg = colour(background);
    if (fg == bg)
        return QStringLiteral("foreground and background look alike");
    for (const PanelCell& cell : cells) {
        const auto glyph = font->glyph(cell.code);
        for (int y = 0; y < font->height(); ++y) {
            for (int x = 0; x < 8; ++x) {
                const bool ink = glyph[std::size_t(y)] & (0x80 >> x);
                if (panel.pixel(cell.column * 8 + x, cell.row * 8 + y) != (ink ? fg : bg))
                    return QStringLiteral("code %1 at cell %2,%3: pixel %4,%5")
                        .arg(cell.code)
                        .arg(cell.column)
                        .arg(cell.row)
                        .arg(x)
                        .arg(y);
            }
        }
    }
    return {};
}

} // namespace orvik::test
