// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandLine.h"

#include "console/Console.h"
#include "link/Fields.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <functional>

#ifndef ORVIK_VERSION
// Stands in when the build defines no version. A build that does define it must give a quoted
// string literal, because parseCommandLine joins it to the literals on either side of it inside
// QStringLiteral, which works only at compile time.
#define ORVIK_VERSION "unknown"
#endif

namespace orvik::cli {

// A device path wins over the COM number. linkOptions keeps the two apart: with "--port com2" it
// stores 2 and clears the path, so this gives "COM2"; with "--port /dev/ttyUSB0" it stores the
// path and this gives it back unchanged.
QString LinkOptions::portName() const {
    return devicePath.isEmpty() ? QStringLiteral("COM%1").arg(comNumber) : devicePath;
}

// Gives the number only when the whole text is plain digits, or hexadecimal digits after 0x, and
// lies from min to max, both included. The patterns come first because toLongLong alone would also
// take signs and surrounding spaces. Text such as "+5", "-1", " 7" or "12k" therefore gives
// nullopt.
std::optional<qint64> strictNumber(const QString& text, qint64 min, qint64 max) {
    // The digit limits keep the conversion far from overflow: twelve decimal digits reach
    // 999999999999 and ten hexadecimal ones 2^40 - 1, both well inside 64 bits. Leading zeros
    // count towards the limit.
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,12}$"));
    static const QRegularExpression hex(QStringLiteral("^0[xX][0-9a-fA-F]{1,10}$"));
    // Stays false when neither pattern matches, so text in neither form is refused by the same
    // test that checks the range.
    bool ok = false;
    qint64 value = 0;
    // The base is passed explicitly, so a leading zero does not mean octal: "010" is ten, and
    // sixteen has to be written "16" or "0x10".
    if (decimal.match(text).hasMatch())
        value = text.toLongLong(&ok, 10);
    else if (hex.match(text).hasMatch())
        value = text.mid(2).toLongLong(&ok, 16);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

namespace {

// One accepted option. The lists below are written as {name, takesValue}, with a third true for an
// option that may be given more than once. splitArguments looks at repeatable only after
// takesValue, so marking a flag as repeatable has no effect.
struct OptionSpec {
    QString name; // without the leading --
    bool takesValue;
    bool repeatable = false; // its values are gathered, in order, in Arguments::repeated
};

// The arguments of one subcommand, split into options and the rest.
struct Arguments {
    // Whether an option was given must be asked with contains(), not by testing its value: a flag
    // holds an empty text, and so does "--port=".
    QHash<QString, QString> options; // a flag holds an empty text
    // An option marked repeatable is stored here and not in options, so code asking whether one
    // was given has to look here too, as onlyWith does.
    QHash<QString, QStringList> repeated;
    // Kept in the order given. The build functions index into it without checking, relying on
    // parseCommandLine to have compared its size with the subcommand's ArgumentCount first.
    QStringList positional;
};

// What went wrong with the arguments; empty when nothing did.
using Problem = QString;

// How many arguments other than options a subcommand takes.
struct ArgumentCount {
    // Both ends are included: fewest 1 and most 2 accept one or two arguments, and the default of
    // 0 and 0 accepts none.
    int fewest = 0;
    int most = 0;
};

// One row of the subcommand table.
struct Subcommand {
    // The member order matters: the rows are written with designated initialisers, which C++
    // requires in the order of declaration. A new member must be placed here and in the rows at
    // the same relative position.
    QString name;
    QString summary;
    QString usage;       // after "Usage: orvik "
    QString description; // what it does, for its help
    // This and optionsHelp have initialisers so that a row without options of its own, such as
    // probe, can leave both out. The options common to the subcommands are not listed here;
    // parseCommandLine puts them in front.
    QList<OptionSpec> options = {};
    QString optionsHelp = {};
    // Checked before build is called. A build that reads positional.at(0) needs fewest to be at
    // least 1, or has to test for an empty list first, as show does.
    ArgumentCount arguments;
    // Fills the invocation from the arguments, checking each value.
    std::function<Problem(const Arguments&, Invocation&)> build;
};

// The options accepted after whichever subcommand is named. wantsCommandLine uses the same list to
// recognise a command line that begins with one of them. A name added here must be read in
// linkOptions and described in linkOptionsHelp. Help is not in the list because parseCommandLine
// looks for it before the arguments are split.
const QList<OptionSpec>& linkOptionSpecs() {
    static const QList<OptionSpec> specs{
        {QStringLiteral("port"), true},     {QStringLiteral("address"), true},
        {QStringLiteral("baud"), true},     {QStringLiteral("timeout"), true},
        {QStringLiteral("verbose"), false},
    };
    return specs;
}

// Printed by the main help and by each subcommand's help. It is plain text, so the defaults and
// ranges it states have to be kept in step by hand with linkOptions and with the initial values of
// LinkOptions.
const QString linkOptionsHelp =
    QStringLiteral("Options of every subcommand:\n"
                   "  --port PATH|COMn  the serial port: a device path, or COM1 to COM4 as the\n"
                   "                    windows resolve them (ORVIK_COMn when set, otherwise\n"
                   "                    the n-th serial device, USB adapters first); default COM1\n"
                   "  --address N       the module's device address, 0 to 255; default 0\n"
                   "  --baud RATE       the module's line speed: 19200, 115200, 9600, 38400 or\n"
                   "                    57600; without it the module is searched for at each\n"
                   "                    speed in turn, as at start-up\n"
                   "  --timeout MS      how long to wait for each reply of the module, in\n"
                   "                    milliseconds; default 4000\n"
                   "  --verbose         name each line speed tried, on standard error\n"
                   "  -h, --help        this help\n");

// The codes are only described here. The parser itself sets just the usage code, in usageError.
const QString exitCodesHelp =
    QStringLiteral("Exit codes:\n"
                   "  0    done\n"
                   "  1    the module did not answer, or answered wrongly\n"
                   "  2    usage: an unknown subcommand or option, a bad value\n"
                   "  3    the port cannot be opened\n"
                   "  4    a file is missing or unreadable, or is no bitmap, register\n"
                   "       file or layout; a picture is cut short or damaged, or too\n"
                   "       large for the module or the memory; or what a file holds\n"
                   "       cannot be stored: a layout that cannot be planned, a picture\n"
                   "       past the EEPROM's end\n"
                   "  130  interrupted (Ctrl-C); 143 and 129 by SIGTERM and SIGHUP\n");

// Numbers may be written in decimal or, after 0x, in hexadecimal.
Problem number(const Arguments& a, const QString& option, qint64 min, qint64 max, qint64& out) {
    // An absent option is no problem and leaves out as it was, so the caller puts the default
    // there before calling. A refused value leaves out unchanged too.
    const auto it = a.options.constFind(option);
    if (it == a.options.constEnd())
        return {};
    const auto value = strictNumber(*it, min, max);
    // The user's text goes in with the last arg(). Each arg() call scans the result of the one
    // before, so a "%2" typed by the user and inserted earlier would be taken for a place to fill.
    if (!value)
        return QStringLiteral("--%1 takes a whole number from %2 to %3, not \"%4\"")
            .arg(option)
            .arg(min)
            .arg(max)
            .arg(*it);
    out = *value;
    return {};
}

// A number option whose value is one byte, from 0 to `max`; `out` keeps its
// value when the option is absent.
Problem byteNumber(const Arguments& a, const QString& option, qint64 max, std::uint8_t& out) {
    // Starts from the present value, so that when the option is absent the assignment at the end
    // writes back what was there.
    qint64 value = out;
    if (Problem p = number(a, option, 0, max, value); !p.isEmpty())
        return p;
    // Loses nothing as long as the caller's max is at most 255, because number() has already
    // refused anything above max.
    out = std::uint8_t(value);
    return {};
}

// An option whose value is one of the module's line speeds; `out` keeps its
// value when the option is absent.
Problem lineSpeedOption(const Arguments& a, const QString& option, LineSpeed& out) {
    const auto it = a.options.constFind(option);
    if (it == a.options.constEnd())
        return {};
    // LineSpeed decides which texts are speeds, and the refusal takes its list from there too, so
    // neither is repeated here.
    const std::optional<LineSpeed> speed = LineSpeed::fromText(*it);
    if (!speed)
        return QStringLiteral("--%1 takes one of the module's speeds, %2, not \"%3\"")
            .arg(option, LineSpeed::listed(), *it);
    out = *speed;
    return {};
}

// Fills the link settings shared by the subcommands. An option not given leaves its field as the
// caller had it, except verbose, which is set either way. The checks run in a fixed order, port,
// address, baud, timeout, so with several bad values the first of these is the one told, whatever
// their order on the command line.
Problem linkOptions(const Arguments& a, LinkOptions& link) {
    if (a.options.contains(QStringLiteral("port"))) {
        const QString port = a.options.value(QStringLiteral("port"));
        // Matches in either letter case, one or two digits with no leading zero. Text that does
        // not match is kept as a device path without looking whether such a device exists.
        static const QRegularExpression com(QStringLiteral("^[Cc][Oo][Mm]([1-9][0-9]?)$"));
        const auto match = com.match(port);
        // Reached by "--port=" or by an empty argument after --port. An empty path must not be
        // stored, because portName takes an empty path to mean that the COM number counts.
        if (port.isEmpty())
            return QStringLiteral("--port takes a device path or COM1 to COM4");
        // The two fields describe one port, so setting one resets the other. A path left in place
        // would win over the COM number in portName.
        if (match.hasMatch()) {
            link.comNumber = match.captured(1).toInt();
            link.devicePath.clear();
        } else {
            link.comNumber = 0;
            link.devicePath = port;
        }
    }
    if (Problem p = byteNumber(a, QStringLiteral("address"), 255, link.address); !p.isEmpty())
        return p;
    if (Problem p = lineSpeedOption(a, QStringLiteral("baud"), link.lineSpeed); !p.isEmpty())
        return p;
    // number() works on 64-bit values, so the time-out is widened here and narrowed again after
    // the check. The upper bound of 3600000 fits an int.
    qint64 value = link.timeoutMs;
    // Up to an hour: a wait longer than that is no wait for a reply.
    if (Problem p = number(a, QStringLiteral("timeout"), 1, 3600000, value); !p.isEmpty())
        return p;
    link.timeoutMs = int(value);
    link.verbose = a.options.contains(QStringLiteral("verbose"));
    return {};
}

// --speed and --keep-speed: the line speed pictures are downloaded at.
const QList<OptionSpec> speedChoiceSpecs{
    {QStringLiteral("speed"), true},
    {QStringLiteral("keep-speed"), false},
};

// Shared by the help of send and layout, the two subcommands that accept these options.
const QString speedChoiceHelp =
    QStringLiteral("  --speed RATE      download at this line speed, one of 19200, 115200,\n"
                   "                    9600, 38400 or 57600: the module is switched to it\n"
                   "                    (its line speed register written, the module\n"
                   "                    initialised) and back to its own speed afterwards, also\n"
                   "                    after a failure or Ctrl-C\n"
                   "  --keep-speed      with --speed: leave the module at that speed\n");

// Called last or nearly so by the builds of send and layout. When --speed is absent, speed keeps
// the caller's value, and the test below depends on isNone() telling that no speed was chosen.
Problem speedChoiceOptions(const Arguments& a, LineSpeed& speed, bool& keep) {
    if (Problem p = lineSpeedOption(a, QStringLiteral("speed"), speed); !p.isEmpty())
        return p;
    keep = a.options.contains(QStringLiteral("keep-speed"));
    // Keeping a speed makes sense only when one was asked for, so "--keep-speed" alone is a usage
    // error and is not quietly ignored.
    if (keep && speed.isNone())
        return QStringLiteral("--keep-speed goes with --speed");
    return {};
}

// Accepted by text, charset and clear, and read by attributeOptions. The --size here is a
// character size; send, convert and show have an option of the same name that means a picture's
// size, so the lists must not be joined in one subcommand.
const QList<OptionSpec> attributeSpecs{
    {QStringLiteral("size"), true},
    {QStringLiteral("fg"), true},
    {QStringLiteral("bg"), true},
};
// Accepted by text and charset but not by clear, which has no writing position.
const QList<OptionSpec> positionSpecs{
    {QStringLiteral("x"), true},
    {QStringLiteral("y"), true},
};

const QString attributeHelp =
    QStringLiteral("  --size 8x8|8x16   the character size; default 8x8\n"
                   "  --fg N --bg N     foreground and background colour, 0 to 15 (entries of\n"
                   "                    the module's colour table); default 15 and 0\n"
                   "                    All three are set before the action.\n");
const QString positionHelp = QStringLiteral(
    "  --x N --y N       where the text goes, in 8x8 character cells from the top\n"
    "                    left: x 0 to 80, y 0 to 60; default 0. Either sets both.\n");

// Reads the character size and the two colours into the console settings. What is not given keeps
// the value it had, so "--fg 4" alone changes the foreground and leaves the background and size
// alone.
Problem attributeOptions(const Arguments& a, ConsoleOptions& console) {
    if (a.options.contains(QStringLiteral("size"))) {
        const QString size = a.options.value(QStringLiteral("size"));
        // Compared exactly, letter case included, so "8X16" is refused. After this test the text
        // can only be one of the two sizes, which is why a single comparison is enough to set
        // tall.
        if (size != QLatin1String("8x8") && size != QLatin1String("8x16"))
            return QStringLiteral("--size takes 8x8 or 8x16, not \"%1\"").arg(size);
        console.tall = size == QLatin1String("8x16");
    }
    if (Problem p = byteNumber(a, QStringLiteral("fg"), console::MaxColour, console.foreground);
        !p.isEmpty())
        return p;
    if (Problem p = byteNumber(a, QStringLiteral("bg"), console::MaxColour, console.background);
        !p.isEmpty())
        return p;
    return {};
}

// Either coordinate asks for the position to be set, and the one left out keeps its initial value.
// "--x 10" sets setPosition and column 10 and leaves row as it was.
Problem positionOptions(const Arguments& a, ConsoleOptions& console) {
    console.setPosition =
        a.options.contains(QStringLiteral("x")) || a.options.contains(QStringLiteral("y"));
    if (Problem p = byteNumber(a, QStringLiteral("x"), console::MaxColumn, console.column);
        !p.isEmpty())
        return p;
    if (Problem p = byteNumber(a, QStringLiteral("y"), console::MaxRow, console.row); !p.isEmpty())
        return p;
    return {};
}

// Accepted by send, convert, layout and show, and read by panelSourceOptions.
const QList<OptionSpec> panelSourceSpecs{
    {QStringLiteral("registers"), true},
    {QStringLiteral("from-module"), false},
};
// Accepted by send and convert. The build of send also walks this list to refuse these options
// without --convert, so an option added here falls under that rule without further code.
const QList<OptionSpec> conversionSpecs{
    {QStringLiteral("size"), true},
    {QStringLiteral("fit"), true},
    {QStringLiteral("dither"), true},
    {QStringLiteral("background"), true},
};

const QString panelSourceHelp =
    QStringLiteral("  --registers FILE.hex  the panel's format from a register file (the one the\n"
                   "                    register window and registers read save): width, height,\n"
                   "                    depth and colour table\n"
                   "  --from-module     the panel's format from the module's registers, read\n"
                   "                    over the link\n");
const QString conversionHelp =
    QStringLiteral("  --size WxH        the converted picture's size; without it a picture that\n"
                   "                    fits the panel keeps its own size, and a larger one fills\n"
                   "                    the panel: scaled down inside it, keeping its aspect\n"
                   "                    ratio, and centred on the background; at most 32767\n"
                   "                    rows, 32767 bits a row and 16 MiB in all\n"
                   "  --fit contain|cover|stretch  how the picture goes into --size: scaled to\n"
                   "                    fit and centred on the background (default), scaled to\n"
                   "                    fill with the centre cropped, or stretched\n"
                   "  --dither diffusion|ordered|none  error diffusion (default; closest to the\n"
                   "                    original), an ordered matrix (noisier, but a smaller\n"
                   "                    run-length stream), or each pixel the nearest colour\n"
                   "  --background RRGGBB  what transparent parts are shown over, in\n"
                   "                    hexadecimal; default 000000 (black)\n");

// --registers and --from-module; `out` keeps its values when neither is given.
Problem panelSourceOptions(const Arguments& a, ConvertOptions& out) {
    const bool file = a.options.contains(QStringLiteral("registers"));
    out.fromModule = a.options.contains(QStringLiteral("from-module"));
    // Checked before the file name, so giving both is told as a conflict even when the file name
    // is empty as well.
    if (file && out.fromModule)
        return QStringLiteral("--registers and --from-module exclude each other");
    // value() gives an empty text when the option is absent, so an empty panelFormatFile means
    // that no register file was named. That is why an empty name given on purpose has to be
    // refused next: it could not be told from an absent one.
    out.panelFormatFile = a.options.value(QStringLiteral("registers"));
    if (file && out.panelFormatFile.isEmpty())
        return QStringLiteral("--registers takes a register file");
    return {};
}

// convert's output is a bitmap file, and its name says so: a name ending in
// ".bmp", letter case aside. An empty name is left to the save, which says
// that it is empty.
Problem bitmapOutputName(const QString& name) {
    // Only the ending is looked at: "out.BMP" passes and "out.png" is refused before any picture
    // is read.
    if (name.isEmpty() || name.endsWith(QStringLiteral(".bmp"), Qt::CaseInsensitive))
        return {};
    return QStringLiteral("OUT must be a .bmp file name, not \"%1\"").arg(name);
}

// --size, --fit, --dither and --background; the first refused is told.
Problem conversionOptions(const Arguments& a, ConvertOptions& out) {
    // The names come from the conversion code, which also checks and stores each value. The order
    // of its list decides which of several bad values is told. A choice added there needs an entry
    // in conversionSpecs as well, or splitArguments refuses it as unknown before this loop sees
    // it.
    for (const QString& name : conversionChoiceNames())
        if (const auto it = a.options.constFind(name); it != a.options.constEnd())
            if (Problem p =
                    readConversionChoice(name, *it, QStringLiteral("--") + name, out.conversion);
                !p.isEmpty())
                return p;
    return {};
}

// A place on the panel, "X,Y" in pixels.
Problem placeOption(const Arguments& a, std::optional<QPoint>& out) {
    // Leaves out unset when --at is absent, so an unset place differs from the place 0,0.
    if (!a.options.contains(QStringLiteral("at")))
        return {};
    // Five digits at most, so toInt() cannot overflow. The pattern still lets through values up to
    // 99999, hence the comparison with 65535: "70000,0" matches and is then refused. Spaces and
    // signs do not match, so "10, 20" is refused too.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,5}),([0-9]{1,5})$"));
    const QString text = a.options.value(QStringLiteral("at"));
    const auto match = pattern.match(text);
    if (!match.hasMatch() || match.captured(1).toInt() > 65535 || match.captured(2).toInt() > 65535)
        return QStringLiteral("--at takes X,Y: the top left pixel's place in pixels, each from 0 "
                              "to 65535, not \"%1\"")
            .arg(text);
    out = QPoint(match.captured(1).toInt(), match.captured(2).toInt());
    return {};
}

// --eeprom and --display: where a block is stored and where it is shown;
// --eeprom-size: the EEPROM it is stored in.
Problem addressOptions(const Arguments& a, SendOptions& send) {
    // Unlike the other option readers, this one sets both addresses even when their options are
    // absent: they become 0, whatever send held before. The EEPROM size is passed straight through
    // and so keeps its value when not given.
    qint64 value = 0;
    if (Problem p = number(a, QStringLiteral("eeprom"), 0, MaxAddress24, value); !p.isEmpty())
        return p;
    send.eepromAddress = std::uint32_t(value);
    // The variable is used twice and number() does not touch it when its option is absent. Without
    // this reset, "--eeprom 0x1000" alone would make the display address 4096 as well.
    value = 0;
    if (Problem p = number(a, QStringLiteral("display"), 0, MaxAddress24, value); !p.isEmpty())
        return p;
    send.displayAddress = std::uint32_t(value);
    return number(a, QStringLiteral("eeprom-size"), 1, MaxEepromSize, send.eepromSize);
}

// Options that go only with some of a subcommand's forms.
Problem onlyWith(const Arguments& a, const QStringList& options, bool allowed,
                 const QString& form) {
    // Says nothing about options that are required; it only refuses those listed that do not
    // belong to the form in use. With allowed false it names the first one found, in the order of
    // the list.
    if (allowed)
        return {};
    for (const QString& option : options)
        if (a.options.contains(option) || a.repeated.contains(option))
            return QStringLiteral("--%1 goes with %2").arg(option, form);
    return {};
}

// Defined apart from the table row because the build of layout quotes it again in its message
// about an unknown action.
const QString layoutUsage = QStringLiteral("layout plan|send|export LAYOUT.json [OPTIONS]");

// Shared in the same way by the registers row and by its message about an unknown action.
const QString registersUsage =
    QStringLiteral("registers read [FILE.hex] | write FILE.hex | init [OPTIONS]");

// The simplest row: no options of its own and no arguments, so the build has only the action to
// set. The settings that matter to it, such as --baud and --timeout, are read by linkOptions.
Subcommand probeSubcommand() {
    return Subcommand{
        .name = QStringLiteral("probe"),
        .summary = QStringLiteral("find the module and print the line speed that answered"),
        .usage = QStringLiteral("probe [OPTIONS]"),
        .description =
            QStringLiteral("Finds the module and prints, on standard output, the line speed that\n"
                           "answered (exit 0), or says that it was not found (exit 1). Each speed\n"
                           "is tried twice, each probe awaited up to 0.5 s (--timeout when\n"
                           "shorter). With --baud it probes at that speed only, waiting the whole\n"
                           "reply time-out.\n"),
        .arguments = {.fewest = 0, .most = 0},
        .build = [](const Arguments&, Invocation& run) {
            // The build functions are lambdas whose return type is deduced, so they return
            // Problem() where the plain functions return {}: a braced list gives the compiler
            // nothing to deduce from.
            run.action = Invocation::Probe;
            return Problem();
        }};
}

// The row for downloading one picture. Its build sets up the conversion, then where the picture is
// stored and shown, and last the line speed, and stops at the first problem.
Subcommand sendSubcommand() {
    return Subcommand{
        .name = QStringLiteral("send"),
        .summary = QStringLiteral("download a bitmap into the EEPROM, and show it"),
        .usage =
            QStringLiteral("send FILE.bmp [--eeprom ADDR] [--compressed] [--show [--display ADDR | "
                           "--at X,Y]] [--eeprom-size N] [--speed RATE [--keep-speed]] [OPTIONS]"),
        .description = QStringLiteral(
            "Or, converting any picture: orvik send PICTURE --convert [--registers FILE.hex]\n"
            "    [--size WxH] [--fit ...] [--dither ...] [--background RRGGBB] "
            "[...]\n\n"
            "Reads the bitmap and downloads its pixel bytes, unconverted and row by\n"
            "row from the top, into the module's EEPROM, every byte acknowledged.\n"
            "On a terminal a progress line on standard error shows the bytes sent,\n"
            "the percentage, the bytes per second and the time left.\n"
            "With --convert, any picture (PNG, JPEG, GIF, BMP, ...) is first\n"
            "converted in memory to the panel's format, as orvik convert does; the\n"
            "format is read from the module unless --registers gives it.\n"
            "When the panel's format is known (--convert, --registers or\n"
            "--from-module) and the picture's size or depth differs from it, the\n"
            "picture is sent all the same and standard error says what the panel\n"
            "will do with it.\n"),
        .options = QList<OptionSpec>{{QStringLiteral("eeprom"), true},
                                     {QStringLiteral("compressed"), false},
                                     {QStringLiteral("show"), false},
                                     {QStringLiteral("display"), true},
                                     {QStringLiteral("at"), true},
                                     {QStringLiteral("eeprom-size"), true},
                                     {QStringLiteral("convert"), false}} +
                   speedChoiceSpecs + panelSourceSpecs + conversionSpecs,
        .optionsHelp =
            QStringLiteral(
                "  --eeprom ADDR     the EEPROM address to write from; default 0\n"
                "  --compressed      download the picture run-length encoded\n"
                "  --show            then copy it onto the display, a block of the picture's\n"
                "                    size (its row bytes by its height), compressed with\n"
                "                    --compressed\n"
                "  --display ADDR    the display address the block goes to; default 0\n"
                "  --at X,Y          or the block's top left pixel on the panel: the display\n"
                "                    address is Y x pitch + X x depth / 8 for the panel of\n"
                "                    --convert, --registers or --from-module (else 320 x 240\n"
                "                    at 8 bits); X must start a byte\n"
                "  --eeprom-size N   the EEPROM's size in bytes; default 131072. A download\n"
                "                    that would pass its end is refused before a byte is sent\n"
                "  --convert         convert the picture for the panel first\n") +
            speedChoiceHelp + panelSourceHelp + conversionHelp +
            QStringLiteral("                    (--size, --fit, --dither and --background go "
                           "with --convert)\n"),
        .arguments = {.fewest = 1, .most = 1},
        .build = [](const Arguments& a, Invocation& run) {
            run.action = Invocation::Send;
            // Exactly one argument is certain here, as the row's fewest and most are both 1.
            run.pictureFile = a.positional.at(0);
            run.convert.enabled = a.options.contains(QStringLiteral("convert"));
            // Without --convert these options would have no effect, so they are refused by name.
            // The test comes before conversionOptions, so "--fit wrong" without --convert is told
            // as misplaced and not as a bad value.
            if (!run.convert.enabled)
                for (const OptionSpec& option : conversionSpecs)
                    if (a.options.contains(option.name))
                        return QStringLiteral("--%1 goes with --convert").arg(option.name);
            if (Problem p = panelSourceOptions(a, run.convert); !p.isEmpty())
                return p;
            if (Problem p = conversionOptions(a, run.convert); !p.isEmpty())
                return p;
            // Converting for the module needs its format: read it unless a
            // register file gives it.
            run.convert.fromModule = run.convert.enabled && run.convert.panelFormatFile.isEmpty();
            run.send.compressed = a.options.contains(QStringLiteral("compressed"));
            run.send.show = a.options.contains(QStringLiteral("show"));
            // Both options say where the picture appears, which means something only when it is
            // also shown.
            for (const QString& option : {QStringLiteral("display"), QStringLiteral("at")})
                if (a.options.contains(option) && !run.send.show)
                    return QStringLiteral("--%1 goes with --show").arg(option);
            // Two ways of giving the same display address, one as a number and one as a pixel
            // place. Neither is required here, in contrast to show --eeprom, which needs exactly
            // one.
            if (a.options.contains(QStringLiteral("display")) &&
                a.options.contains(QStringLiteral("at")))
                return QStringLiteral("--display and --at exclude each other");
            if (Problem p = placeOption(a, run.send.at); !p.isEmpty())
                return p;
            if (Problem p = addressOptions(a, run.send); !p.isEmpty())
                return p;
            return speedChoiceOptions(a, run.send.speed, run.send.keepSpeed);
        }};
}

// The row for turning a picture into a bitmap file. It shares its option readers with send but
// takes the conversion as given, since converting is all it does.
Subcommand convertSubcommand() {
    return Subcommand{
        .name = QStringLiteral("convert"),
        .summary = QStringLiteral("convert any picture into a bitmap of the panel's format"),
        .usage = QStringLiteral("convert PICTURE OUT.bmp [--registers FILE.hex | --from-module] "
                                "[--size WxH] [--fit contain|cover|stretch] [--dither "
                                "diffusion|ordered|none] [--background RRGGBB] [OPTIONS]"),
        .description = QStringLiteral(
            "Reads a picture in any format Qt reads (PNG, JPEG, GIF, BMP of any depth,\n"
            "WebP and TIFF with the image format plugins), turns it upright by its\n"
            "Exif orientation, shows its transparent parts over the background, fits\n"
            "it to the panel and dithers it to the panel's colours. OUT.bmp is an\n"
            "uncompressed bitmap of the panel's depth whose bytes are what the panel\n"
            "needs: orvik send OUT.bmp downloads it, and its palette holds the colours\n"
            "the panel shows, so any viewer shows what the panel will. It is written\n"
            "whole or not at all. The panel's format comes from --registers, or with\n"
            "--from-module from the module; otherwise it is 320 x 240 at 8 bits a\n"
            "pixel. Standard output tells the format and the download's size and time,\n"
            "at the line speed of --baud, else the one the module answered at with\n"
            "--from-module, else 19200. The other link options count only with\n"
            "--from-module.\n"),
        .options = panelSourceSpecs + conversionSpecs,
        .optionsHelp = panelSourceHelp + conversionHelp,
        .arguments = {.fewest = 2, .most = 2},
        .build = [](const Arguments& a, Invocation& run) {
            run.action = Invocation::Convert;
            run.pictureFile = a.positional.at(0);
            // Set without an option, because --convert belongs to send and is not accepted here.
            run.convert.enabled = true;
            run.convert.output = a.positional.at(1);
            // Checked first, so a wrong output name is told before any fault in the options.
            if (Problem p = bitmapOutputName(run.convert.output); !p.isEmpty())
                return p;
            if (Problem p = panelSourceOptions(a, run.convert); !p.isEmpty())
                return p;
            return conversionOptions(a, run.convert);
        }};
}

// One row for three actions. The table can only state one range of arguments, 1 to 2, so the build
// checks for itself which action may or must have a file.
Subcommand registersSubcommand() {
    return Subcommand{
        .name = QStringLiteral("registers"),
        .summary = QStringLiteral("read, write or initialise the module's 81 registers"),
        .usage = registersUsage,
        .description = QStringLiteral(
            "The module's 81 registers: the display controller's set-up, the colour\n"
            "table and the module's own set-up.\n"
            "\n"
            "  read [FILE.hex]   reads all 81 registers and saves them as a register\n"
            "                    file, the one the register window saves: 162\n"
            "                    hexadecimal digits, colours with their lower four bits\n"
            "                    cleared. Without FILE the digits go to standard\n"
            "                    output, with a line end. A read in which any reply is\n"
            "                    missing fails with exit 1 and writes nothing: a file\n"
            "                    already there stays as it was.\n"
            "  write FILE.hex    loads the register file, as the register file window\n"
            "                    does, and writes all 81 registers to the module. A\n"
            "                    file that cannot be loaded is refused (exit 4) before\n"
            "                    anything is sent.\n"
            "  init              tells the module to initialise from its registers.\n"),
        .arguments = {.fewest = 1, .most = 2},
        .build = [](const Arguments& a, Invocation& run) {
            const QString& action = a.positional.at(0);
            // The arguments after the action: 0 or 1, since the row allows two in all.
            const qsizetype files = a.positional.size() - 1;
            // read accepts both counts. Without a file, registerFile stays as it was in the fresh
            // Invocation.
            if (action == QLatin1String("read")) {
                run.action = Invocation::ReadRegisters;
            } else if (action == QLatin1String("write")) {
                run.action = Invocation::WriteRegisters;
                if (files == 0)
                    return QStringLiteral("write needs a register file; usage: orvik "
                                          "registers write FILE.hex [OPTIONS]");
            } else if (action == QLatin1String("init")) {
                run.action = Invocation::Initialise;
                if (files > 0)
                    return QStringLiteral("unexpected argument \"%1\"; usage: orvik "
                                          "registers init [OPTIONS]")
                        .arg(a.positional.at(1));
            } else {
                return QStringLiteral("unknown action \"%1\"; usage: orvik %2")
                    .arg(action, registersUsage);
            }
            // Only read and write get here with a file, because init has already refused one.
            if (files > 0)
                run.registerFile = a.positional.at(1);
            return Problem();
        }};
}

// One row for plan, send and export. The option table accepts the options of the three together,
// and the build then refuses those that do not belong to the action given.
Subcommand layoutSubcommand() {
    return Subcommand{
        .name = QStringLiteral("layout"),
        .summary = QStringLiteral("plan, send or export several pictures laid out in the EEPROM"),
        .usage = layoutUsage,
        .description = QStringLiteral(
            "Several pictures kept in the module's EEPROM, named by a layout file\n"
            "(JSON: the panel, the EEPROM's size, and for each picture its name, its\n"
            "file, orvik convert's choices, raw or compressed, a fixed EEPROM address,\n"
            "its place on the panel, and whether the module shows it at power-up).\n"
            "\n"
            "  plan LAYOUT.json    converts every picture as orvik convert does, packs\n"
            "                      them into the EEPROM in file order around the fixed\n"
            "                      ones, and prints the map and the EEPROM used and\n"
            "                      free. A layout that cannot be planned exits 4 with\n"
            "                      every reason.\n"
            "  send LAYOUT.json    plans (nothing is sent when that fails), then\n"
            "                      downloads each picture to its address, with one\n"
            "                      progress line for the whole layout. A power-up\n"
            "                      picture also sets registers 72 to 75, written\n"
            "                      alone.\n"
            "  export LAYOUT.json  writes the map as JSON, the EEPROM image (what the\n"
            "                      EEPROM holds after layout send, FF where nothing is\n"
            "                      stored), a C header and a C driver for the\n"
            "                      firmware.\n"
            "\n"
            "The panel's format comes from --registers or --from-module, else from the\n"
            "layout's \"panel\"; a layout without one is refused. The link options\n"
            "count for send and with --from-module.\n"),
        .options = QList<OptionSpec>{{QStringLiteral("only"), true, true},
                                     {QStringLiteral("show"), false},
                                     {QStringLiteral("map"), true},
                                     {QStringLiteral("image"), true},
                                     {QStringLiteral("header"), true},
                                     {QStringLiteral("driver"), true}} +
                   speedChoiceSpecs + panelSourceSpecs,
        .optionsHelp =
            QStringLiteral(
                "  --only NAME       send: only this picture (repeatable); the others\n"
                "                    keep their addresses: refused unless the record of\n"
                "                    the sends beside the layout (LAYOUT.sent.json)\n"
                "                    shows that they stay as the plan has them\n"
                "  --show            send: then show every placed picture at its place,\n"
                "                    in file order\n"
                "  --map OUT.json    export: the map\n"
                "  --image OUT.bin   export: the EEPROM image, for an EEPROM programmer\n"
                "  --header OUT.h    export: the C header (C99); - for an output is\n"
                "                    standard output\n"
                "  --driver DIR      export: a C99 driver for the firmware into DIR (made\n"
                "                    when missing): orvik.h and orvik.c, the module's\n"
                "                    commands, and orvik_layout.h and orvik_layout.c, the\n"
                "                    layout's pictures and screens; yours to use in any\n"
                "                    firmware (MIT-0)\n") +
            speedChoiceHelp +
            QStringLiteral("                    (--speed and --keep-speed go with send)\n") +
            panelSourceHelp,
        .arguments = {.fewest = 2, .most = 2},
        .build = [](const Arguments& a, Invocation& run) {
            // The action and the layout file are both required by the row's counts, so both can be
            // read at once. The action is checked before the options, as the rules for them depend
            // on it.
            const QString& action = a.positional.at(0);
            run.layout.file = a.positional.at(1);
            if (action == QLatin1String("plan"))
                run.action = Invocation::LayoutPlan;
            else if (action == QLatin1String("send"))
                run.action = Invocation::LayoutSend;
            else if (action == QLatin1String("export"))
                run.action = Invocation::LayoutExport;
            else
                return QStringLiteral("unknown action \"%1\"; usage: orvik %2")
                    .arg(action, layoutUsage);
            // For plan both of these are false, so it refuses the options of send and those of
            // export alike.
            const bool send = run.action == Invocation::LayoutSend;
            const bool exporting = run.action == Invocation::LayoutExport;
            if (Problem p = onlyWith(a,
                                     {QStringLiteral("only"), QStringLiteral("show"),
                                      QStringLiteral("speed"), QStringLiteral("keep-speed")},
                                     send, QStringLiteral("layout send"));
                !p.isEmpty())
                return p;
            // The four outputs of export in one list, used for three checks: that they go only
            // with export, that at least one is given, and that none is given with an empty name.
            const QStringList outputs{QStringLiteral("map"), QStringLiteral("image"),
                                      QStringLiteral("header"), QStringLiteral("driver")};
            if (Problem p = onlyWith(a, outputs, exporting, QStringLiteral("layout export"));
                !p.isEmpty())
                return p;
            // An export without an output would have nothing to write, so it is refused here.
            if (exporting && std::none_of(outputs.begin(), outputs.end(),
                                          [&](const QString& o) { return a.options.contains(o); }))
                return QStringLiteral("export needs --map, --image, --header or --driver");
            // An empty name has to be refused while contains() can still tell it apart. Once
            // copied into the fields below, "--map=" would look the same as no --map.
            for (const QString& output : outputs)
                if (a.options.contains(output) && a.options.value(output).isEmpty())
                    return QStringLiteral("--%1 takes a file name").arg(output);
            // Holds the names in the order given, or an empty list when --only is absent. Names
            // are not compared with the layout here, nor are repeated ones dropped.
            run.layout.only = a.repeated.value(QStringLiteral("only"));
            run.layout.show = a.options.contains(QStringLiteral("show"));
            run.layout.mapFile = a.options.value(QStringLiteral("map"));
            run.layout.imageFile = a.options.value(QStringLiteral("image"));
            run.layout.headerFile = a.options.value(QStringLiteral("header"));
            run.layout.driverDir = a.options.value(QStringLiteral("driver"));
            // The other outputs may be "-" for standard output, but a driver is several files and
            // needs a folder. splitArguments passes "-" on as a value like any other text.
            if (run.layout.driverDir == QLatin1String("-"))
                return QStringLiteral("--driver takes a folder, not standard output");
            if (Problem p = speedChoiceOptions(a, run.layout.speed, run.layout.keepSpeed);
                !p.isEmpty())
                return p;
            return panelSourceOptions(a, run.convert);
        }};
}

// The row for showing a stored picture, in two forms told apart by whether a NAME is given. With a
// NAME the block is described by the layout; without one the options must describe it.
Subcommand showSubcommand() {
    return Subcommand{
        .name = QStringLiteral("show"),
        .summary = QStringLiteral("show a picture stored in the EEPROM, nothing downloaded"),
        .usage = QStringLiteral("show NAME --layout LAYOUT.json [--at X,Y] [OPTIONS]"),
        .description = QStringLiteral(
            "Or: orvik show --eeprom ADDR --size WxH [--compressed] (--at X,Y |\n"
            "    --display ADDR) [--eeprom-size N] [--registers FILE.hex | --from-module]\n"
            "    [OPTIONS]\n"
            "\n"
            "Copies a picture already stored in the EEPROM onto the display with one\n"
            "block transfer; nothing is downloaded. NAME is a picture of the layout\n"
            "(planned as layout plan plans it), shown at its place or at --at. The\n"
            "second form names the block itself: its EEPROM address, its size in\n"
            "pixels (the width in bytes follows from the panel's depth), compressed\n"
            "or not, and where it goes.\n"),
        .options = QList<OptionSpec>{{QStringLiteral("layout"), true},
                                     {QStringLiteral("at"), true},
                                     {QStringLiteral("eeprom"), true},
                                     {QStringLiteral("size"), true},
                                     {QStringLiteral("compressed"), false},
                                     {QStringLiteral("display"), true},
                                     {QStringLiteral("eeprom-size"), true}} +
                   panelSourceSpecs,
        .optionsHelp =
            QStringLiteral(
                "  --layout FILE     the layout that holds NAME\n"
                "  --at X,Y          the block's top left pixel on the panel; the display\n"
                "                    address is Y x pitch + X x depth / 8; X must start a\n"
                "                    byte\n"
                "  --eeprom ADDR     where the block is stored\n"
                "  --size WxH        the block's width in pixels and height in rows\n"
                "  --compressed      the block is stored run-length encoded\n"
                "  --display ADDR    the display address, instead of --at\n"
                "  --eeprom-size N   the EEPROM's size in bytes; default 131072. A block that\n"
                "                    would pass its end is refused before a byte is sent\n") +
            panelSourceHelp,
        .arguments = {.fewest = 0, .most = 1},
        .build = [](const Arguments& a, Invocation& run) {
            run.action = Invocation::Show;
            const bool byName = !a.positional.isEmpty();
            // --at and the source of the panel's format belong to both forms, so they are read
            // before the forms part.
            if (Problem p = placeOption(a, run.send.at); !p.isEmpty())
                return p;
            if (Problem p = panelSourceOptions(a, run.convert); !p.isEmpty())
                return p;
            if (byName) {
                run.layout.pictureName = a.positional.at(0);
                run.layout.file = a.options.value(QStringLiteral("layout"));
                // Catches both a missing --layout and an empty file name, since value() gives an
                // empty text for either.
                if (run.layout.file.isEmpty())
                    return QStringLiteral("show NAME needs --layout LAYOUT.json");
                // These options describe a block by hand, which a NAME leaves to the layout. With
                // allowed false the first one given is refused, as in "--size goes with show
                // --eeprom, not with NAME". When none is given the result is empty and the build
                // is done.
                return onlyWith(a,
                                {QStringLiteral("eeprom"), QStringLiteral("size"),
                                 QStringLiteral("compressed"), QStringLiteral("display"),
                                 QStringLiteral("eeprom-size")},
                                false, QStringLiteral("show --eeprom, not with NAME"));
            }
            // From here on there is no NAME, so a layout would have nothing to pick from it.
            if (a.options.contains(QStringLiteral("layout")))
                return QStringLiteral("--layout goes with a picture's NAME");
            // An address and a size are the least that describes a block. This test also answers a
            // bare "show", which is why its message names both forms.
            if (!a.options.contains(QStringLiteral("eeprom")) ||
                !a.options.contains(QStringLiteral("size")))
                return QStringLiteral("show needs NAME --layout LAYOUT.json, or --eeprom ADDR "
                                      "--size WxH");
            // The two are equal when both are given or neither is, so this single comparison
            // enforces exactly one of them.
            if (a.options.contains(QStringLiteral("at")) ==
                a.options.contains(QStringLiteral("display")))
                return QStringLiteral("show --eeprom needs either --at X,Y or --display ADDR");
            if (Problem p = addressOptions(a, run.send); !p.isEmpty())
                return p;
            const QString size = a.options.value(QStringLiteral("size"));
            // Left unset by a text that is not a size, which the next test turns into a usage
            // error. The size of a stored block goes into send, apart from the conversion's
            // choices that --size sets for send and convert.
            run.send.blockSize = sizeFromText(size);
            if (!run.send.blockSize)
                return QStringLiteral("--size takes WIDTHxHEIGHT, the width in pixels and the "
                                      "height in rows, each from 1 to %1, not \"%2\"")
                    .arg(MaxConvertedHeight)
                    .arg(size);
            run.send.compressed = a.options.contains(QStringLiteral("compressed"));
            return Problem();
        }};
}

// The row for writing text. The text is one argument, so words with spaces between them have to be
// quoted in the shell.
Subcommand textSubcommand() {
    return Subcommand{.name = QStringLiteral("text"),
                      .summary = QStringLiteral("write text in the module's text mode"),
                      .usage = QStringLiteral(
                          "text TEXT [--x N --y N] [--size 8x8|8x16] [--fg N --bg N] [OPTIONS]"),
                      .description = QStringLiteral(
                          "Writes TEXT on the panel in the module's text mode, after setting the\n"
                          "character size and colours and the position when they are given.\n"
                          "The text is sent in the module's character set (Windows-1252); a\n"
                          "line break goes as CR LF.\n"),
                      .options = attributeSpecs + positionSpecs,
                      .optionsHelp = attributeHelp + positionHelp,
                      .arguments = {.fewest = 1, .most = 1},
                      .build = [](const Arguments& a, Invocation& run) {
                          run.action = Invocation::Text;
                          run.console.text = a.positional.at(0);
                          // Tries the text's conversion to the module's codes only to refuse what
                          // cannot be converted. The codes are dropped and the text itself is kept
                          // in the invocation, so the refusal comes as a usage error and not in
                          // the middle of a job.
                          if (const auto codes = console::textBoxCodes(run.console.text); !codes)
                              return codes.problem;
                          if (Problem p = attributeOptions(a, run.console); !p.isEmpty())
                              return p;
                          return positionOptions(a, run.console);
                      }};
}

// Takes the same options as text, read by the same two functions, but no argument.
Subcommand charsetSubcommand() {
    return Subcommand{
        .name = QStringLiteral("charset"),
        .summary = QStringLiteral("show the module's character set, the codes 30 to 255"),
        .usage =
            QStringLiteral("charset [--x N --y N] [--size 8x8|8x16] [--fg N --bg N] [OPTIONS]"),
        .description =
            QStringLiteral("Shows the module's character set, the codes 30 to 255, at the writing\n"
                           "position, after setting the character size and colours and the\n"
                           "position when they are given.\n"),
        .options = attributeSpecs + positionSpecs,
        .optionsHelp = attributeHelp + positionHelp,
        .arguments = {.fewest = 0, .most = 0},
        .build = [](const Arguments& a, Invocation& run) {
            run.action = Invocation::Charset;
            if (Problem p = attributeOptions(a, run.console); !p.isEmpty())
                return p;
            return positionOptions(a, run.console);
        }};
}

// Takes the size and colours only, so --x and --y are refused by splitArguments as unknown
// options.
Subcommand clearSubcommand() {
    return Subcommand{.name = QStringLiteral("clear"),
                      .summary = QStringLiteral("clear the panel to the background colour"),
                      .usage = QStringLiteral("clear [--size 8x8|8x16] [--fg N --bg N] [OPTIONS]"),
                      .description = QStringLiteral(
                          "Clears the panel to the background colour, after setting the character\n"
                          "size and colours when they are given.\n"),
                      .options = attributeSpecs,
                      .optionsHelp = attributeHelp,
                      .arguments = {.fewest = 0, .most = 0},
                      .build = [](const Arguments& a, Invocation& run) {
                          run.action = Invocation::Clear;
                          return attributeOptions(a, run.console);
                      }};
}

// Every subcommand, in the order the help lists them.
const QList<Subcommand>& subcommands() {
    // Built on the first call and constant afterwards. The rows copy option lists and help texts
    // defined at namespace level above, so the first call must come after those have been
    // initialised. A new subcommand has to be added here to be found and listed.
    static const QList<Subcommand> list{
        probeSubcommand(),     sendSubcommand(),    convertSubcommand(),
        registersSubcommand(), layoutSubcommand(),  showSubcommand(),
        textSubcommand(),      charsetSubcommand(), clearSubcommand()};
    return list;
}

// The pointer leads into the static list and so stays valid until the program ends. Names are
// compared exactly, letter case included. "help" is not in the table: parseCommandLine and
// mainHelp treat it apart.
const Subcommand* findSubcommand(const QString& name) {
    for (const Subcommand& s : subcommands())
        if (s.name == name)
            return &s;
    return nullptr;
}

QString mainHelp() {
    QString text =
        QStringLiteral("Usage: orvik [SUBCOMMAND [OPTIONS]]\n"
                       "\n"
                       "Without a subcommand, orvik opens its windows. With one, it does that one\n"
                       "job without windows (no display needed) and ends with an exit code that\n"
                       "tells how it went; failures are told on standard error.\n"
                       "\n"
                       "Subcommands:\n");
    // Names are padded to 11 columns so that the summaries line up: "registers", with nine letters
    // the longest, gets two spaces after it. A longer name than 11 would not be cut but would push
    // its summary to the right.
    for (const Subcommand& s : subcommands())
        text += QStringLiteral("  %1%2\n").arg(s.name.leftJustified(11), s.summary);
    text += QStringLiteral("  %1%2\n")
                .arg(QStringLiteral("help").leftJustified(11),
                     QStringLiteral("this text; help SUBCOMMAND: that subcommand's"));
    text += QStringLiteral("\n") + linkOptionsHelp +
            QStringLiteral("\nOther options:\n"
                           "  --version         the program's version\n"
                           "\n") +
            exitCodesHelp;
    return text;
}

QString subcommandHelp(const Subcommand& s) {
    QString text = QStringLiteral("Usage: orvik %1\n\n%2").arg(s.usage, s.description);
    // Rows without options of their own, probe and registers, get no "Options:" heading; the
    // options shared by the subcommands follow under their own.
    if (!s.optionsHelp.isEmpty())
        text += QStringLiteral("\nOptions:\n") + s.optionsHelp;
    return text + QStringLiteral("\n") + linkOptionsHelp + QStringLiteral("\n") + exitCodesHelp;
}

// Makes the result for a command line that cannot be run: a message with a pointer to the help,
// and the usage exit code. The invocation is not set, so a caller can tell this from a command to
// carry out.
Parsed usageError(const QString& problem) {
    Parsed p;
    p.error = QStringLiteral("orvik: %1\nTry 'orvik --help'.\n").arg(problem);
    p.exitCode = ExitUsage;
    return p;
}

// Makes the result for a command line that only asks for text. The exit code keeps its initial
// value and no invocation is set.
Parsed print(const QString& text) {
    Parsed p;
    p.output = text;
    return p;
}

bool isHelp(const QString& a) {
    return a == QLatin1String("--help") || a == QLatin1String("-h");
}

// Splits the arguments after the subcommand into options and the rest.
// "--name value" and "--name=value" both give a value; "--" ends the options.
Problem splitArguments(const QStringList& args, const QList<OptionSpec>& specs, Arguments& out) {
    // Once set, even arguments that begin with a dash are positional, which is how "orvik text --
    // --hello" writes "--hello".
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // A lone "-" counts as an argument and not as an option. An empty argument does too, since
        // it does not begin with a dash.
        if (optionsEnded || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-")) {
            out.positional << a;
            continue;
        }
        if (a == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // The only option with a single dash is -h, and parseCommandLine has looked for it
        // already.
        if (!a.startsWith(QLatin1String("--")))
            return QStringLiteral("unknown option %1").arg(a);
        QString name = a.mid(2);
        // Unset means that no "=" was written, whereas "--port=" gives an empty value. The
        // difference matters below: an unset value is taken from the next argument, an empty one
        // is kept.
        std::optional<QString> value;
        // Splits at the first "=", so a value may contain more of them: "--port=a=b" gives "a=b"
        // for port. The value must be taken before the name is cut short.
        if (const qsizetype eq = name.indexOf(QLatin1Char('=')); eq >= 0) {
            value = name.mid(eq + 1);
            name.truncate(eq);
        }
        // The first entry of that name counts. The shared options stand in front of the
        // subcommand's, so a subcommand that listed a name already used there would not get its
        // own entry.
        const auto entry = std::find_if(specs.begin(), specs.end(),
                                        [&](const OptionSpec& s) { return s.name == name; });
        if (entry == specs.end())
            return QStringLiteral("unknown option --%1").arg(name);
        if (!entry->takesValue) {
            if (value)
                return QStringLiteral("--%1 takes no value").arg(name);
            // Giving a flag twice is accepted, as the second insert stores the same empty text.
            // Only options with a value are refused when repeated.
            out.options.insert(name, QString());
            continue;
        }
        if (!value) {
            // The next argument is taken whatever it looks like, even with a leading dash, so
            // "--map --image" makes "--image" the value of map. Moving i on keeps it from being
            // read again as an argument of its own.
            if (i + 1 >= args.size())
                return QStringLiteral("--%1 needs a value").arg(name);
            value = args.at(++i);
        }
        if (entry->repeatable) {
            // The first use creates the list and later ones add to it, so "--only a --only b"
            // gives a, then b.
            out.repeated[name] << *value;
            continue;
        }
        // Neither of two different values is plainly the one meant, so the command line is refused
        // and the last one does not win.
        if (out.options.contains(name))
            return QStringLiteral("--%1 is given twice").arg(name);
        out.options.insert(name, *value);
    }
    return {};
}

} // namespace

// Decides between a command line and the windows. The arguments must come without the program's
// name, as the first is taken for the subcommand. A first argument without a dash counts as a
// command line even when no such subcommand exists, so that a misspelt one gets a message from
// parseCommandLine. Other dashed arguments, apart from help, the version and the shared options,
// give false.
bool wantsCommandLine(const QStringList& arguments) {
    if (arguments.isEmpty())
        return false;
    const QString& first = arguments.first();
    if (!first.startsWith(QLatin1Char('-')) || isHelp(first) || first == QLatin1String("--version"))
        return true;
    // One of the subcommands' options before any subcommand: the command
    // line was meant, and is told where the subcommand goes.
    const QString name = first.mid(2).section(QLatin1Char('='), 0, 0);
    // The test for two dashes is needed because the name was cut at a fixed place: "-xport" would
    // also leave "port". With "--port=COM2" the text after the dashes is "port=COM2", and its part
    // before "=" is found in the list.
    return first.startsWith(QLatin1String("--")) &&
           std::any_of(linkOptionSpecs().begin(), linkOptionSpecs().end(),
                       [&](const OptionSpec& s) { return s.name == name; });
}

// Turns the arguments into text to print, a usage error or an invocation to carry out, and does
// nothing with the module or files itself. The arguments after the subcommand are split using its
// option table, counted, and then read first by linkOptions and last by the subcommand's build,
// each step relying on the ones before it.
Parsed parseCommandLine(const QStringList& arguments) {
    if (arguments.isEmpty() || isHelp(arguments.first()))
        return print(mainHelp());
    const QString& first = arguments.first();
    if (first == QLatin1String("--version"))
        return print(QStringLiteral("orvik " ORVIK_VERSION "\n"));
    if (first == QLatin1String("help")) {
        if (arguments.size() == 1)
            return print(mainHelp());
        const Subcommand* s = findSubcommand(arguments.at(1));
        // More than one name after help is refused even when the first is known. The message
        // repeats what followed "help", joined by spaces.
        if (!s || arguments.size() > 2)
            return usageError(
                QStringLiteral("no help for \"%1\"").arg(arguments.mid(1).join(QLatin1Char(' '))));
        return print(subcommandHelp(*s));
    }
    // Reached for an option in front of the subcommand, such as "--port COM2 probe". Help and the
    // version were dealt with above.
    if (first.startsWith(QLatin1Char('-')))
        return usageError(
            QStringLiteral("the subcommand comes first: orvik SUBCOMMAND [OPTIONS] (%1 came first)")
                .arg(first));
    const Subcommand* s = findSubcommand(first);
    if (!s)
        return usageError(QStringLiteral("unknown subcommand \"%1\"").arg(first));

    const QStringList rest = arguments.mid(1);
    // Help is looked for before the options are checked, so "orvik send --help" prints it although
    // the file is missing. With a "--" among the arguments the search is left out, so that "orvik
    // text -- -h" can write "-h" as its text.
    if (std::any_of(rest.begin(), rest.end(), isHelp) && !rest.contains(QStringLiteral("--")))
        return print(subcommandHelp(*s));
    Arguments a;
    // splitArguments checks the names and whether a value is present, but not what the values
    // mean; that is left to linkOptions and build.
    if (Problem p = splitArguments(rest, linkOptionSpecs() + s->options, a); !p.isEmpty())
        return usageError(QStringLiteral("%1: %2").arg(s->name, p));
    // Has to come before build, which reads positional arguments by index.
    if (a.positional.size() < s->arguments.fewest)
        return usageError(
            QStringLiteral("%1: too few arguments; usage: orvik %2").arg(s->name, s->usage));
    // The list counts from 0, so the entry at most is the first one too many: with most 1 and two
    // arguments, at(1) is the second.
    if (a.positional.size() > s->arguments.most)
        return usageError(QStringLiteral("%1: unexpected argument \"%2\"; usage: orvik %3")
                              .arg(s->name, a.positional.at(s->arguments.most), s->usage));
    // Starts from the initial values of its members, which are the defaults for what the command
    // line leaves out. If a step below fails, it may be partly filled, but it is then dropped and
    // only the message goes back.
    Invocation run;
    if (Problem p = linkOptions(a, run.link); !p.isEmpty())
        return usageError(QStringLiteral("%1: %2").arg(s->name, p));
    // Comes after the link options, so a bad --baud is told before a fault in the subcommand's own
    // options.
    if (Problem p = s->build(a, run); !p.isEmpty())
        return usageError(QStringLiteral("%1: %2").arg(s->name, p));
    Parsed parsed;
    // The sole place where an invocation is handed back, reached only when no step above reported
    // a problem.
    parsed.invocation = run;
    return parsed;
}

} // namespace orvik::cli
