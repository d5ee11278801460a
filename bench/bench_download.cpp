// SPDX-License-Identifier: GPL-3.0-or-later
// The image download against what the machine and the line allow, all in one
// run: the utility's download (core and through its windows) over a
// pseudo-terminal to orvik-sim, a bare termios + poll() stop-and-wait loop to
// the same emulator, the same loop to a minimal responder, the download with
// the emulator's line timing against the wire limit, and the reply-wait
// time-outs. Every figure is the median of several runs.
//
//   build/run/bench/bench_download [--runs N]
//
// With --profile WHAT it runs one download and nothing else, for perf:
// "core" or "windows" (raw, to the emulator) or "bare".
#include "image/Download.h"
#include "image/RunLength.h"
#include "link/Frame.h"
#include "link/Link.h"
#include "serial/QtSerialPort.h"
#include "startup/Search.h"
#include "support/EventHost.h"
#include "support/GuiSession.h"
#include "support/QuietSearchView.h"
#include "support/ReplyWait.h"

#include <QApplication>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

using namespace orvik;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench_download: %s\n", what.c_str());
    std::exit(1);
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

// User and system time of another process, from /proc (clock ticks).
double processCpuSeconds(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return 0;
    char buffer[1024];
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    buffer[n] = '\0';
    // The fields after the command name, which is in parentheses and may hold blanks.
    const char* p = std::strrchr(buffer, ')');
    if (!p)
        return 0;
    unsigned long utime = 0, stime = 0;
    // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) !=
        2)
        return 0;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// ---------------------------------------------------------------------------
// The picture: 256 x 256 at 8 bits, 64 KiB of varied bytes with runs of
// 1 to 8 equal neighbours, every byte value present (3 among them, so the
// escapes are counted).

BitmapInfo samplePicture() {
    BitmapInfo b;
    b.width = 256;
    b.height = 256;
    b.stride = 256;
    b.rowBytes = 256;
    b.bitsPerPixel = 8;
    b.pixels.resize(256 * 256);
    std::uint32_t state = 12345;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 24;
    };
    qsizetype i = 0;
    while (i < b.pixels.size()) {
        const int run = int(next() % 8) + 1;
        const char value = char(next());
        for (int k = 0; k < run && i < b.pixels.size(); ++k)
            b.pixels[i++] = value;
    }
    return b;
}

// The bytes on the wire of one download, as the utility writes them: the
// leading reset, the address frame, the data frame with every data byte 3
// escaped. Used by the bare loop and to count the wire limit.
struct WireByte {
    std::uint8_t byte;
    std::uint8_t reply; // awaited after this byte; 0 for none
};

void appendEscaped(std::vector<WireByte>& out, std::uint8_t b, std::uint8_t reply) {
    if (b == ETX) {
        out.push_back({b, 0});
        out.push_back({0, reply});
    } else {
        out.push_back({b, reply});
    }
}

std::vector<WireByte> downloadOnWire(const QByteArray& data, std::uint32_t address) {
    std::vector<WireByte> out;
    out.push_back({ETX, 0});
    out.push_back({ETX, 0});
    out.push_back({STX, 0});
    out.push_back({0, 0});
    appendEscaped(out, CmdSetEepromAddress, 0);
    for (std::uint8_t b : address24Bytes(address))
        appendEscaped(out, b, 0);
    out.push_back({ETX, 0});
    out.push_back({ETX, ACK});
    out.push_back({STX, 0});
    out.push_back({0, 0});
    appendEscaped(out, CmdWriteData, 0);
    for (char c : data)
        appendEscaped(out, std::uint8_t(c), DC4);
    out.push_back({ETX, 0});
    out.push_back({ETX, ACK});
    return out;
}

// Bit times of a whole download on the line: 10 for every byte written and
// every reply.
double wireBits(const std::vector<WireByte>& wire) {
    double bytes = 0;
    for (const WireByte& w : wire)
        bytes += w.reply ? 2 : 1;
    return bytes * 10;
}

