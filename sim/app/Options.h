// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace orvik::sim {

// Faults the emulator plays for the tests. Reply bytes are counted from 1
// over the whole run.
struct Faults {
    // Reply number -> the byte sent instead, or nullopt to send nothing.
    std::map<std::uint64_t, std::optional<std::uint8_t>> replies;
    std::set<int> nakCommands;
    bool silent = false;
    std::uint64_t unplugAfter = 0; // received bytes; 0 = never
    std::uint32_t delayMicroseconds = 0;
    bool anyBaud = false;
};

struct Options {
    std::string link;
    std::string device; // an existing serial device, served instead of a pseudo-terminal
    std::string eepromFile;
    std::string registersFile;
    std::string tracePath;
    std::string snapshotPath;
    std::string dumpDir;
    int baud = 0; // 0: not given
    std::size_t eepromSize = 131072;
    bool window = false;
    std::string windowAt; // "left", "right", or empty: where the window manager puts it
    bool lineTiming = false;
    bool help = false;
    bool version = false;
    Faults faults;
};

// Parses the arguments after the program name; nullopt and a message when
// they are not understood.
std::optional<Options> parseOptions(std::span<const std::string> args, std::string& error);
// Adds one --fault, such as "drop:3" or "nak:19", to `faults`.
bool addFault(std::string_view text, Faults& faults, std::string& error);

extern const char* const kUsage;

} // namespace orvik::sim
