// SPDX-License-Identifier: GPL-3.0-or-later
#include "registers/RegisterSet.h"

#include "registers/RegisterTexts.h"

namespace orvik {

namespace {

// Indexed by register index, not by the number in the text. The two run one apart up to index 18
// ("Reg 19"), then the printed numbers jump, so index 19 is "Reg 24" and index 23 is "Reg 28". An
// entry moved or dropped here would put a wrong name beside a box and in the messages of
// registerBoxName.
const char* const DisplaySetupLabels[24] = {
    "Reg 01 Mode 0",
    "Reg 02 Mode 1",
    "Reg 03 Mode 2",
    "Reg 04 Horizontal size (Pixel width/8)-1",
    "Reg 05 Vertical size LSB-1",
    "Reg 06 Vertical size MSB",
    "Reg 07 FPline start position bits 0-4",
    "Reg 08 H non-display period bits 0-4",
    "Reg 09 Frame start position bits 0-5",
    "Reg 10 V non-display period bits 0-5",
    "Reg 11 Mod rate register bits 0-5",
    "Reg 12 Screen 1 start address LSB",
    "Reg 13 Screen 1 start address MSB",
    "Reg 14 Screen 2 start address LSB",
    "Reg 15 Screen 2 start address MSB",
    "Reg 16 Start address overflow reg.",
    "Reg 17 Mem address offset reg.",
    "Reg 18 Screen 1 vertical size reg. LSB",
    "Reg 19 Screen 1 vertical size reg. MSB",
    "Reg 24 GPIO configuration control reg.",
    "Reg 25 GPIO status / control reg.",
    "Reg 26 Scratch pad reg.",
    "Reg 27 Swivel view mode reg.",
    "Reg 28 Swivel mode line byte count ",
};

// Six rows name nine registers: rows 0 to 2 cover two registers each (72 to 77), rows 3 to 5 one
// each (78 to 80). registerBoxName does the conversion from register to row.
const char* const ModuleSetupRowLabels[6] = {
    "Power up block width in bytes-1. Set to FFFF to disable.",
    "Power up block height in pixels-1.",
    "PIC software version (checksum used).",
    "ORVIK baud rate: 0 = 9600, 1=19200, 2=38400, 3=57600, 4=115200.",
    "ORVIK I2C bus speed: 0=slow (LC mem) 1=fast (FC mem).",
    "ORVIK address: 0=common address.",
};

const char* const ComponentLabels[3] = {"Red", "Green", "Blue"};

// The first three rows of the module set-up are 16-bit values over two
// registers, the lower index holding the low byte.
constexpr int SixteenBitRows = 3;

} // namespace

QString displaySetupLabel(int index) {
    // The index is not checked: it must be 0 to 23, the register's own index.
    return QString::fromLatin1(DisplaySetupLabels[index]);
}

QString moduleSetupRowLabel(int row) {
    return QString::fromLatin1(ModuleSetupRowLabels[row]);
}

QString colourRowLabel(int colour) {
    return QStringLiteral("Colour %1").arg(colour, 2, 10, QLatin1Char('0'));
}

QString colourComponentLabel(int component) {
    return QString::fromLatin1(ComponentLabels[component]);
}

QString registerBoxName(int index) {
    if (index < ColourTableGroup.first)
        return QStringLiteral("box \"%1\"").arg(displaySetupLabel(index));
    if (isColourRegister(index)) {
        // Registers run red, green, blue within each colour, so the remainder picks the component
        // and the quotient the colour. Register 40 gives k = 16: component 1, colour 5, hence the
        // Green box of "Colour 05".
        const int k = index - ColourTableGroup.first;
        return QStringLiteral("%1 box of \"%2\"")
            .arg(colourComponentLabel(k % 3), colourRowLabel(k / 3));
    }
    const int k = index - ModuleSetupGroup.first;
    // Register 75 gives k = 3: odd, so the high byte, of row 1, the block height.
    if (k < 2 * SixteenBitRows)
        return QStringLiteral("%1 byte box of \"%2\"")
            .arg(k % 2 == 0 ? QStringLiteral("low") : QStringLiteral("high"),
                 moduleSetupRowLabel(k / 2));
    // The three 16-bit rows use up six registers but only three labels, so the label index lags k
    // by three: register 78 has k = 6 and takes row 3, the baud rate.
    return QStringLiteral("box \"%1\"").arg(moduleSetupRowLabel(k - SixteenBitRows));
}

Checked<RegisterValues> registerValues(const RegisterTexts& texts, const QString& refusal) {
    RegisterValues values{};
    for (int index = 0; index < RegisterCount; ++index) {
        const std::optional<int> value = strictHexValue(texts[index]);
        // All three texts go into one arg call, which replaces the markers in a single pass: a box
        // that holds "%3" is quoted as typed, not filled in.
        if (!value)
            return {std::nullopt,
                    QStringLiteral("The %1 holds \"%2\", which is not a byte in hexadecimal "
                                   "(0 to FF). %3")
                        .arg(registerBoxName(index), texts[index], refusal)};
        // strictHexValue's default maximum of 255 makes this narrowing lossless.
        values[index] = std::uint8_t(*value);
    }
    return {values, {}};
}

} // namespace orvik