// ---------------------------------------------------------------------------
// The peers: orvik-sim, and a minimal responder that answers every byte it
// reads with DC4 and knows nothing of frames.

struct Peer {
    pid_t pid = -1;
    std::string path;

    Peer() = default;
    Peer(Peer&& other) noexcept : pid(std::exchange(other.pid, -1)), path(std::move(other.path)) {}
    Peer& operator=(Peer&&) = delete;
    ~Peer() { stop(); }
    void stop() {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }
    double cpu() const { return processCpuSeconds(pid); }
};

Peer startEmulator(const std::vector<std::string>& args) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        die("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> all{ORVIK_SIM_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Peer peer;
    if (posix_spawn(&peer.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        die("cannot start " + all[0]);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(out[0]);
    if (line.rfind("ready ", 0) != 0)
        die("orvik-sim did not get ready");
    peer.path = line.substr(6);
    return peer;
}

void makeRaw(int fd, speed_t speed) {
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetspeed(&t, speed);
    tcsetattr(fd, TCSANOW, &t);
}

// Forked before any thread is started. The responder keeps the port's far
// end open itself, so it never sees a hang-up between openings.
Peer startResponder() {
    int report[2];
    if (pipe(report) != 0)
        die("pipe");
    Peer peer;
    peer.pid = fork();
    if (peer.pid < 0)
        die("fork");
    if (peer.pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(report[0]);
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            _exit(1);
        const char* name = ptsname(master);
        const int slave = open(name, O_RDWR | O_NOCTTY);
        makeRaw(slave, B115200);
        const std::string line = std::string(name) + "\n";
        if (write(report[1], line.data(), line.size()) < 0)
            _exit(1);
        close(report[1]);
        std::uint8_t in[4096], out[4096];
        std::memset(out, DC4, sizeof out);
        for (;;) {
            const ssize_t n = read(master, in, sizeof in);
            if (n > 0) {
                if (write(master, out, size_t(n)) < 0)
                    _exit(1);
            } else if (n < 0 && errno != EINTR) {
                _exit(0);
            }
        }
    }
    close(report[1]);
    char c;
    while (read(report[0], &c, 1) == 1 && c != '\n')
        peer.path += c;
    close(report[0]);
    if (peer.path.empty())
        die("the responder did not start");
    return peer;
}

// ---------------------------------------------------------------------------
// The bare reference: termios + poll(), one byte written at a time, each
// awaited reply read with poll() and read(), nothing else.

class BareLink {
public:
    BareLink(const std::string& path, speed_t speed) {
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            die(path + ": " + std::strerror(errno));
        makeRaw(fd_, speed);
        tcflush(fd_, TCIOFLUSH);
    }
    ~BareLink() { close(fd_); }
    void write(std::uint8_t b) {
        if (::write(fd_, &b, 1) != 1)
            die("write");
    }
    // The first byte of what is waiting, the rest discarded; 0 after 4 s.
    std::uint8_t reply() {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 4000) <= 0)
            return 0;
        std::uint8_t in[64];
        const ssize_t n = read(fd_, in, sizeof in);
        return n > 0 ? in[0] : 0;
    }

private:
    int fd_;
};

bool bareDownload(const std::string& path, speed_t speed, const std::vector<WireByte>& wire) {
    BareLink link(path, speed);
    for (const WireByte& w : wire) {
        link.write(w.byte);
        if (w.reply && link.reply() != w.reply)
            return false;
    }
    return true;
}

