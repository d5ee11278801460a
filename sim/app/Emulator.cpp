// SPDX-License-Identifier: GPL-3.0-or-later
#include "Emulator.h"

#include "Files.h"
#include "PortSettings.h"
#include "core/Uart.h"
#include "files/FileNames.h"
#include "registers/RegisterFile.h"
#include "registers/RegisterTexts.h"
#include "render/PanelImage.h"
#include "serial/QtSerialPort.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvik::sim {

namespace {

// Written by the signal handlers and requestStop(), watched by serve().
int stopPipe[2] = {-1, -1};

// While no host has the port open the master reports a hang-up on every
// poll, so the emulator looks again after this long instead of spinning.
constexpr int kClosedPollMs = 5;

void onStopSignal(int) {
    const int saved = errno;
    if (stopPipe[1] >= 0) {
        const ssize_t n = write(stopPipe[1], "x", 1);
        (void)n;
    }
    errno = saved;
}

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The files of --dump, in the folder it names.
constexpr const char* kDumpFiles[] = {"eeprom.bin", "display.bin", "registers.hex"};

// A register file is 162 characters; room for blanks and line ends.
constexpr std::size_t kMaxRegisterFile = 64 * 1024;

// Exit statuses of start(): a file or link given on the command line that
// cannot be used, or the system refusing what the emulator needs.
constexpr int kRefused = 2;
constexpr int kSystemFailure = 1;

// The registers of a register file, read as the utility reads one; nullopt
// and a message naming the file when it is not one.
std::optional<RegisterFile> readRegisterFile(const std::string& path, std::string& error) {
    const auto text = readRegularFile(path, kMaxRegisterFile, error);
    if (!text)
        return std::nullopt;
    const auto texts = orvik::registerTextsFromFile(
        QByteArray(reinterpret_cast<const char*>(text->data()), qsizetype(text->size())));
    const auto values = texts ? orvik::registerValues(*texts, {})
                              : orvik::Checked<orvik::RegisterValues>{std::nullopt, texts.problem};
    if (!values) {
        error = path + ": not a register file (" + values.problem.toStdString() + ")";
        return std::nullopt;
    }
    RegisterFile registers{};
    std::copy(values->begin(), values->end(), registers.begin());
    return registers;
}

} // namespace

bool installStopSignals(std::string& error) {
    if (stopPipe[0] < 0 && pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = systemError("pipe");
        return false;
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // A closed terminal or session (SIGHUP) ends it as cleanly as a stop.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // A write past the file size limit (ulimit -f) fails with EFBIG: the
    // file is left as it was and the temporary one removed, rather than the
    // signal ending the emulator with it left behind.
    signal(SIGXFSZ, SIG_IGN);
    return true;
}

void Emulator::requestStop() {
    onStopSignal(0);
}

Emulator::Emulator(Options options) : options_(std::move(options)), module_(options_.eepromSize) {}

Emulator::~Emulator() {
    closePort();
}

// The device is closed by its port, which lets go of its lock with it.
void Emulator::closePort() {
    if (device_)
        device_->close();
    else if (master_ >= 0)
        close(master_);
    master_ = -1;
}

int Emulator::loadFiles(std::string& error) {
    const std::string dir = kConsoleFontDir;
    std::string why;
    small_ = ConsoleFont::load(dir + "/" + kFont8x8, &why);
    if (!small_)
        std::fprintf(stderr, "orvik-sim: %s/%s: %s; text is drawn blank\n", dir.c_str(), kFont8x8,
                     why.c_str());
    tall_ = ConsoleFont::load(dir + "/" + kFont8x16, &why);
    if (!tall_)
        std::fprintf(stderr, "orvik-sim: %s/%s: %s; text is drawn blank\n", dir.c_str(), kFont8x16,
                     why.c_str());
    module_.setFonts(small_ ? &*small_ : nullptr, tall_ ? &*tall_ : nullptr);

    if (!options_.registersFile.empty()) {
        const auto registers = readRegisterFile(options_.registersFile, error);
        if (!registers)
            return kRefused;
        module_.registers() = *registers;
    }
    if (!options_.eepromFile.empty() && (!loadEeprom(error) || !loadKeptRegisters(error)))
        return kRefused;
    // --baud overrides the registers' line speed; without either the module
    // listens at its default speed.
    if (options_.baud != 0)
        module_.registers()[reg::kLineSpeed] =
            static_cast<std::uint8_t>(codeForBaud(options_.baud));

    // Checked as the EEPROM file is: a snapshot that cannot be written would
    // be lost at every frame.
    if (!options_.snapshotPath.empty() && !canReplaceFile(options_.snapshotPath, error))
        return kRefused;
    // The dump is written at exit; a folder or a file there that cannot take
    // it is said now, not after the run.
    if (!options_.dumpDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options_.dumpDir, ec);
        if (ec) {
            error = options_.dumpDir + ": " + ec.message();
            return kRefused;
        }
        for (const char* name : kDumpFiles)
            if (!canReplaceFile((std::filesystem::path(options_.dumpDir) / name).string(), error))
                return kRefused;
    }
    module_.setNakCommands(options_.faults.nakCommands);
    module_.powerUp();
    savedEeprom_ = module_.eepromVersion();
    savedRegisters_ = module_.registersVersion();
    savedDisplay_ = module_.displayVersion();
    return 0;
}

