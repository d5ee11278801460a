#include "Emulator.h"

#include "PortSettings.h"
#include "render/PanelImage.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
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

// Writes through a temporary file and a rename, so that a reader sees either
// the old content or the new, never a part.
bool writeFileAtomically(const std::string& path, const void* data, std::size_t size) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out)
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

std::optional<std::vector<char>> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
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
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return true;
}

void Emulator::requestStop() {
    onStopSignal(0);
}

Emulator::Emulator(Options options) : options_(std::move(options)), module_(options_.eepromSize) {}

Emulator::~Emulator() {
    if (master_ >= 0)
        close(master_);
}

bool Emulator::loadFiles(std::string& error) {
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
        const auto text = readFile(options_.registersFile);
        const auto registers =
            text ? registersFromHex(std::string_view(text->data(), text->size())) : std::nullopt;
        if (!registers) {
            error = options_.registersFile + ": not a register file";
            return false;
        }
        module_.registers() = *registers;
    }
    // --baud overrides the register file's line speed; without either the
    // module listens at its default speed.
    if (options_.baud != 0)
        module_.registers()[reg::kLineSpeed] =
            static_cast<std::uint8_t>(codeForBaud(options_.baud));

    if (!options_.eepromFile.empty()) {
        std::error_code ec;
        if (std::filesystem::exists(options_.eepromFile, ec)) {
            const auto data = readFile(options_.eepromFile);
            if (!data) {
                error = systemError(options_.eepromFile);
                return false;
            }
            auto& eeprom = module_.eeprom();
            std::copy_n(data->begin(), std::min(data->size(), eeprom.size()), eeprom.begin());
        }
    }
    module_.setNakCommands(options_.faults.nakCommands);
    module_.powerUp();
    savedEeprom_ = module_.eepromVersion();
    savedDisplay_ = module_.displayVersion();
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

bool Emulator::start(std::string& error) {
    if (!options_.tracePath.empty() && !trace_.open(options_.tracePath)) {
        error = systemError(options_.tracePath);
        return false;
    }
    module_.setFrameListener([this](const FrameRecord& frame) {
        trace_.frame(frame);
        frameEnded_ = true;
    });
    if (!loadFiles(error) || !openTerminal(error))
        return false;
    if (!options_.link.empty()) {
        struct stat st {};
        if (lstat(options_.link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                error = options_.link + " exists and is not a symbolic link";
                return false;
            }
            unlink(options_.link.c_str());
        }
        if (symlink(slavePath_.c_str(), options_.link.c_str()) != 0) {
            error = systemError(options_.link);
            return false;
        }
        linkMade_ = true;
    }
    const auto& applied = module_.appliedRegisters();
    const bool powerUpBlock =
        applied[reg::kPowerUpWidthLow] != 0xFF || applied[reg::kPowerUpWidthHigh] != 0xFF;
    if (!options_.snapshotPath.empty() && powerUpBlock)
        saveSnapshot();
    std::printf("ready %s\n", slavePath_.c_str());
    std::fflush(stdout);
    return true;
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
            readAvailable();
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            hostClosed();
        }
    }
}

void Emulator::readAvailable() {
    std::uint8_t buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
        handleBytes(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EIO && hostOpen_) {
        hostClosed();
    }
}

