// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's arguments: which runs take the command line, what each
// argument becomes, and the usage errors.
#include "cli/CommandLine.h"

#include <QTest>

using namespace orvik::cli;

// Feeds argument lists to wantsCommandLine, parseCommandLine and strictNumber and compares what
// comes back. In these cases a Parsed either holds an invocation, whose action and option groups
// are checked field by field, or holds none and carries an exit code with text: in output for help
// and version, in error for a usage error. A slot whose name ends in _data fills a table, and Qt
// Test runs the slot of the same name once per row, fetching the columns by name. The tests share
// no state, so they can run singly and in any order.
class TestCliParse : public QObject {
    Q_OBJECT
private slots:
    // The second column is the expected answer of wantsCommandLine: true when the run belongs to
    // the command line, false when it opens the windows.
    void commandLineOrWindows_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("commandLine");
        QTest::newRow("nothing") << QStringList{} << false;
        // A leading dash alone does not select the command line: an option of Qt's own must still
        // lead to the windows, while -h below must not.
        QTest::newRow("a toolkit option") << QStringList{"-platform", "offscreen"} << false;
        QTest::newRow("a subcommand") << QStringList{"probe"} << true;
        // An unknown word counts as command line, so that a mistyped subcommand reaches
        // parseCommandLine and is refused there instead of opening a window.
        QTest::newRow("an unknown word") << QStringList{"picture.bmp"} << true;
        QTest::newRow("--help") << QStringList{"--help"} << true;
        QTest::newRow("-h") << QStringList{"-h"} << true;
        QTest::newRow("--version") << QStringList{"--version"} << true;
        // This answer does not mean the arguments are valid. An option placed before the
        // subcommand goes to the command line here and is a usage error in the parser;
        // usageErrors_data has such a row.
        QTest::newRow("a subcommand's option first") << QStringList{"--port=COM2", "probe"} << true;
    }
    void commandLineOrWindows() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, commandLine);
        QCOMPARE(wantsCommandLine(arguments), commandLine);
    }

    // Pins what a bare subcommand yields, since the values hold whenever an option is left out.
    // The invocation is verified before it is used, because QVERIFY returns from the test on
    // failure and so keeps the lines after it from reading an absent value.
    void defaults() {
        const Parsed p = parseCommandLine({"probe"});
        QVERIFY(p.invocation);
        QCOMPARE(p.invocation->action, Invocation::Probe);
        const LinkOptions& link = p.invocation->link;
        QCOMPARE(link.comNumber, 1);
        QCOMPARE(link.portName(), QStringLiteral("COM1"));
        QCOMPARE(link.address, 0);
        // Without --baud the line speed stays none rather than turning into one of the rates, so
        // later code can tell a chosen speed from an absent one.
        QVERIFY(link.lineSpeed.isNone());
        QCOMPARE(link.timeoutMs, 4000);
        QVERIFY(!link.verbose);
    }

    // Mixes the two ways to give a value, "--port X" and "--address=X", in one call. On failure
    // QVERIFY2 prints the parser's own message, which names the argument it refused.
    void linkOptions() {
        const Parsed p = parseCommandLine({"probe", "--port", "/dev/ttyUSB3", "--address=0x1F",
                                           "--baud", "57600", "--timeout", "250", "--verbose"});
        QVERIFY2(p.invocation, qPrintable(p.error));
        const LinkOptions& link = p.invocation->link;
        // A device path sets comNumber to 0, replacing the default of 1, and portName() then
        // returns the path instead of a COM name.
        QCOMPARE(link.comNumber, 0);
        QCOMPARE(link.devicePath, QStringLiteral("/dev/ttyUSB3"));
        QCOMPARE(link.portName(), QStringLiteral("/dev/ttyUSB3"));
        // Hexadecimal is accepted: 0x1F is 1 * 16 + 15 = 31.
        QCOMPARE(link.address, 31);
        QCOMPARE(link.lineSpeed.text(), QStringLiteral("57600"));
        QCOMPARE(link.timeoutMs, 250);
        QVERIFY(link.verbose);
    }

    // COM names match in any letter case and are kept as a number: "com3" becomes 3, devicePath
    // stays empty, and portName() builds "COM3" in capitals from the number. This is the reverse
    // of the device path case in linkOptions.
    void comPortByNumber() {
        const Parsed p = parseCommandLine({"probe", "--port", "com3"});
        QVERIFY(p.invocation);
        QCOMPARE(p.invocation->link.comNumber, 3);
        QVERIFY(p.invocation->link.devicePath.isEmpty());
        QCOMPARE(p.invocation->link.portName(), QStringLiteral("COM3"));
    }

    // Each row lists the arguments and then all six expected console values, so a row also proves
    // that options which were not given keep their defaults: 8x8 characters, foreground 15,
    // background 0 and no position.
    void consoleOptions_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("tall");
        QTest::addColumn<int>("foreground");
        QTest::addColumn<int>("background");
        QTest::addColumn<bool>("setPosition");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("row");
        QTest::newRow("text alone")
            << QStringList{"text", "Hi"} << false << 15 << 0 << false << 0 << 0;
        QTest::newRow("size alone keeps the colours")
            << QStringList{"text", "Hi", "--size", "8x16"} << true << 15 << 0 << false << 0 << 0;
        QTest::newRow("background alone")
            << QStringList{"charset", "--bg", "4"} << false << 15 << 4 << false << 0 << 0;
        // The limits themselves are accepted: column 80 and row 60 pass here, while row 61 is
        // refused in usageErrors_data. Foreground 0 also shows that a given zero replaces the
        // default of 15.
        QTest::newRow("every value, largest")
            << QStringList{"text", "Hi", "--x",  "80", "--y",    "60",
                           "--fg", "0",  "--bg", "15", "--size", "8x8"}
            << false << 0 << 15 << true << 80 << 60;
        // One coordinate is enough to set a position. The other becomes 0, so --y=7 means column
        // 0, row 7.
        QTest::newRow("y alone") << QStringList{"charset", "--y=7"} << false << 15 << 0 << true << 0
                                 << 7;
        QTest::newRow("clear with colours")
            << QStringList{"clear", "--fg", "1", "--bg", "2"} << false << 1 << 2 << false << 0 << 0;
    }
    // The type named in each QFETCH must be the one the column was added with, otherwise Qt Test
    // aborts the run.
    void consoleOptions() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, tall);
        QFETCH(int, foreground);
        QFETCH(int, background);
        QFETCH(bool, setPosition);
        QFETCH(int, column);
        QFETCH(int, row);
        const Parsed p = parseCommandLine(arguments);
        QVERIFY2(p.invocation, qPrintable(p.error));
        const ConsoleOptions& c = p.invocation->console;
        QCOMPARE(c.tall, tall);
        QCOMPARE(c.foreground, foreground);
        QCOMPARE(c.background, background);
        QCOMPARE(c.setPosition, setPosition);
        QCOMPARE(c.column, column);
        QCOMPARE(c.row, row);
    }

    // Parses send twice: first with the file alone to pin the defaults, then with the options set.
    // The second result replaces the first in p, so nothing from the first call can carry over.
    void sendOptions() {
        Parsed p = parseCommandLine({"send", "a.bmp"});
        QVERIFY2(p.invocation, qPrintable(p.error));
        QCOMPARE(p.invocation->action, Invocation::Send);
        QCOMPARE(p.invocation->pictureFile, QStringLiteral("a.bmp"));
        QCOMPARE(p.invocation->send.eepromAddress, 0u);
        QVERIFY(!p.invocation->send.compressed);
        QVERIFY(!p.invocation->send.show);
        QVERIFY(p.invocation->send.speed.isNone());
        QVERIFY(!p.invocation->send.keepSpeed);
        // The file may stand among the options. --compressed is a flag and takes no value, so
        // "b.bmp" after it is the file and not the flag's value. 0xFFFFFF is 16777215, the largest
        // EEPROM address accepted.
        p = parseCommandLine({"send", "--compressed", "b.bmp", "--eeprom", "0xFFFFFF", "--show",
                              "--display=76800", "--speed", "115200", "--keep-speed"});
        QVERIFY2(p.invocation, qPrintable(p.error));
        QCOMPARE(p.invocation->pictureFile, QStringLiteral("b.bmp"));
        QCOMPARE(p.invocation->send.eepromAddress, 0xFFFFFFu);
        QVERIFY(p.invocation->send.compressed);
        QVERIFY(p.invocation->send.show);
        QCOMPARE(p.invocation->send.displayAddress, 76800u);
        QCOMPARE(p.invocation->send.speed, orvik::LineSpeed(orvik::LineSpeed::Baud115200));
        QVERIFY(p.invocation->send.keepSpeed);
    }

    // Covers the subcommands that share option groups. The checks name the group in which each
    // value lands, which is not always the one named after the subcommand, so moving a field means
    // following it here.
    void layoutAndShowOptions() {
        Parsed p = parseCommandLine({"layout", "send", "l.json", "--only", "b", "--show",
                                     "--only=a", "--speed", "57600", "--keep-speed"});
        QVERIFY2(p.invocation, qPrintable(p.error));
        QCOMPARE(p.invocation->action, Invocation::LayoutSend);
        QCOMPARE(p.invocation->layout.file, QStringLiteral("l.json"));
        // --only may be repeated, unlike --address, which is refused when given twice. The names
        // are collected in the order given, b before a, and are not sorted.
        QCOMPARE(p.invocation->layout.only, (QStringList{"b", "a"}));
        QVERIFY(p.invocation->layout.show);
        QCOMPARE(p.invocation->layout.speed, orvik::LineSpeed(orvik::LineSpeed::Baud57600));
        QVERIFY(p.invocation->layout.keepSpeed);
        // Its own option values, not those of send.
        QVERIFY(p.invocation->send.speed.isNone());
        QVERIFY(!p.invocation->send.keepSpeed);
        p = parseCommandLine({"layout", "export", "l.json", "--header", "l.h", "--image", "e.bin",
                              "--registers", "p.hex"});
        QVERIFY2(p.invocation, qPrintable(p.error));
        QCOMPARE(p.invocation->action, Invocation::LayoutExport);
        QCOMPARE(p.invocation->layout.headerFile, QStringLiteral("l.h"));
        QCOMPARE(p.invocation->layout.imageFile, QStringLiteral("e.bin"));
        // An output that was not asked for has an empty file name. Export needs at least one
        // output, so the header and image given here make the missing map acceptable.
        QCOMPARE(p.invocation->layout.mapFile, QString());
        // The file given with --registers is stored in the convert group, not in layout.
        QCOMPARE(p.invocation->convert.panelFormatFile, QStringLiteral("p.hex"));
        QCOMPARE(p.invocation->layout.driverDir, QString());
        // --driver alone satisfies the rule that an export must have something to write.
        p = parseCommandLine({"layout", "export", "l.json", "--driver", "out/fw"});
        QVERIFY2(p.invocation, qPrintable(p.error));
        QCOMPARE(p.invocation->layout.driverDir, QStringLiteral("out/fw"));
        // First form of show: a picture's name looked up with a layout. The name goes to the
        // layout group, but the place goes to send.at, the same field that send fills.
        p = parseCommandLine({"show", "icon", "--layout", "l.json", "--at", "10,20"});
        QVERIFY2(p.invocation, qPrintable(p.error));
        QCOMPARE(p.invocation->action, Invocation::Show);
        QCOMPARE(p.invocation->layout.pictureName, QStringLiteral("icon"));
        // Comparing optionals tells an absent place from a real one, so "0,0" would not pass for
        // "not given".
        QCOMPARE(p.invocation->send.at, std::optional<QPoint>(QPoint(10, 20)));
        // Second form of show: no name, but an address and a size. The target is given with
        // --display this time, so send.at must stay empty.
        p = parseCommandLine({"show", "--eeprom", "0x100", "--size", "48x40", "--compressed",
                              "--display", "9600", "--from-module"});
        QVERIFY2(p.invocation, qPrintable(p.error));
        QCOMPARE(p.invocation->send.eepromAddress, 0x100u);
        QCOMPARE(p.invocation->send.blockSize, std::optional<QSize>(QSize(48, 40)));
        QVERIFY(p.invocation->send.compressed);
        QCOMPARE(p.invocation->send.displayAddress, 9600u);
        QVERIFY(!p.invocation->send.at);
        QVERIFY(p.invocation->convert.fromModule);
        p = parseCommandLine({"send", "a.bmp", "--show", "--at", "8,2", "--eeprom-size", "4096"});
        QVERIFY2(p.invocation, qPrintable(p.error));
        QCOMPARE(p.invocation->send.at, std::optional<QPoint>(QPoint(8, 2)));
        QCOMPARE(p.invocation->send.eepromSize, 4096);
        // Without --eeprom-size the size is 131072 bytes, which is 128 * 1024.
        QCOMPARE(parseCommandLine({"send", "a.bmp"}).invocation->send.eepromSize, 131072);
    }

    // The action is stored as an int, so the enumerators are cast here and registerActions casts
    // the parsed action in the same way. An empty file column means that no file was named.
    void registerActions_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("file");
        QTest::newRow("read to standard output")
            << QStringList{"registers", "read"} << int(Invocation::ReadRegisters) << "";
        // Options may stand between the action and its file: --baud takes "9600" as its value,
        // which leaves "regs.hex" as the file.
        QTest::newRow("read to a file")
            << QStringList{"registers", "read", "--baud", "9600", "regs.hex"}
            << int(Invocation::ReadRegisters) << "regs.hex";
        QTest::newRow("write") << QStringList{"registers", "write", "a.hex", "--port", "COM2"}
                               << int(Invocation::WriteRegisters) << "a.hex";
        // "--" ends the options, so "--a.hex" after it is taken as a file name rather than refused
        // as an unknown option.
        QTest::newRow("write a file named like an option")
            << QStringList{"registers", "write", "--", "--a.hex"} << int(Invocation::WriteRegisters)
            << "--a.hex";
        QTest::newRow("init") << QStringList{"registers", "init"} << int(Invocation::Initialise)
                              << "";
    }
    void registerActions() {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QString, file);
        const Parsed p = parseCommandLine(arguments);
        QVERIFY2(p.invocation, qPrintable(p.error));
        QCOMPARE(int(p.invocation->action), action);
        QCOMPARE(p.invocation->registerFile, file);
    }

    // After "--" the text is kept unchanged: the leading dashes do not make it an option and the
    // newline at its end is not trimmed.
    void textIsTakenWhole() {
        const Parsed p = parseCommandLine({"text", "--", "--not an option\n"});
        QVERIFY2(p.invocation, qPrintable(p.error));
        QCOMPARE(p.invocation->action, Invocation::Text);
        QCOMPARE(p.invocation->console.text, QStringLiteral("--not an option\n"));
    }

    // The second column is the whole first line of the error text, compared exactly, so rewording
    // a message or a usage line means changing its row. Once the subcommand is known, its name
    // follows the "orvik: " prefix. Most rows spoil one thing in an otherwise complete command, so
    // that the expected message is the one that appears.
    void usageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("firstLine");
        QTest::newRow("unknown subcommand")
            << QStringList{"flash"} << "orvik: unknown subcommand \"flash\"";
        // Options belong to their subcommand: --speed exists for send and layout but not for
        // probe, whose own speed option is --baud.
        QTest::newRow("unknown option")
            << QStringList{"probe", "--speed", "9600"} << "orvik: probe: unknown option --speed";
        QTest::newRow("short option")
            << QStringList{"probe", "-p"} << "orvik: probe: unknown option -p";
        QTest::newRow("missing value")
            << QStringList{"probe", "--port"} << "orvik: probe: --port needs a value";
        QTest::newRow("flag with a value")
            << QStringList{"probe", "--verbose=yes"} << "orvik: probe: --verbose takes no value";
        QTest::newRow("given twice") << QStringList{"probe", "--address", "1", "--address", "2"}
                                     << "orvik: probe: --address is given twice";
        QTest::newRow("address too large")
            << QStringList{"probe", "--address", "256"}
            << "orvik: probe: --address takes a whole number from 0 to 255, not \"256\"";
        // The whole value must be a number. "12abc" is refused rather than read as 12.
        QTest::newRow("address not a number")
            << QStringList{"probe", "--address", "12abc"}
            << "orvik: probe: --address takes a whole number from 0 to 255, not \"12abc\"";
        // The = form ties -1 to --address, so this checks the range and not how a separate
        // argument with a leading dash is read.
        QTest::newRow("negative address")
            << QStringList{"probe", "--address=-1"}
            << "orvik: probe: --address takes a whole number from 0 to 255, not \"-1\"";
        QTest::newRow("zero time-out")
            << QStringList{"probe", "--timeout", "0"}
            << "orvik: probe: --timeout takes a whole number from 1 to 3600000, not \"0\"";
        // The message lists the speeds in this order, which is not ascending, and the comparison
        // depends on it.
        QTest::newRow("speed the module does not know")
            << QStringList{"probe", "--baud", "4800"}
            << "orvik: probe: --baud takes one of the module's speeds, 19200, 115200, 9600, "
               "38400, 57600, not \"4800\"";
        // "--port=" does give a value, an empty one, so the message differs from the one for
        // --port with nothing after it.
        QTest::newRow("empty port") << QStringList{"probe", "--port="}
                                    << "orvik: probe: --port takes a device path or COM1 to COM4";
        QTest::newRow("stray argument")
            << QStringList{"probe", "extra"}
            << "orvik: probe: unexpected argument \"extra\"; usage: orvik probe [OPTIONS]";
        // COM2 is the value of --port here and must not be reported as an unknown subcommand, so
        // the message names the option that came first.
        QTest::newRow("option before the subcommand")
            << QStringList{"--port", "COM2", "probe"}
            << "orvik: the subcommand comes first: orvik SUBCOMMAND [OPTIONS] (--port came first)";
        QTest::newRow("no text") << QStringList{"text"}
                                 << "orvik: text: too few arguments; usage: orvik text TEXT [--x N "
                                    "--y N] [--size 8x8|8x16] [--fg N --bg N] [OPTIONS]";
        // Positions count from 1: a is 1, b is 2 and the refused character is 3. The text is
        // checked while parsing, before there is an invocation to run.
        QTest::newRow("a character the module has no code for")
            << QStringList{"text", "ab\u6f22"}
            << "orvik: text: The character \"\u6f22\" (U+6F22) at position 3 cannot be sent: "
               "the module's character set has no code for it.";
        QTest::newRow("size unknown") << QStringList{"text", "x", "--size", "16x16"}
                                      << "orvik: text: --size takes 8x8 or 8x16, not \"16x16\"";
        QTest::newRow("colour too large")
            << QStringList{"charset", "--fg", "16"}
            << "orvik: charset: --fg takes a whole number from 0 to 15, not \"16\"";
        QTest::newRow("row too large")
            << QStringList{"text", "x", "--y", "61"}
            << "orvik: text: --y takes a whole number from 0 to 60, not \"61\"";
        QTest::newRow("clear has no position")
            << QStringList{"clear", "--x", "1"} << "orvik: clear: unknown option --x";
        QTest::newRow("send without a file")
            << QStringList{"send", "--show"}
            << "orvik: send: too few arguments; usage: orvik send FILE.bmp [--eeprom ADDR] "
               "[--compressed] [--show [--display ADDR | --at X,Y]] [--eeprom-size N] "
               "[--speed RATE [--keep-speed]] [OPTIONS]";
        // 0 is a valid address, so the refusal can only come from the missing --show. The parser
        // must therefore track whether an option was given and not just compare its value with a
        // default.
        QTest::newRow("display without show") << QStringList{"send", "a.bmp", "--display", "0"}
                                              << "orvik: send: --display goes with --show";
        QTest::newRow("speed not one of the five")
            << QStringList{"send", "a.bmp", "--speed", "230400"}
            << "orvik: send: --speed takes one of the module's speeds, 19200, 115200, 9600, "
               "38400, 57600, not \"230400\"";
        QTest::newRow("keep-speed without speed") << QStringList{"send", "a.bmp", "--keep-speed"}
                                                  << "orvik: send: --keep-speed goes with --speed";
        // 16777216 is 2 to the power 24, one more than the largest 24-bit address, 0xFFFFFF.
        QTest::newRow("EEPROM address beyond 24 bits")
            << QStringList{"send", "a.bmp", "--eeprom", "16777216"}
            << "orvik: send: --eeprom takes a whole number from 0 to 16777215, not \"16777216\"";
        QTest::newRow("at without show")
            << QStringList{"send", "a.bmp", "--at", "0,0"} << "orvik: send: --at goes with --show";
        QTest::newRow("at and display")
            << QStringList{"send", "a.bmp", "--show", "--at", "0,0", "--display", "0"}
            << "orvik: send: --display and --at exclude each other";
        QTest::newRow("at not a place")
            << QStringList{"send", "a.bmp", "--show", "--at", "1x2"}
            << "orvik: send: --at takes X,Y: the top left pixel's place in pixels, each from 0 "
               "to 65535, not \"1x2\"";
        // The largest size is one more than the largest address, because a size counts bytes from
        // 1 while addresses start at 0: 16777216 bytes have the addresses 0 to 16777215.
        QTest::newRow("EEPROM past 16 MiB")
            << QStringList{"send", "a.bmp", "--eeprom-size", "16777217"}
            << "orvik: send: --eeprom-size takes a whole number from 1 to 16777216, not "
               "\"16777217\"";
        QTest::newRow("layout, unknown action")
            << QStringList{"layout", "flash", "l.json"}
            << "orvik: layout: unknown action \"flash\"; usage: orvik layout plan|send|export "
               "LAYOUT.json [OPTIONS]";
        QTest::newRow("layout without its file")
            << QStringList{"layout", "plan"}
            << "orvik: layout: too few arguments; usage: orvik layout plan|send|export "
               "LAYOUT.json [OPTIONS]";
        // The next rows tie options to one layout action each. All of them are known to layout, so
        // the message says where they belong instead of calling them unknown.
        QTest::newRow("show goes with layout send")
            << QStringList{"layout", "plan", "l.json", "--show"}
            << "orvik: layout: --show goes with layout send";
        // --map gives the export something to write, so that the complaint is about --only and not
        // about an export of nothing.
        QTest::newRow("only goes with layout send")
            << QStringList{"layout", "export", "l.json", "--map", "m.json", "--only", "a"}
            << "orvik: layout: --only goes with layout send";
        QTest::newRow("speed goes with layout send")
            << QStringList{"layout", "export", "l.json", "--map", "m.json", "--speed", "115200"}
            << "orvik: layout: --speed goes with layout send";
        QTest::newRow("layout send keep-speed without speed")
            << QStringList{"layout", "send", "l.json", "--keep-speed"}
            << "orvik: layout: --keep-speed goes with --speed";
        QTest::newRow("map goes with layout export")
            << QStringList{"layout", "send", "l.json", "--map", "m.json"}
            << "orvik: layout: --map goes with layout export";
        QTest::newRow("export of nothing")
            << QStringList{"layout", "export", "l.json"}
            << "orvik: layout: export needs --map, --image, --header or --driver";
        QTest::newRow("driver goes with layout export")
            << QStringList{"layout", "send", "l.json", "--driver", "d"}
            << "orvik: layout: --driver goes with layout export";
        // "-" stands for standard output, which cannot take the place of a folder.
        QTest::newRow("driver to standard output")
            << QStringList{"layout", "export", "l.json", "--driver", "-"}
            << "orvik: layout: --driver takes a folder, not standard output";
        QTest::newRow("show a name without a layout")
            << QStringList{"show", "icon"} << "orvik: show: show NAME needs --layout LAYOUT.json";
        // The two forms of show do not mix: with a name the address comes from the layout, so
        // --eeprom is refused even though its value is valid.
        QTest::newRow("show a name at an address")
            << QStringList{"show", "icon", "--layout", "l.json", "--eeprom", "0"}
            << "orvik: show: --eeprom goes with show --eeprom, not with NAME";
        QTest::newRow("show neither")
            << QStringList{"show", "--size", "8x8", "--at", "0,0"}
            << "orvik: show: show needs NAME --layout LAYOUT.json, or --eeprom ADDR --size WxH";
        QTest::newRow("show nowhere")
            << QStringList{"show", "--eeprom", "0", "--size", "8x8"}
            << "orvik: show: show --eeprom needs either --at X,Y or --display ADDR";
        // Giving both places yields the same message as giving none in the row above, since
        // exactly one of them is needed.
        QTest::newRow("show at two places")
            << QStringList{"show", "--eeprom", "0",         "--size", "8x8",
                           "--at", "0,0",      "--display", "0"}
            << "orvik: show: show --eeprom needs either --at X,Y or --display ADDR";
        QTest::newRow("show a size of no height")
            << QStringList{"show", "--eeprom", "0", "--size", "8", "--display", "0"}
            << "orvik: show: --size takes WIDTHxHEIGHT, the width in pixels and the height in "
               "rows, each from 1 to 32767, not \"8\"";
        QTest::newRow("convert into another format")
            << QStringList{"convert", "a.jpg", "out.png"}
            << "orvik: convert: OUT must be a .bmp file name, not \"out.png\"";
        QTest::newRow("convert into a name without an extension")
            << QStringList{"convert", "a.jpg", "out"}
            << "orvik: convert: OUT must be a .bmp file name, not \"out\"";
        // The extension is looked for at the end of the name only; ".bmp" further inside does not
        // count.
        QTest::newRow("convert, .bmp not at the end")
            << QStringList{"convert", "a.jpg", "out.bmp.png"}
            << "orvik: convert: OUT must be a .bmp file name, not \"out.bmp.png\"";
        // "9600" is consumed as the value of --baud, so no word is left to be the action.
        QTest::newRow("registers without an action")
            << QStringList{"registers", "--baud", "9600"}
            << "orvik: registers: too few arguments; usage: orvik registers read [FILE.hex] | "
               "write FILE.hex | init [OPTIONS]";
        QTest::newRow("registers, unknown action")
            << QStringList{"registers", "flash", "a.hex"}
            << "orvik: registers: unknown action \"flash\"; usage: orvik registers read "
               "[FILE.hex] | write FILE.hex | init [OPTIONS]";
        // Read may leave out the file and write may not. This message shows the usage of write
        // alone, not that of all three actions.
        QTest::newRow("registers write without a file")
            << QStringList{"registers", "write", "--port", "COM2"}
            << "orvik: registers: write needs a register file; usage: orvik registers write "
               "FILE.hex [OPTIONS]";
        QTest::newRow("registers init with a file")
            << QStringList{"registers", "init", "a.hex"}
            << "orvik: registers: unexpected argument \"a.hex\"; usage: orvik registers init "
               "[OPTIONS]";
        // The first file is accepted, and the message names the second, the one that is too many.
        QTest::newRow("registers read with two files")
            << QStringList{"registers", "read", "a.hex", "b.hex"}
            << "orvik: registers: unexpected argument \"b.hex\"; usage: orvik registers read "
               "[FILE.hex] | write FILE.hex | init [OPTIONS]";
        QTest::newRow("registers with an option of another subcommand")
            << QStringList{"registers", "read", "--show"}
            << "orvik: registers: unknown option --show";
        QTest::newRow("help for nothing known")
            << QStringList{"help", "flash"} << "orvik: no help for \"flash\"";
    }
    // Checks that a refusal leaves no invocation and nothing in output. The first section() call
    // takes the text before the first newline; the second takes all the rest, so the error must be
    // exactly two lines, the message and the hint, with a newline at the end.
    void usageErrors() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, firstLine);
        const Parsed p = parseCommandLine(arguments);
        QVERIFY(!p.invocation);
        QCOMPARE(p.exitCode, int(ExitUsage));
        QVERIFY(p.output.isEmpty());
        QCOMPARE(p.error.section(QLatin1Char('\n'), 0, 0), firstLine);
        QCOMPARE(p.error.section(QLatin1Char('\n'), 1), QStringLiteral("Try 'orvik --help'.\n"));
    }

    // The bitmap's name ends in .bmp in any letter case.
    void convertOutputInAnyCase() {
        // The last name has ".png" in its folder, which must not decide the outcome. The output
        // name must also come back as typed, without a change of case.
        for (const QString& out : {QStringLiteral("out.bmp"), QStringLiteral("OUT.BMP"),
                                   QStringLiteral("dir.png/out.Bmp")}) {
            const Parsed p = parseCommandLine({"convert", "a.jpg", out});
            QVERIFY2(p.invocation, qPrintable(p.error));
            QCOMPARE(p.invocation->convert.output, out);
        }
    }

    // Help can be asked for in two ways, "help NAME" and "NAME --help", and both must give the
    // same first line.
    void helpAndVersion_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("firstLine");
        QTest::newRow("--help") << QStringList{"--help"} << "Usage: orvik [SUBCOMMAND [OPTIONS]]";
        QTest::newRow("help") << QStringList{"help"} << "Usage: orvik [SUBCOMMAND [OPTIONS]]";
        QTest::newRow("help probe")
            << QStringList{"help", "probe"} << "Usage: orvik probe [OPTIONS]";
        QTest::newRow("probe --help")
            << QStringList{"probe", "--port", "x", "--help"} << "Usage: orvik probe [OPTIONS]";
        QTest::newRow("help registers")
            << QStringList{"help", "registers"}
            << "Usage: orvik registers read [FILE.hex] | write FILE.hex | init [OPTIONS]";
        // --help wins over the checks for completeness: write without its file is a usage error
        // elsewhere, but here the help is shown.
        QTest::newRow("registers --help")
            << QStringList{"registers", "write", "--help"}
            << "Usage: orvik registers read [FILE.hex] | write FILE.hex | init [OPTIONS]";
        // The two adjacent literals are joined at compile time, so ORVIK_VERSION has to be a
        // string literal.
        QTest::newRow("--version") << QStringList{"--version"} << "orvik " ORVIK_VERSION;
    }
    // The mirror image of usageErrors: the exit code is ExitOk, and the text is in output while
    // error stays empty. Only the first line is compared, so the rest of the help can change
    // without touching the table.
    void helpAndVersion() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, firstLine);
        const Parsed p = parseCommandLine(arguments);
        QVERIFY(!p.invocation);
        QCOMPARE(p.exitCode, int(ExitOk));
        QVERIFY(p.error.isEmpty());
        QCOMPARE(p.output.section(QLatin1Char('\n'), 0, 0), firstLine);
    }

    // The newlines at both ends make the match cover one whole line of the list, including its
    // indent and spacing. On failure the full help text is printed.
    void mainHelpListsTheRegisters() {
        const Parsed p = parseCommandLine({"--help"});
        QVERIFY2(p.output.contains(QStringLiteral(
                     "\n  registers  read, write or initialise the module's 81 registers\n")),
                 qPrintable(p.output));
    }

    void strictNumbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("value"); // -1: refused
        // The casts are needed because Qt Test checks that each value streamed into a row has
        // exactly the column's type, and a plain 4096 is an int.
        QTest::newRow("decimal") << "4096" << qint64(4096);
        QTest::newRow("hexadecimal") << "0x1000" << qint64(4096);
        QTest::newRow("upper-case hexadecimal") << "0XFFFFFF" << qint64(0xFFFFFF);
        // "010" is ten, not the eight that C's octal notation would make of it.
        QTest::newRow("a leading zero stays decimal") << "010" << qint64(10);
        // 0x1000000 is 16777216, one above the limit of 0xFFFFFF that strictNumbers passes.
        QTest::newRow("above the range") << "0x1000000" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
        QTest::newRow("blank around") << " 5" << qint64(-1);
        QTest::newRow("sign") << "+5" << qint64(-1);
        QTest::newRow("fraction") << "2.5" << qint64(-1);
        QTest::newRow("bare 0x") << "0x" << qint64(-1);
    }
    void strictNumbers() {
        QFETCH(QString, text);
        QFETCH(qint64, value);
        // The accepted range starts at 0, so -1 cannot be a real result and can stand for a
        // refusal in the table.
        const auto n = strictNumber(text, 0, 0xFFFFFF);
        QCOMPARE(n.value_or(-1), value);
    }
};

// Provides main, which runs the slots above. The .moc file has to be included below because the
// class with Q_OBJECT is defined in a source file rather than a header; without it the class's
// meta-object code would be missing at link time.
QTEST_MAIN(TestCliParse)
#include "tst_cli_parse.moc"