// As the module keeps its registers, the emulator keeps them beside the
// EEPROM file, and starts with them unless --registers names others. The
// file is written at every register write, so it must be writable now. A
// file there that is not a register file is refused and left as it is: the
// registers it should hold are not known. With --registers it is not
// needed; it is replaced at the first register write, which is said.
bool Emulator::loadKeptRegisters(std::string& error) {
    const std::string path = keptRegistersPath();
    // An EEPROM file's name may take all the room a name has; the EEPROM is
    // kept then, and the registers are not.
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const long nameMax = pathconf(dir.c_str(), _PC_NAME_MAX);
    if (nameMax > 0 && path.size() - (slash == std::string::npos ? 0 : slash + 1) >
                           static_cast<std::size_t>(nameMax)) {
        std::fprintf(stderr,
                     "orvik-sim: %s: %s; the registers are not kept across a restart with this "
                     "EEPROM file\n",
                     path.c_str(), std::strerror(ENAMETOOLONG));
        return true;
    }
    if (!canReplaceFile(path, error))
        return false;
    keepRegisters_ = true;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return true; // none kept yet
    std::string why;
    const auto kept = readRegisterFile(path, why);
    if (!options_.registersFile.empty()) {
        if (!kept)
            std::fprintf(stderr,
                         "orvik-sim: %s; the registers of --registers are used, and that file is "
                         "replaced at the first register write\n",
                         why.c_str());
        return true;
    }
    if (!kept) {
        error = why +
                "; the registers kept beside the EEPROM file cannot be read, and the file is "
                "left as it is: give --registers FILE to start from a register file (this one "
                "is then replaced at the first register write), or remove it";
        return false;
    }
    module_.registers() = *kept;
    return true;
}

