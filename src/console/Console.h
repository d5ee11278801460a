// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "files/Checked.h"
#include "link/Operation.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstdint>

namespace orvik {

class Link;

// The module's text mode: the five actions of the character console. Each
// is one frame on a fresh opening of the port, and each leaves the port
// open at its end, whatever the outcome. A wrong or missing reply fails the
// action with NoDc4Message or NoAckError; nothing is retried.
namespace console {

// The largest values of the console's scroll bars: colour indexes, and the
// writing position in 8x8 character cells (both ends included).
inline constexpr int MaxColour = 15;
inline constexpr int MaxColumn = 80;
inline constexpr int MaxRow = 60;

// A DC4 was due before the ETX ETX: the console's own words, "dc4" in lower
// case. An ACK that was due after the ETX ETX gives NoAckError.
inline const QString NoDc4Message = QStringLiteral("Communication error no dc4 !");

// The character size and colours (indexes into the colour table) of the
// text written from now on.
OperationResult setAttribute(Link& link, bool tall, std::uint8_t foreground,
                             std::uint8_t background);
// Where the next character goes, in 8x8 cells; 0, 0 is the top left.
OperationResult setPosition(Link& link, std::uint8_t column, std::uint8_t row);
// The whole character set, the codes 30 to 255, at the writing position.
OperationResult showCharacterSet(Link& link);
// The text of the console's box (see textBoxCodes). A text with a character
// the module has no code for is refused before the port is touched.
OperationResult sendText(Link& link, QStringView text);
// Clears the panel to the background colour.
OperationResult clearDisplay(Link& link);

// The text of a multi-line box as the module's codes: Windows-1252, each
// line break as CR LF (a box gives a line break as a lone LF). A character
// without a code gives a message naming it and its place in the box.
Checked<QByteArray> textBoxCodes(QStringView text);

} // namespace console
} // namespace orvik
