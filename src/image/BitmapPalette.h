// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/PanelFormat.h"

#include <QByteArray>
#include <QList>
#include <QRgb>
#include <QString>

namespace orvik {

// The palette a bitmap file stores after its header, as many entries as the
// header names (or 2^depth when it names none), for depths of 1, 2, 4 and 8
// bits; empty for other depths and for a file too short to hold it.
QList<QRgb> bitmapPalette(const QByteArray& file);

// Whether a bitmap downloaded unconverted shows other colours on the panel
// than in the file: an 8-bit bitmap whose palette is not the 256 colours of
// 3-3-2, or a 1-, 2- or 4-bit bitmap whose palette is not the panel's colour
// table, entry by entry. An entry counts as the panel's colour when each
// component is within half a step of the table's four bits (8 of 255), so a
// palette written with another rounding of the same colours passes. Other
// depths, having no palette, are not judged here.
bool bitmapColoursDiffer(const QByteArray& file, const PanelFormat& format);

// The main window's words for such a bitmap.
QString coloursDifferText(int bitsPerPixel);

} // namespace orvik
