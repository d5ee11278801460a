// SPDX-License-Identifier: GPL-3.0-or-later
#include "Options.h"

#include "core/Registers.h"

#include <charconv>
#include <vector>

namespace orvik::sim {

// Turns the command line into an Options value and holds the help text that describes it.
// parseOptions() walks the arguments once, splitting off an inline value or taking the following
// argument, and stores each result in a local Options that is returned only if everything was
// accepted. Fault descriptions go on to addFault(), which cuts them at the colons, checks each
// number against its range and records them in a Faults. Every failure ends the parse with a
// message in `error`, so the caller gets either a complete set of options or none.
const char* const kUsage =
    "usage: orvik-sim [options]\n"
    "Emulates the ORVIK display module on a pseudo-terminal. Prints 'ready <port>'\n"
    "once the port can be opened, and runs until SIGINT or SIGTERM.\n"
    "\n"
    "  --link PATH          also make PATH a symbolic link to the port\n"
    "  --device PATH        serve an existing serial device instead, locked as the\n"
    "                       utility locks its port, at the module's line speed\n"
    "  --baud N             line speed: 9600, 19200 (default), 38400, 57600, 115200\n"
    "  --eeprom FILE        load the EEPROM from FILE; written back after every\n"
    "                       data frame and at exit; the registers are kept beside\n"
    "                       it, in FILE.registers.hex\n"
    "  --eeprom-size N      EEPROM bytes (default 131072)\n"
    "  --registers FILE     start with the registers of a register file (.hex)\n"
    "  --trace FILE         one JSON object a line for every byte and frame\n"
    "  --snapshot FILE.png  the panel as a PNG after every frame that changed it\n"
    "  --window             show the panel in a window\n"
    "  --window-at EDGE     left or right: that window against the screen's edge\n"
    "  --dump DIR           at exit: eeprom.bin, display.bin, registers.hex\n"
    "  --line-timing        every byte takes 10 bit times at the module's speed\n"
    "  --fault FAULT        repeatable:\n"
    "                         drop:N      the N-th reply byte is not sent\n"
    "                         wrong:N:V   the N-th reply byte is V instead\n"
    "                         nak:CMD     frames of command CMD are answered NAK\n"
    "                         silent      never reply\n"
    "                         unplug:N    pull the port after the N-th received byte\n"
    "                         delay:US    every reply waits US microseconds\n"
    "                         anybaud     answer at whatever speed the host set\n"
    "  -h, --help           this help\n"
    "  --version            the program's version\n";

namespace {

// A whole number in decimal, or in hex after 0x.
std::optional<std::uint64_t> parseNumber(std::string_view text) {
    // A leading zero alone does not change the base: 010 is ten. A bare "0x" is too short for the
    // prefix test, so it is read as decimal, stops at the x and is refused.
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The end must be reached, or "12ab" would pass as 12. from_chars takes no sign or leading
    // space for an unsigned value and reports overflow through ec, so "-1" and numbers past 64
    // bits are refused too.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Empty parts are kept, so "wrong:3:" gives "wrong", "3" and "", and the last then fails as a
// number. There is always at least one part, which lets addFault() read parts[0] unchecked. The
// parts are views into the caller's text and must not outlive it.
std::vector<std::string_view> splitColons(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto colon = text.find(':');
        parts.push_back(text.substr(0, colon));
        if (colon == std::string_view::npos)
            return parts;
        text.remove_prefix(colon + 1);
    }
}

} // namespace

// Adds to what `faults` already holds, so repeated options build up one set; a refused fault
// leaves it untouched.
bool addFault(std::string_view text, Faults& faults, std::string& error) {
    const auto parts = splitColons(text);
    const std::string_view kind = parts[0];
    // Both bounds are inclusive. A missing part, a malformed number and one out of range all give
    // nullopt.
    auto number = [&](std::size_t i, std::uint64_t min, std::uint64_t max) {
        std::optional<std::uint64_t> v;
        if (i < parts.size())
            v = parseNumber(parts[i]);
        return v && *v >= min && *v <= max ? v : std::nullopt;
    };
    auto bad = [&] {
        error = "bad fault '" + std::string(text) + "'";
        return false;
    };
    if (kind == "silent" && parts.size() == 1) {
        faults.silent = true;
    } else if (kind == "anybaud" && parts.size() == 1) {
        faults.anyBaud = true;
    } else if (kind == "drop" && parts.size() == 2) {
        const auto n = number(1, 1, UINT64_MAX);
        if (!n)
            return bad();
        // An entry holding nullopt marks a reply byte to drop, unlike having no entry. "drop" and
        // "wrong" share this table, so the later of drop:5 and wrong:5:0x41 decides what happens
        // to byte 5.
        faults.replies[*n] = std::nullopt;
    } else if (kind == "wrong" && parts.size() == 3) {
        const auto n = number(1, 1, UINT64_MAX);
        const auto v = number(2, 0, 255);
        if (!n || !v)
            return bad();
        faults.replies[*n] = static_cast<std::uint8_t>(*v);
    } else if (kind == "nak" && parts.size() == 2) {
        const auto c = number(1, 0, 255);
        if (!c)
            return bad();
        faults.nakCommands.insert(static_cast<int>(*c));
    } else if (kind == "unplug" && parts.size() == 2) {
        const auto n = number(1, 1, UINT64_MAX);
        if (!n)
            return bad();
        faults.unplugAfter = *n;
    } else if (kind == "delay" && parts.size() == 2) {
        // At most 60 seconds, which also fits the 32-bit field the value is cast to.
        const auto us = number(1, 0, 60'000'000);
        if (!us)
            return bad();
        faults.delayMicroseconds = static_cast<std::uint32_t>(*us);
    } else {
        // Also reached by a known kind with the wrong number of parts, such as "drop" or
        // "silent:1".
        return bad();
    }
    return true;
}

std::optional<Options> parseOptions(std::span<const std::string> args, std::string& error) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        // Only the first '=' splits, so --link=a=b has the value "a=b". A short option is never
        // split: "-h=1" stays whole and ends up unknown.
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        // Without an inline value this moves `i` past the argument it takes, so call it at most
        // once per option. The next argument is taken whatever it looks like, even when it starts
        // with dashes.
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < args.size())
                return args[++i];
            error = name + " needs a value";
            return std::nullopt;
        };
        auto flag = [&](bool& target) {
            if (inlineValue) {
                error = name + " takes no value";
                return false;
            }
            target = true;
            return true;
        };
        // An empty value, as in --device=, is refused because an empty string in Options stands
        // for an option that was not given.
        auto text = [&](std::string& target) {
            const auto v = value();
            if (!v)
                return false;
            if (v->empty()) {
                error = name + " needs a value";
                return false;
            }
            target = *v;
            return true;
        };

        bool ok = true;
        if (name == "--help" || name == "-h") {
            ok = flag(o.help);
        } else if (name == "--version") {
            ok = flag(o.version);
        } else if (name == "--window") {
            ok = flag(o.window);
        } else if (name == "--window-at") {
            std::string edge;
            ok = text(edge);
            if (ok && edge != "left" && edge != "right") {
                error = "--window-at takes left or right, not " + edge;
                ok = false;
            }
            if (ok)
                o.windowAt = edge;
        } else if (name == "--line-timing") {
            ok = flag(o.lineTiming);
        } else if (name == "--link") {
            ok = text(o.link);
        } else if (name == "--device") {
            ok = text(o.device);
        } else if (name == "--eeprom") {
            ok = text(o.eepromFile);
        } else if (name == "--registers") {
            ok = text(o.registersFile);
        } else if (name == "--trace") {
            ok = text(o.tracePath);
        } else if (name == "--snapshot") {
            ok = text(o.snapshotPath);
        } else if (name == "--dump") {
            ok = text(o.dumpDir);
        } else if (name == "--baud") {
            const auto v = value();
            const auto n = v ? parseNumber(*v) : std::nullopt;
            // The upper bound is tested before the cast to int: 4294976896 would otherwise narrow
            // to 9600 and pass.
            ok = n && *n <= 1'000'000 && codeForBaud(static_cast<int>(*n)) >= 0;
            if (ok)
                o.baud = static_cast<int>(*n);
            else if (v)
                error = "--baud must be 9600, 19200, 38400, 57600 or 115200";
        } else if (name == "--eeprom-size") {
            const auto v = value();
            const auto n = v ? parseNumber(*v) : std::nullopt;
            // Hex is accepted here as well: 0x20000 is the default 131072.
            ok = n && *n >= 1 && *n <= (1u << 24);
            if (ok)
                o.eepromSize = static_cast<std::size_t>(*n);
            else if (v)
                error = "--eeprom-size must be from 1 to 16777216";
        } else if (name == "--fault") {
            const auto v = value();
            ok = v && addFault(*v, o.faults, error);
        } else {
            // Names the argument as typed, inline value included; no value was taken on this path,
            // so `i` still points at it.
            error = "unknown option " + args[i];
            ok = false;
        }
        if (!ok)
            return std::nullopt;
    }
    // The link names the emulator's own pseudo-terminal; a device has its
    // own name.
    if (!o.device.empty() && !o.link.empty()) {
        // Checked after the loop so that the order of the two options does not matter.
        error = "--link and --device cannot be given together: --link names the emulator's "
                "own port, and a device has a name of its own";
        return std::nullopt;
    }
    return o;
}

} // namespace orvik::sim
