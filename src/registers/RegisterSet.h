// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "files/Checked.h"

#include <QString>
#include <array>
#include <cstdint>

namespace orvik {

// The module's 81 registers, in three groups that travel as one frame each:
// the display controller's set-up, the colour look-up table (16 colours of
// red, green and blue) and the module's own set-up.
inline constexpr int RegisterCount = 81;

struct RegisterGroup {
    int first;
    int count;
};
inline constexpr RegisterGroup DisplaySetupGroup{0, 24};
inline constexpr RegisterGroup ColourTableGroup{24, 48};
inline constexpr RegisterGroup ModuleSetupGroup{72, 9};
inline constexpr std::array<RegisterGroup, 3> RegisterGroups{DisplaySetupGroup, ColourTableGroup,
                                                             ModuleSetupGroup};
inline constexpr int ColourCount = 16;
// The module's line speed, as a code (LineSpeed::fromRegisterCode), applied
// when the module is initialised.
inline constexpr int LineSpeedRegister = 78;
// A register or a run of them that a write changes alone: the line speed
// register of a speed switch, the power-up block (72 to 75: its width in
// bytes less 1 and its height less 1, low bytes first).
inline constexpr RegisterGroup LineSpeedOnly{LineSpeedRegister, 1};
inline constexpr RegisterGroup PowerUpBlockGroup{72, 4};

inline constexpr bool isColourRegister(int index) {
    return index >= ColourTableGroup.first &&
           index < ColourTableGroup.first + ColourTableGroup.count;
}
// Only the upper four bits of a colour component count.
inline constexpr std::uint8_t ColourMask = 0xF0;

// The register set as the register window holds it: one text per register.
using RegisterTexts = std::array<QString, RegisterCount>;
// The register set as bytes, in index order.
using RegisterValues = std::array<std::uint8_t, RegisterCount>;

// What the label beside a display set-up box says ("Reg 04 Horizontal size
// (Pixel width/8)-1"), and the label beside a row of the module set-up.
QString displaySetupLabel(int index);        // 0..23
QString moduleSetupRowLabel(int row);        // 0..5: width, height, version, baud, bus, address
QString colourRowLabel(int colour);          // "Colour 00" .. "Colour 15"
QString colourComponentLabel(int component); // "Red", "Green", "Blue"

// How a message names the box of a register, by its label and, for the
// colour table and the 16-bit values, by its part: box "Reg 04 ...",
// Green box of "Colour 05", high byte box of "Power up block height ...".
QString registerBoxName(int index);

// Every text as a byte in hexadecimal, or the first that is not, named by its
// box and its text. `refusal` ends the message ("Nothing was sent to the
// module.").
Checked<RegisterValues> registerValues(const RegisterTexts& texts, const QString& refusal);

} // namespace orvik