// One byte, one DC4, for each data byte.
bool bareExchanges(const std::string& path, const QByteArray& data) {
    BareLink link(path, B115200);
    for (char c : data) {
        link.write(std::uint8_t(c));
        if (link.reply() != DC4)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Measuring.

struct Figure {
    double wall = 0;    // s, median
    double cpu = 0;     // s of this process, median
    double peerCpu = 0; // s of the peer process, median
};

using Sample = Figure;

Sample sample(const Peer* peer, const std::function<bool()>& run) {
    const double peer0 = peer ? peer->cpu() : 0;
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    if (!run())
        die("a run failed");
    return {seconds(Clock::now() - t0), cpuSeconds() - cpu0, peer ? peer->cpu() - peer0 : 0};
}

Figure medians(const std::vector<Sample>& samples) {
    std::vector<double> wall, cpu, peerCpu;
    for (const Sample& s : samples) {
        wall.push_back(s.wall);
        cpu.push_back(s.cpu);
        peerCpu.push_back(s.peerCpu);
    }
    return {median(wall), median(cpu), median(peerCpu)};
}

Figure measure(int runs, const Peer* peer, const std::function<bool()>& run) {
    std::vector<Sample> samples;
    for (int i = 0; i < runs; ++i)
        samples.push_back(sample(peer, run));
    return medians(samples);
}

// The core's link on the real serial port, its host processing the
// application's events as the windows' host does.
struct CoreLink {
    QtSerialPort port;
    test::EventHost host;
    Link link{port, host};
    CoreLink(const std::string& path, LineSpeed speed) {
        link.deviceForPort = [p = QString::fromStdString(path)](int) { return p; };
        link.setLineSpeed(speed);
    }
};

bool coreDownload(CoreLink& core, const QByteArray& bytes) {
    const DownloadData data{bytes, qsizetype(bytes.size())};
    return downloadImage(core.link, data, 0).ok();
}

void row(const char* name, qsizetype bytes, const Figure& f, double exchanges) {
    const double mib = double(bytes) / (1024.0 * 1024.0);
    std::printf("%-44s %7lld %9.0f %9.3f %9.2f %9.2f\n", name, static_cast<long long>(bytes),
                double(bytes) / f.wall, f.cpu / mib, f.cpu / exchanges * 1e6,
                f.peerCpu / exchanges * 1e6);
}

} // namespace

int main(int argc, char* argv[]) {
    int runs = 5;
    std::string profile;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--profile") == 0 && i + 1 < argc)
            profile = argv[++i];
        else
            die("usage: bench_download [--runs N] [--profile core|windows|bare]");
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Before any thread exists.
    Peer responder = startResponder();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const BitmapInfo picture = samplePicture();
    const QByteArray raw = sendingOrder(picture);
    const QByteArray stream = encodeRunLength(raw) + QByteArray(1, '\0');
    const auto rawWire = downloadOnWire(raw, 0);
    const auto streamWire = downloadOnWire(stream, 0);
    const qsizetype escapes = raw.count(char(ETX));

    std::printf("picture 256 x 256 x 8 bits: %lld bytes raw (%lld of them 3, escaped), "
                "run-length stream %lld bytes; %d runs of each figure, medians\n\n",
                static_cast<long long>(raw.size()), static_cast<long long>(escapes),
                static_cast<long long>(stream.size()), runs);
    std::printf("%-44s %7s %9s %9s %9s %9s\n", "download, no line timing", "bytes", "B/s",
                "CPU s/MiB", "CPU us/x", "peer us/x");

    // The cases without line timing take turns, run after run, so that a
    // burst of load from elsewhere on the machine falls on all of them alike.
    Peer sim = startEmulator({"--baud", "115200"});
    const LineSpeed baud = LineSpeed::Baud115200;
    CoreLink core(sim.path, baud);
    qputenv("ORVIK_COM1", QByteArray::fromStdString(sim.path));
    test::GuiSession g(test::GuiSession::Real);
    g.session.link().setLineSpeed(baud);
    g.session.loadedPicture().bitmap = picture;
    g.session.loadedPicture().compressedStream = stream;
    g.session.loadedPicture().compressedLength = stream.size() - 1;
    MainWindow* main = g.mainWindow();
    main->sendToEepromButton->setEnabled(true);
    // The core runs without windows on screen; the windows' runs show the
    // main window and choose raw or run-length on it as a user would.
    const auto windows = [&](bool compressed) {
        g.session.showMainWindow();
        main->useCompressedBox->blockSignals(true);
        main->useCompressedBox->setChecked(compressed);
        main->useCompressedBox->blockSignals(false);
        main->sendToEepromButton->click();
        main->hide();
        return g.messages.isEmpty();
    };
    main->hide();
    if (!profile.empty()) {
        const auto t0 = Clock::now();
        const bool ok = profile == "core"      ? coreDownload(core, raw)
                        : profile == "windows" ? windows(false)
                        : profile == "bare"    ? bareDownload(sim.path, B115200, rawWire)
                                               : false;
        std::printf("%s: %s, %.3f s\n", profile.c_str(), ok ? "done" : "failed",
                    seconds(Clock::now() - t0));
        return ok ? 0 : 1;
    }
    struct Case {
        const char* name;
        const Peer* peer;
        qsizetype bytes;
        std::function<bool()> run;
        std::vector<Sample> samples = {};
    };
    std::vector<Case> cases{
        {"1 core download, raw", &sim, raw.size(), [&] { return coreDownload(core, raw); }},
        {"1 core download, run-length", &sim, stream.size(),
         [&] { return coreDownload(core, stream); }},
        {"2 main window + progress window, raw", &sim, raw.size(), [&] { return windows(false); }},
        {"2 main window + progress window, run-length", &sim, stream.size(),
         [&] { return windows(true); }},
        {"3 bare loop, raw", &sim, raw.size(),
         [&] { return bareDownload(sim.path, B115200, rawWire); }},
        {"3 bare loop, run-length", &sim, stream.size(),
         [&] { return bareDownload(sim.path, B115200, streamWire); }},
        {"3 bare loop, minimal responder (1 B, 1 DC4)", &responder, raw.size(),
         [&] { return bareExchanges(responder.path, raw); }},
    };
    for (int i = 0; i < runs; ++i)
        for (Case& c : cases)
            c.samples.push_back(sample(c.peer, c.run));
    sim.stop();
    responder.stop();
    std::vector<Figure> figures;
    for (const Case& c : cases) {
        figures.push_back(medians(c.samples));
        row(c.name, c.bytes, figures.back(), double(c.bytes));
    }
    const Figure &coreRaw = figures[0], &coreStream = figures[1], &windowsRaw = figures[2],
                 &windowsStream = figures[3], &bareRaw = figures[4], &bareStream = figures[5],
                 &bareResponder = figures[6];

    // With the line timing of the emulator.
    std::printf("\n%-44s %7s %9s %9s %9s\n", "download, emulator's line timing", "bytes", "B/s",
                "limit B/s", "of limit");
    struct Timed {
        int baud;
        speed_t speed;
        qsizetype bytes;
        double core = 0, bare = 0, limit = 0;
    };
    std::vector<Timed> timed{{115200, B115200, 8192}, {19200, B19200, 2048}, {9600, B9600, 1024}};
    for (Timed& t : timed) {
        Peer timedSim = startEmulator({"--baud", std::to_string(t.baud), "--line-timing"});
        const QByteArray sample = raw.left(t.bytes);
        const auto wire = downloadOnWire(sample, 0);
        t.limit = double(sample.size()) / (wireBits(wire) / t.baud);
        CoreLink core(timedSim.path, *LineSpeed::fromText(QString::number(t.baud)));
        const Figure c = measure(runs, &timedSim, [&] { return coreDownload(core, sample); });
        const Figure b =
            measure(runs, &timedSim, [&] { return bareDownload(timedSim.path, t.speed, wire); });
        t.core = double(sample.size()) / c.wall;
        t.bare = double(sample.size()) / b.wall;
        for (const auto& [name, speed] : {std::pair{"core", t.core}, std::pair{"bare", t.bare}}) {
            const std::string label = "4 " + std::string(name) + " download at " +
                                      std::to_string(t.baud) + " (first " +
                                      std::to_string(t.bytes / 1024) + " KiB)";
            std::printf("%-44s %7lld %9.0f %9.0f %8.3fx\n", label.c_str(),
                        static_cast<long long>(t.bytes), speed, t.limit, speed / t.limit);
        }
    }

    // The reply-wait time-outs, and the whole search, with a silent module.
    std::printf("\n%-44s %9s %9s %9s\n", "silent emulator", "median", "target", "ratio");
    Peer silent = startEmulator({"--baud", "115200", "--fault", "silent"});
    {
        qputenv("ORVIK_COM1", QByteArray::fromStdString(silent.path));
        Link& link = g.session.link();
        link.setLineSpeed(baud);
        const auto timeout = [&](bool visible, int n) {
            g.session.mainWindow.load()->setVisible(visible);
            std::vector<double> wall;
            for (int i = 0; i < n; ++i) {
                LinkOperation hold(link);
                if (!link.openLink())
                    die(link.openProblem().toStdString());
                sendByte(link, 0x55);
                const auto t0 = Clock::now();
                if (test::waitReply(link) != 0)
                    die("the silent emulator answered");
                wall.push_back(seconds(Clock::now() - t0));
                link.closeLinkIfOpen();
            }
            return median(wall);
        };
        const double hidden = timeout(false, std::max(runs, 5));
        const double visible = timeout(true, std::min(runs, 3));
        std::printf("%-44s %7.1fms %7.1fms %8.3fx\n", "5 time-out, main window hidden (991 passes)",
                    hidden * 1e3, 40.0, hidden / 0.040);
        std::printf("%-44s %8.3fs %8.3fs %8.3fx\n", "5 time-out, main window visible (100000)",
                    visible, 4.0, visible / 4.0);

        g.session.mainWindow.load()->hide();
        test::QuietSearchView view;
        std::vector<double> wall;
        for (int i = 0; i < std::max(runs, 3); ++i) {
            link.setLineSpeed(LineSpeed::None);
            const auto t0 = Clock::now();
            if (searchForModule(link, view))
                die("the silent emulator was found");
            wall.push_back(seconds(Clock::now() - t0));
        }
        const double search = median(wall);
        std::printf("%-44s %8.3fs %8.3fs %8.3fx\n", "5 start-up search, no module (10 probes)",
                    search, 0.4, search / 0.4);
    }
    silent.stop();

    const auto perMiB = [](const Figure& f, qsizetype bytes) {
        return f.cpu / (double(bytes) / (1024.0 * 1024.0));
    };
    std::printf("\nratios (target)\n");
    std::printf("  1/3 speed, raw        %6.3f (>= 0.9)   run-length %6.3f\n",
                bareRaw.wall / coreRaw.wall, bareStream.wall / coreStream.wall);
    std::printf("  1/3 CPU per byte, raw %6.3f (<= 1.3)   run-length %6.3f\n",
                perMiB(coreRaw, raw.size()) / perMiB(bareRaw, raw.size()),
                perMiB(coreStream, stream.size()) / perMiB(bareStream, stream.size()));
    std::printf("  2/1 speed, raw        %6.3f (>= 0.95)  run-length %6.3f\n",
                coreRaw.wall / windowsRaw.wall, coreStream.wall / windowsStream.wall);
    for (const Timed& t : timed)
        std::printf("  4/limit at %-6d     %6.3f (>= 0.97)  bare loop %6.3f\n", t.baud,
                    t.core / t.limit, t.bare / t.limit);
    std::printf("  emulator/responder    %6.3f (<= 2) CPU per exchange, %6.3f wall per exchange\n",
                bareRaw.peerCpu / bareResponder.peerCpu, bareRaw.wall / bareResponder.wall);
    // A download at 115200 against the same at 19200, time for time: the
    // least that bench_speed_switch's --speed 115200 can reach against this
    // emulator on this machine, the switch aside.
    std::printf("  115200/19200 time     %6.3f (wire 0.167) bare loop %6.3f\n",
                timed[1].core / timed[0].core, timed[1].bare / timed[0].bare);
    return 0;
}