// The EEPROM file must hold exactly the EEPROM: a file of another size is
// someone else's image or the wrong --eeprom-size, and saving the EEPROM
// would cut or grow it. A missing file is made, erased to FF. Either way it
// must be writable, or nothing written would be kept, and this emulator's
// alone: it is locked while the emulator runs, and a second emulator given
// the same file refuses to start rather than have the last to end win. A
// link is looked at before anything is read through it: one that is
// refused tells nothing of its target.
bool Emulator::loadEeprom(std::string& error) {
    const std::string& path = options_.eepromFile;
    auto& eeprom = module_.eeprom();
    auto wrongSize = [&](std::uintmax_t size) {
        error = path + " holds " + std::to_string(size) + " bytes but the EEPROM has " +
                std::to_string(eeprom.size()) +
                " (--eeprom-size); the file is left as it is: give --eeprom-size " +
                std::to_string(size) + " or another file";
        return false;
    };
    const auto target = replaceableFile(path, error);
    if (!target)
        return false;
    struct stat st {};
    if (lstat(target->c_str(), &st) != 0) {
        if (errno != ENOENT) {
            error = systemError(path);
            return false;
        }
        // Made and locked in one step; one made meanwhile by another
        // emulator is taken as found.
        const FileCreation made = createLockedFile(*target, eeprom, eepromLock_, error);
        if (made != FileCreation::Exists)
            return made == FileCreation::Made;
    }
    // Locked before it is looked at, so that what is looked at is this
    // emulator's alone.
    if (!eepromLock_.acquire(path, error))
        return false;
    if (stat(path.c_str(), &st) != 0) {
        error = systemError(path);
        return false;
    }
    if (static_cast<std::uintmax_t>(st.st_size) != eeprom.size())
        return wrongSize(static_cast<std::uintmax_t>(st.st_size));
    if (!canReplaceFile(path, error))
        return false;
    const auto data = readRegularFile(path, eeprom.size(), error);
    if (!data)
        return false;
    if (data->size() != eeprom.size())
        return wrongSize(data->size());
    std::copy(data->begin(), data->end(), eeprom.begin());
    return true;
}

bool Emulator::openTerminal(std::string& error) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = systemError("pseudo-terminal");
        return false;
    }
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) {
        error = systemError("pseudo-terminal name");
        return false;
    }
    slavePath_ = name;
    // Open the port once ourselves: it starts in raw mode, and once we close
    // it the master reports a hang-up until the host opens it, which is how
    // opening and closing by the host are seen.
    const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        error = systemError(slavePath_);
        return false;
    }
    makeRaw(slave);
    close(slave);
    return true;
}

// The device is opened and locked by the utility's own serial port, so that
// the two refuse each other's device alike, and the refusals say what the
// utility's say: no such device, the permission missing, or the program
// that has it. It is opened at the module's line speed.
int Emulator::openDevice(std::string& error) {
    const std::string& path = options_.device;
    slavePath_ = path;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        error = errno == ENOENT ? path + ": no such device" : systemError(path);
        return kRefused;
    }
    const std::string notTerminal = path + ": not a terminal; --device takes a serial device";
    if (!S_ISCHR(st.st_mode)) {
        error = notTerminal;
        return kRefused;
    }
    device_ = std::make_unique<QtSerialPort>();
    if (const auto refusal = device_->open(
            orvik::fileNameFromBytes(QByteArray::fromStdString(path)), module_.lineSpeed())) {
        device_.reset();
        // A device of another kind (/dev/null) fails at its terminal
        // settings; looked at only now, as opening a serial device on its
        // own would toggle its modem lines.
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        const bool terminal = fd < 0 || isatty(fd);
        if (fd >= 0)
            close(fd);
        error = terminal ? path + ": " + refusal->reason.toStdString() : notTerminal;
        return kRefused;
    }
    master_ = device_->takeOverDescriptor();
    deviceSpeed_ = module_.lineSpeed();
    hostOpen_ = true; // whoever is on the wire is there from the start
    return 0;
}

int Emulator::start(std::string& error) {
    if (!options_.tracePath.empty() && !trace_.open(options_.tracePath)) {
        error = systemError(options_.tracePath);
        return kSystemFailure;
    }
    module_.setFrameListener([this](const FrameRecord& frame) {
        trace_.frame(frame);
        frameEnded_ = true;
    });
    if (const int status = loadFiles(error))
        return status;
    if (onDevice()) {
        if (const int status = openDevice(error))
            return status;
    } else if (!openTerminal(error)) {
        return kSystemFailure;
    }
    if (!options_.link.empty())
        if (const int status = makeLink(error))
            return status;
    const auto& applied = module_.appliedRegisters();
    const bool powerUpBlock =
        applied[reg::kPowerUpWidthLow] != 0xFF || applied[reg::kPowerUpWidthHigh] != 0xFF;
    if (!options_.snapshotPath.empty() && powerUpBlock)
        saveSnapshot();
    std::printf("ready %s\n", slavePath_.c_str());
    std::fflush(stdout);
    return 0;
}

