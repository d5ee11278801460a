// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Module.h"

#include <QImage>

#include <cstdint>
#include <span>

namespace orvik::sim {

// The panel as it shows display memory: `geometry` gives its size and depth,
// `registers` the colour table. Pixels past the end of display memory are
// black. Very tall panels are cut at 4096 lines.
QImage renderPanel(const PanelGeometry& geometry, const RegisterFile& registers,
                   std::span<const std::uint8_t> display);
// What the module's panel shows now.
QImage renderPanel(const Module& module);

} // namespace orvik::sim
