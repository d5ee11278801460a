// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/Logging.h"

#include "link/Commands.h"
#include "link/Frame.h"

// Sorts the link's log output into areas and turns command and reply bytes into words for it.
// Debug lines start switched off because each category begins at info level. For a frame with the
// wrong reply, DeviceOperation asks categoryOfCommand for the area and the other lookups for the
// wording, then hands the finished line to debugTo. A new command needs a case in both switches,
// or it is logged under orvik.wire as unknown.
Q_LOGGING_CATEGORY(lcWire, "orvik.wire", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSearch, "orvik.search", QtInfoMsg)
Q_LOGGING_CATEGORY(lcImage, "orvik.image", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRegisters, "orvik.registers", QtInfoMsg)
Q_LOGGING_CATEGORY(lcConsole, "orvik.console", QtInfoMsg)

namespace orvik {

const QLoggingCategory& categoryOfCommand(std::uint8_t command) {
    switch (command) {
    case CmdWriteData:
    case CmdSetDisplayAddress:
    case CmdSetEepromAddress:
    case CmdShowBlock:
    case CmdShowCompressedBlock:
        return lcImage();
    case CmdReadRegisters:
    case CmdWriteRegisters:
    case CmdInitialise:
        return lcRegisters();
    case CmdWriteText:
    case CmdSetTextPosition:
    case CmdSetTextAttribute:
    case CmdClearDisplay:
        return lcConsole();
    default:
        return lcWire();
    }
}

// Returns string literals and never null, so a caller may wrap the result without copying or
// freeing it.
const char* commandName(std::uint8_t command) {
    switch (command) {
    case CmdWriteData:
        return "write data";
    case CmdSetDisplayAddress:
        return "set display address";
    case CmdSetEepromAddress:
        return "set EEPROM address";
    case CmdShowBlock:
        return "show block";
    case CmdReadRegisters:
        return "read registers";
    case CmdWriteRegisters:
        return "write registers";
    case CmdInitialise:
        return "initialise";
    case CmdWriteText:
        return "write text";
    case CmdSetTextPosition:
        return "set text position";
    case CmdSetTextAttribute:
        return "set text attribute";
    case CmdClearDisplay:
        return "clear display";
    case CmdShowCompressedBlock:
        return "show compressed block";
    default:
        return "unknown command";
    }
}

QString loggedReplyName(std::uint8_t reply) {
    const QString code = QStringLiteral("%1").arg(reply, 2, 16, QLatin1Char('0'));
    switch (reply) {
    case ACK:
        return QStringLiteral("ACK (%1)").arg(code);
    case DC4:
        return QStringLiteral("DC4 (%1)").arg(code);
    case NAK:
        return QStringLiteral("NAK (%1)").arg(code);
    default:
        return code;
    }
}

void debugTo(const QLoggingCategory& category, const QString& text) {
    // debug() on a logger built by hand does not consult the category's rules, so the check is
    // made here. noquote() keeps quotation marks inside the text from being escaped.
    if (category.isDebugEnabled())
        QMessageLogger(nullptr, 0, nullptr, category.categoryName()).debug().noquote() << text;
}

} // namespace orvik