// A link that leads to a port is another emulator's (or some other live
// port): taking it over would leave that one's host talking to the wrong
// module. A link that leads nowhere was left by a run that ended without
// removing it, and is replaced.
int Emulator::makeLink(std::string& error) {
    const std::string& link = options_.link;
    struct stat st {};
    if (lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = link + " exists and is not a symbolic link";
            return kRefused;
        }
        if (stat(link.c_str(), &st) == 0) {
            error = link + " is the link of a port in use (" + linkTarget(link) +
                    "); is another orvik-sim running? Remove the link if not";
            return kRefused;
        }
        unlink(link.c_str());
    }
    if (symlink(slavePath_.c_str(), link.c_str()) != 0) {
        const bool taken = errno == EEXIST;
        error = systemError(link);
        return taken ? kRefused : kSystemFailure;
    }
    linkMade_ = true;
    return 0;
}

std::string Emulator::linkTarget(const std::string& link) {
    char target[4096];
    const ssize_t n = readlink(link.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

bool Emulator::waitForStop(int timeoutMs) {
    pollfd p{stopPipe[0], POLLIN, 0};
    if (poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN)) {
        char drain[16];
        while (read(stopPipe[0], drain, sizeof drain) > 0) {
        }
        return true;
    }
    return false;
}

void Emulator::serve() {
    // With line timing every byte sleeps some tens of microseconds at
    // 115200 baud; the default timer slack of 50 us would stretch them.
    (void)prctl(PR_SET_TIMERSLACK, 1UL);
    for (;;) {
        if (unplugged_) {
            if (waitForStop(-1))
                return;
            continue;
        }
        if (!hostOpen_) {
            pollfd p{master_, POLLIN, 0};
            poll(&p, 1, 0);
            if (!(p.revents & POLLHUP)) {
                hostOpen_ = true;
                trace_.event("open");
            } else if (p.revents & POLLIN) {
                readAvailable(); // what a host wrote before it closed the port
                continue;
            } else {
                if (waitForStop(kClosedPollMs))
                    return;
                continue;
            }
        }
        pollfd fds[2] = {{master_, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue; // EINTR
        if (fds[1].revents && waitForStop(0))
            return;
        if (fds[0].revents & POLLIN) {
            // The poll has just seen the host there: unless handling the
            // bytes takes long (a file is saved), that holds for the replies.
            hostJustSeen_ = !(fds[0].revents & POLLHUP);
            readAvailable();
            hostJustSeen_ = false;
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            if (onDevice())
                deviceGone();
            else
                hostClosed();
        }
        if (deviceLost_)
            return;
    }
}

// A pulled adapter, or the far end of a pseudo-terminal gone: nothing more
// will come, and the run ends as failed.
void Emulator::deviceGone() {
    std::fprintf(stderr, "orvik-sim: %s went away\n", options_.device.c_str());
    trace_.event("unplug");
    inbox_.clear();
    closePort();
    deviceLost_ = true;
}

void Emulator::readAvailable() {
    const ssize_t n = takeIn();
    if (n > 0)
        handleBytes();
    else if (onDevice() && (n == 0 || (errno != EAGAIN && errno != EINTR)))
        deviceGone();
    else if (n < 0 && errno == EIO && hostOpen_)
        hostClosed();
}

// Reads what the line has brought into the inbox, each byte with the speed
// the host has set now, as it sends them; what read() gave.
ssize_t Emulator::takeIn() {
    std::uint8_t buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
        const int baud = hostLineSpeed(master_);
        for (ssize_t i = 0; i < n; ++i)
            inbox_.push_back({buffer[i], baud});
    }
    return n;
}

// A reply kept back for `length`: the module still hears the line meanwhile,
// so the bytes that come keep the speed they were sent at, whatever the host
// sets (or its closing restores) before they are handled.
void Emulator::waitHearing(Clock::duration length) {
    const auto until = Clock::now() + length;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0 || master_ < 0)
            break;
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        if (!(p.revents & POLLIN) || takeIn() <= 0) {
            // A closed host brings nothing more.
            std::this_thread::sleep_until(until);
            break;
        }
    }
}

