// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <cstdint>

// Debug output by area, off unless asked for, e.g.
// QT_LOGGING_RULES="orvik.*.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcWire)      // orvik.wire: every byte, opening and closing
Q_DECLARE_LOGGING_CATEGORY(lcSearch)    // orvik.search: each speed tried and what answered
Q_DECLARE_LOGGING_CATEGORY(lcImage)     // orvik.image: downloads and block transfers
Q_DECLARE_LOGGING_CATEGORY(lcRegisters) // orvik.registers: reads, writes, initialising
Q_DECLARE_LOGGING_CATEGORY(lcConsole)   // orvik.console: the text-mode actions

namespace orvik {

// The area a command belongs to: its failures are told there.
const QLoggingCategory& categoryOfCommand(std::uint8_t command);
// "write data" for 17; "unknown command" for a code the module does not know.
const char* commandName(std::uint8_t command);
// A reply byte as the log names it: "ACK (06)", "DC4 (14)", "NAK (15)", "3f".
QString loggedReplyName(std::uint8_t reply);
// Writes a debug line to `category` when its debug output is on.
void debugTo(const QLoggingCategory& category, const QString& text);

} // namespace orvik
