// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Files.h"
#include "Options.h"
#include "Trace.h"
#include "core/ConsoleFont.h"
#include "core/Module.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvik {
class QtSerialPort;
}

namespace orvik::sim {

// The module on a pseudo-terminal: reads what the host writes, checks the
// line speed the host has set, feeds the module and writes its replies, and
// keeps the trace, the EEPROM file, the registers kept beside it and the
// snapshot up to date. On an existing serial device (--device) it sets the
// device to the module's line speed instead, and the wire enforces it.
class Emulator {
public:
    explicit Emulator(Options options);
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // Loads the files, opens the pseudo-terminal (or the device), makes the
    // link and prints the ready line: 0. Otherwise a message and the exit
    // status: 2 when a file, the device or the link given cannot be used, 1
    // when the system refuses.
    int start(std::string& error);
    // Serves the port until requestStop() or SIGINT/SIGTERM/SIGHUP.
    void serve();
    // Safe from any thread and from a signal handler.
    static void requestStop();
    // Writes the EEPROM file, the registers beside it and the dump, closes
    // the trace, removes the link. False when a file or the trace could not
    // be written (each is named on standard error), or the device went away.
    bool finish();

    // For the window: lock the mutex while looking at the module.
    std::mutex& mutex() { return mutex_; }
    const Module& module() const { return module_; }
    // The name the host knows the port by: the link, or else the port itself.
    std::string portName() const { return options_.link.empty() ? slavePath_ : options_.link; }

private:
    using Clock = std::chrono::steady_clock;

    int loadFiles(std::string& error);
    bool loadEeprom(std::string& error);
    bool loadKeptRegisters(std::string& error);
    std::string keptRegistersPath() const { return options_.eepromFile + ".registers.hex"; }
    bool openTerminal(std::string& error);
    int openDevice(std::string& error);
    bool onDevice() const { return !options_.device.empty(); }
    void followLineSpeed(std::size_t repliesBefore);
    void deviceGone();
    void closePort();
    int makeLink(std::string& error);
    static std::string linkTarget(const std::string& link);
    bool waitForStop(int timeoutMs);
    void readAvailable();
    ssize_t takeIn();
    void handleBytes();
    void waitHearing(Clock::duration length);
    void sendReplies();
    bool hostHasPort();
    void hostClosed();
    void renewTerminal();
    void writeToHost(const std::vector<std::uint8_t>& sent);
    void unplug();
    void afterFrame();
    static bool saveFile(const std::string& path, std::span<const std::uint8_t> data,
                         FileLock* lock = nullptr);
    bool saveEeprom();
    bool saveRegisters();
    bool saveSnapshot();
    bool writeDump();
    Clock::time_point lineEnd(Clock::time_point& lineFree, Clock::time_point from) const;

    Options options_;
    Module module_;
    std::optional<ConsoleFont> small_;
    std::optional<ConsoleFont> tall_;
    Trace trace_;
    FileLock eepromLock_;
    std::mutex mutex_;

    int master_ = -1; // the pseudo-terminal's master, or the device
    std::unique_ptr<QtSerialPort> device_;
    int deviceSpeed_ = 0;
    bool deviceLost_ = false;
    std::string slavePath_;
    bool linkMade_ = false;
    bool hostOpen_ = false;
    bool unplugged_ = false;
    bool frameEnded_ = false;
    bool hostJustSeen_ = false; // by the poll that found the bytes being handled
    // A byte as it came off the line, with the speed the host sent it at.
    struct Arrival {
        std::uint8_t byte;
        int baud;
    };
    std::deque<Arrival> inbox_;          // bytes read and not yet handled
    std::vector<std::uint8_t> pending_;  // replies not yet sent
    std::vector<std::uint8_t> outgoing_; // replies being written

    std::uint64_t received_ = 0;
    std::uint64_t replies_ = 0;
    std::uint64_t savedEeprom_ = 0;
    std::uint64_t savedRegisters_ = 0;
    bool keepRegisters_ = false; // beside the EEPROM file
    std::uint64_t savedDisplay_ = 0;
    Clock::time_point rxLineFree_{};
    Clock::time_point txLineFree_{};
};

// Installs the SIGINT/SIGTERM/SIGHUP handlers that stop the emulator; call once
// before start().
bool installStopSignals(std::string& error);

} // namespace orvik::sim
