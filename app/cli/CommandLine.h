// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/Conversion.h"
#include "image/Layout.h"
#include "link/LineSpeed.h"

#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace orvik::cli {

// How a run of the command line ended, as its exit code.
enum ExitCode {
    ExitOk = 0,
    ExitNoAnswer = 1,     // the module did not answer, or answered wrongly
    ExitUsage = 2,        // unknown subcommand or option, a value out of range
    ExitPort = 3,         // the port cannot be opened
    ExitFile = 4,         // a file is missing, unreadable, or no bitmap, register file or
                          // layout, or what it holds cannot be stored where it was to go
    ExitInterrupted = 130 // Ctrl-C (SIGINT); SIGTERM and SIGHUP give 128 + their number
};

// Where and how to reach the module.
struct LinkOptions {
    int comNumber = 1;  // COMn, resolved as the windows resolve it; 0 when a path is given
    QString devicePath; // the device itself, when given by its path
    std::uint8_t address = 0;
    LineSpeed lineSpeed; // none: the start-up search's probe order
    int timeoutMs = 4000;
    bool verbose = false;

    QString portName() const;
};

// What the text-mode subcommands set before their action: the character
// size and colours (always), and the writing position. Those not given keep
// the character console's starting values.
struct ConsoleOptions {
    bool tall = false; // 8x16 characters rather than 8x8
    std::uint8_t foreground = 15;
    std::uint8_t background = 0;
    bool setPosition = false; // x or y given
    std::uint8_t column = 0;
    std::uint8_t row = 0;
    QString text;
};

// Where send downloads, and what it does then; what show shows from where.
struct SendOptions {
    std::uint32_t eepromAddress = 0;
    bool compressed = false;
    bool show = false; // transfer it to the display after the download
    std::uint32_t displayAddress = 0;
    std::optional<QPoint> at; // the display address by the top left pixel's place
    qint64 eepromSize = DefaultEepromSize;
    std::optional<QSize> blockSize; // show --size: width in pixels, height in rows
    // The line speed send downloads at (none: the one the module answers
    // at), and whether the module stays at it afterwards.
    LineSpeed speed;
    bool keepSpeed = false;
};

// What the layout subcommands and show NAME work on.
struct LayoutOptions {
    QString file;        // the layout file
    QString pictureName; // show NAME
    QStringList only;    // layout send --only, in the order given
    bool show = false;   // layout send --show
    LineSpeed speed;     // layout send --speed: as SendOptions' for send
    bool keepSpeed = false;
    QString mapFile;    // layout export --map
    QString imageFile;  // --image
    QString headerFile; // --header
    QString driverDir;  // --driver: the folder of the firmware driver
};

// Where the panel's format comes from, and what convert and send --convert
// make of a picture.
struct ConvertOptions {
    bool enabled = false;    // convert, or send with --convert
    QString output;          // convert: the bitmap file to write
    QString panelFormatFile; // --registers: the register file whose panel format is used
    bool fromModule = false; // --from-module: the module's registers, read over the link
    ConversionOptions conversion;
};

// One run of a subcommand, every value checked.
struct Invocation {
    enum Action {
        Probe,
        Send,
        Convert,
        Text,
        Clear,
        Charset,
        ReadRegisters,
        WriteRegisters,
        Initialise,
        LayoutPlan,
        LayoutSend,
        LayoutExport,
        Show
    };
    Action action = Probe;
    LinkOptions link;
    ConsoleOptions console;
    // The picture read: send's bitmap (any picture with --convert), convert's
    // picture.
    QString pictureFile;
    SendOptions send;
    ConvertOptions convert;
    LayoutOptions layout;
    // The register file that registers read saves (empty: standard output)
    // and registers write loads.
    QString registerFile;
};

// What the arguments ask for: a subcommand to run, or a text to print (help,
// version, or what is wrong with the arguments) and the exit code to end with.
struct Parsed {
    std::optional<Invocation> invocation;
    QString output; // for standard output
    QString error;  // for standard error
    int exitCode = ExitOk;
};

// Whether the program runs on the command line rather than opening its
// windows. `arguments` excludes the program's name. Without arguments, or
// with only the window toolkit's own options, the windows open.
bool wantsCommandLine(const QStringList& arguments);

// Reads the arguments (without the program's name).
Parsed parseCommandLine(const QStringList& arguments);

// A whole number written in decimal or, after 0x, in hexadecimal, from `min`
// to `max`; nothing else.
std::optional<qint64> strictNumber(const QString& text, qint64 min, qint64 max);

} // namespace orvik::cli