// The time at which a byte that goes on the line no earlier than `from` has
// been sent whole, its 10 bit times after the byte before it.
Emulator::Clock::time_point Emulator::lineEnd(Clock::time_point& lineFree,
                                              Clock::time_point from) const {
    const int baud = std::max(module_.lineSpeed(), 1);
    const auto byteTime = std::chrono::nanoseconds(10'000'000'000LL / baud);
    lineFree = std::max(from, lineFree) + byteTime;
    return lineFree;
}

void Emulator::handleBytes() {
    // Replies that wait for nothing go out together once the bytes read at
    // once are handled; paced replies go out one by one, and the bytes that
    // come while they wait join the inbox.
    const bool paced = options_.lineTiming || options_.faults.delayMicroseconds != 0;
    while (!inbox_.empty() && !unplugged_) {
        const Arrival arrival = inbox_.front();
        inbox_.pop_front();
        // A byte is in only once its 10 bit times have passed. The module
        // acts on it at once; when it answers, the one sleep before the reply
        // covers both bytes, so that the line time is not stretched by a
        // second wake-up.
        if (options_.lineTiming)
            lineEnd(rxLineFree_, Clock::now());
        const std::size_t repliesBefore = pending_.size();
        {
            std::lock_guard lock(mutex_);
            // On a device the wire itself drops what comes at another speed.
            const bool noise =
                !options_.faults.anyBaud && !onDevice() && arrival.baud != module_.lineSpeed();
            trace_.received(arrival.byte, arrival.baud, noise);
            if (noise)
                module_.lineNoise();
            else
                module_.receive(arrival.byte, pending_);
            if (frameEnded_)
                afterFrame();
        }
        if (onDevice() && module_.lineSpeed() != deviceSpeed_)
            followLineSpeed(repliesBefore);
        ++received_;
        if (options_.lineTiming && pending_.empty())
            std::this_thread::sleep_until(rxLineFree_);
        if (options_.faults.unplugAfter != 0 && received_ == options_.faults.unplugAfter) {
            sendReplies();
            unplug();
            return;
        }
        if (paced)
            sendReplies();
    }
    sendReplies();
}

// The module has changed its line speed (the end of an initialise): the
// replies made before go out at the speed before, all of them on the line
// before the device is switched; the replies since, the initialise's ACK,
// go at the new speed, as a pseudo-terminal's host is sent them.
void Emulator::followLineSpeed(std::size_t repliesBefore) {
    std::vector<std::uint8_t> since(pending_.begin() + static_cast<std::ptrdiff_t>(repliesBefore),
                                    pending_.end());
    pending_.resize(repliesBefore);
    sendReplies();
    deviceSpeed_ = module_.lineSpeed();
    if (!setLineSpeed(master_, deviceSpeed_))
        std::fprintf(stderr, "orvik-sim: %s refused %d baud: %s\n", options_.device.c_str(),
                     deviceSpeed_, std::strerror(errno));
    pending_ = std::move(since);
}

// At the end of a frame, before its last reply goes out: a host that has
// the reply finds the files already written.
void Emulator::afterFrame() {
    frameEnded_ = false;
    hostJustSeen_ = false;
    if (!options_.eepromFile.empty() && module_.eepromVersion() != savedEeprom_)
        saveEeprom();
    if (keepRegisters_ && module_.registersVersion() != savedRegisters_)
        saveRegisters();
    if (!options_.snapshotPath.empty() && module_.displayVersion() != savedDisplay_)
        saveSnapshot();
}

bool Emulator::hostHasPort() {
    if (onDevice())
        return !deviceLost_;
    pollfd p{master_, 0, 0};
    poll(&p, 1, 0);
    if (p.revents & POLLHUP) {
        if (hostOpen_)
            hostClosed();
        return false;
    }
    return true;
}

void Emulator::sendReplies() {
    if (pending_.empty()) {
        trace_.flush();
        return;
    }
    const Faults& faults = options_.faults;
    // A real port does not receive while it is closed: a reply to a host
    // that has gone must not greet the next one.
    const bool paced = options_.lineTiming || faults.delayMicroseconds != 0;
    if (paced)
        trace_.flush(); // what was received shows at once, not after the wait
    bool hostThere = paced || hostJustSeen_ || hostHasPort();
    outgoing_.clear();
    for (std::uint8_t reply : pending_) {
        ++replies_;
        std::uint8_t byte = reply;
        const char* lost = nullptr;
        if (faults.silent) {
            lost = "silent";
        } else if (const auto it = faults.replies.find(replies_); it != faults.replies.end()) {
            if (it->second)
                byte = *it->second;
            else
                lost = "drop";
        }
        if (!lost && paced) {
            if (faults.delayMicroseconds)
                waitHearing(std::chrono::microseconds(faults.delayMicroseconds));
            // The reply goes on the line once the byte it answers is in.
            if (options_.lineTiming)
                std::this_thread::sleep_until(
                    lineEnd(txLineFree_, std::max(Clock::now(), rxLineFree_)));
            hostThere = hostHasPort();
        }
        if (!lost && !hostThere)
            lost = "closed";
        if (lost) {
            trace_.lost(reply, lost);
        } else {
            trace_.sent(byte);
            outgoing_.push_back(byte);
        }
        if (paced) {
            trace_.flush();
            writeToHost(outgoing_);
            outgoing_.clear();
        }
    }
    pending_.clear();
    // The trace shows a reply before the host can have it.
    trace_.flush();
    writeToHost(outgoing_);
}

// As on a serial port's last close, replies the host did not read are
// thrown away and exclusive use ends. A port that a killed host left
// exclusive cannot be reached that way without privileges: it is replaced
// by a new one, which the link then leads to.
void Emulator::hostClosed() {
    hostOpen_ = false;
    trace_.event("close");
    if (!resetClosedPort(master_, slavePath_.c_str()))
        renewTerminal();
}

void Emulator::renewTerminal() {
    std::lock_guard lock(mutex_);
    const std::string old = slavePath_;
    close(master_);
    master_ = -1;
    std::string error;
    if (!openTerminal(error)) {
        std::fprintf(stderr, "orvik-sim: %s left in exclusive use; no new port: %s\n", old.c_str(),
                     error.c_str());
        unplugged_ = true;
        return;
    }
    trace_.event("renew");
    if (slavePath_ == old)
        return;
    if (linkMade_) {
        // Made beside the link and renamed over it, so that the link is
        // never missing.
        const std::string temporary = options_.link + ".new";
        unlink(temporary.c_str());
        if (symlink(slavePath_.c_str(), temporary.c_str()) != 0 ||
            std::rename(temporary.c_str(), options_.link.c_str()) != 0) {
            unlink(temporary.c_str());
            std::fprintf(stderr, "orvik-sim: %s\n", systemError(options_.link).c_str());
        }
    }
    std::fprintf(
        stderr,
        "orvik-sim: %s was left in exclusive use by a host that ended; the port is now %s\n",
        old.c_str(), slavePath_.c_str());
}

void Emulator::writeToHost(const std::vector<std::uint8_t>& sent) {
    // Replies go on the line at the module's speed. A host whose port is set
    // to another speed by the time they come (a late reply to a probe at the
    // speed before) receives what its UART makes of them, not the bytes.
    std::vector<std::uint8_t> bytes = sent;
    const int hostSpeed = hostLineSpeed(master_);
    if (!onDevice() && !options_.faults.anyBaud && hostSpeed != 0 &&
        hostSpeed != module_.lineSpeed())
        bytes = heardAtSpeed(sent, module_.lineSpeed(), hostSpeed);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return;
        // The host is not reading and the port's buffer is full.
        pollfd p{master_, POLLOUT, 0};
        if (poll(&p, 1, 1000) <= 0 || !(p.revents & POLLOUT))
            return;
    }
}