void Emulator::pace(Clock::time_point& lineFree) {
    const int baud = std::max(module_.lineSpeed(), 1);
    const auto byteTime = std::chrono::nanoseconds(10'000'000'000LL / baud);
    lineFree = std::max(Clock::now(), lineFree) + byteTime;
    std::this_thread::sleep_until(lineFree);
}

void Emulator::handleBytes(const std::uint8_t* data, std::size_t count) {
    const int hostBaud = hostLineSpeed(master_);
    for (std::size_t i = 0; i < count && !unplugged_; ++i) {
        if (options_.lineTiming)
            pace(rxLineFree_);
        std::vector<std::uint8_t> replies;
        {
            std::lock_guard lock(mutex_);
            const bool noise = !options_.faults.anyBaud && hostBaud != module_.lineSpeed();
            trace_.received(data[i], hostBaud, noise);
            if (noise)
                module_.lineNoise();
            else
                module_.receive(data[i], replies);
            if (frameEnded_)
                afterFrame();
        }
        ++received_;
        if (options_.faults.unplugAfter != 0 && received_ == options_.faults.unplugAfter) {
            unplug();
            return;
        }
        sendReplies(replies);
    }
}

// At the end of a frame, before its last reply goes out: a host that has
// the reply finds the files already written.
void Emulator::afterFrame() {
    frameEnded_ = false;
    if (!options_.eepromFile.empty() && module_.eepromVersion() != savedEeprom_)
        saveEeprom();
    if (!options_.snapshotPath.empty() && module_.displayVersion() != savedDisplay_)
        saveSnapshot();
}

bool Emulator::hostHasPort() {
    pollfd p{master_, 0, 0};
    poll(&p, 1, 0);
    if (p.revents & POLLHUP) {
        if (hostOpen_)
            hostClosed();
        return false;
    }
    return true;
}

void Emulator::sendReplies(const std::vector<std::uint8_t>& replies) {
    const Faults& faults = options_.faults;
    for (std::uint8_t reply : replies) {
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
        if (!lost) {
            if (faults.delayMicroseconds)
                std::this_thread::sleep_for(std::chrono::microseconds(faults.delayMicroseconds));
            if (options_.lineTiming)
                pace(txLineFree_);
            // A real port does not receive while it is closed: a reply to a
            // host that has gone must not greet the next one.
            if (!hostHasPort())
                lost = "closed";
        }
        if (lost) {
            trace_.lost(reply, lost);
        } else {
            trace_.sent(byte);
            writeToHost(byte);
        }
    }
}

// A reply written just as the host closed the port would wait in the port
// for the next host; it is thrown away.
void Emulator::hostClosed() {
    hostOpen_ = false;
    discardUnreadReplies(slavePath_.c_str());
    trace_.event("close");
}

void Emulator::writeToHost(std::uint8_t byte) {
    for (;;) {
        if (write(master_, &byte, 1) == 1)
            return;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return;
        // The host is not reading and the port's buffer is full.
        pollfd p{master_, POLLOUT, 0};
        if (poll(&p, 1, 1000) <= 0 || !(p.revents & POLLOUT))
            return;
    }
}

void Emulator::unplug() {
    trace_.event("unplug");
    close(master_);
    master_ = -1;
    unplugged_ = true;
    hostOpen_ = false;
}

void Emulator::saveEeprom() {
    const auto& eeprom = module_.eeprom();
    if (!writeFileAtomically(options_.eepromFile, eeprom.data(), eeprom.size()))
        std::fprintf(stderr, "orvik-sim: cannot write %s\n", options_.eepromFile.c_str());
    savedEeprom_ = module_.eepromVersion();
}

void Emulator::saveSnapshot() {
    const QImage image = renderPanel(module_);
    const QString temporary = QString::fromStdString(options_.snapshotPath + ".tmp");
    if (!image.save(temporary, "PNG") ||
        std::rename(temporary.toStdString().c_str(), options_.snapshotPath.c_str()) != 0)
        std::fprintf(stderr, "orvik-sim: cannot write %s\n", options_.snapshotPath.c_str());
    savedDisplay_ = module_.displayVersion();
}

void Emulator::writeDump() {
    const std::filesystem::path dir(options_.dumpDir);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const auto& eeprom = module_.eeprom();
    const auto& display = module_.display();
    const std::string registers = registersToHex(module_.registers());
    const bool ok =
        writeFileAtomically((dir / "eeprom.bin").string(), eeprom.data(), eeprom.size()) &&
        writeFileAtomically((dir / "display.bin").string(), display.data(), display.size()) &&
        writeFileAtomically((dir / "registers.hex").string(), registers.data(), registers.size());
    if (!ok)
        std::fprintf(stderr, "orvik-sim: cannot write the dump into %s\n",
                     options_.dumpDir.c_str());
}

void Emulator::finish() {
    std::lock_guard lock(mutex_);
    if (!options_.eepromFile.empty())
        saveEeprom();
    if (!options_.dumpDir.empty())
        writeDump();
    if (linkMade_) {
        unlink(options_.link.c_str());
        linkMade_ = false;
    }
}

} // namespace orvik::sim