void Emulator::unplug() {
    trace_.event("unplug");
    inbox_.clear();
    closePort();
    unplugged_ = true;
    hostOpen_ = false;
}

bool Emulator::saveFile(const std::string& path, std::span<const std::uint8_t> data,
                        FileLock* lock) {
    std::string error;
    if (writeFileAtomically(path, data, error, lock))
        return true;
    std::fprintf(stderr, "orvik-sim: cannot write %s; the file is left as it was\n", error.c_str());
    return false;
}

bool Emulator::saveEeprom() {
    if (!saveFile(options_.eepromFile, module_.eeprom(), &eepromLock_))
        return false; // tried again after the next frame and at exit
    savedEeprom_ = module_.eepromVersion();
    return true;
}

bool Emulator::saveRegisters() {
    orvik::RegisterTexts texts;
    for (int i = 0; i < kRegisterCount; ++i)
        texts[static_cast<std::size_t>(i)] =
            orvik::hexText(module_.registers()[static_cast<std::size_t>(i)]);
    const auto content = orvik::registerFileContent(texts);
    const std::string path = keptRegistersPath();
    const QString problem =
        content ? orvik::saveRegisterFile(orvik::fileNameFromBytes(QByteArray::fromStdString(path)),
                                          *content)
                : content.problem;
    if (!problem.isEmpty()) {
        // Tried again after the next register write and at exit.
        std::fprintf(stderr, "orvik-sim: cannot write %s: %s; the file is left as it was\n",
                     path.c_str(), problem.toLocal8Bit().constData());
        return false;
    }
    savedRegisters_ = module_.registersVersion();
    return true;
}

bool Emulator::saveSnapshot() {
    // Marked as saved even when it fails: the next change makes a new one.
    savedDisplay_ = module_.displayVersion();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!renderPanel(module_).save(&buffer, "PNG")) {
        std::fprintf(stderr, "orvik-sim: cannot make the picture for %s\n",
                     options_.snapshotPath.c_str());
        return false;
    }
    return saveFile(options_.snapshotPath,
                    std::span(reinterpret_cast<const std::uint8_t*>(png.constData()),
                              static_cast<std::size_t>(png.size())));
}

bool Emulator::writeDump() {
    const std::filesystem::path dir(options_.dumpDir);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string registers = registersToHex(module_.registers());
    bool ok = saveFile((dir / kDumpFiles[0]).string(), module_.eeprom());
    ok = saveFile((dir / kDumpFiles[1]).string(), module_.display()) && ok;
    ok = saveFile((dir / kDumpFiles[2]).string(),
                  std::span(reinterpret_cast<const std::uint8_t*>(registers.data()),
                            registers.size())) &&
         ok;
    return ok;
}

bool Emulator::finish() {
    std::lock_guard lock(mutex_);
    // A trace cut short by a write error is a failed run.
    bool ok = trace_.close();
    if (!options_.eepromFile.empty()) {
        ok = saveEeprom();
        if (keepRegisters_ && module_.registersVersion() != savedRegisters_)
            ok = saveRegisters() && ok;
    }
    ok = !deviceLost_ && ok;
    if (!options_.dumpDir.empty())
        ok = writeDump() && ok;
    // Only our own link: another emulator may have made one since.
    if (linkMade_ && linkTarget(options_.link) == slavePath_)
        unlink(options_.link.c_str());
    linkMade_ = false;
    return ok;
}

} // namespace orvik::sim
