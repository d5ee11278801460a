// SPDX-License-Identifier: GPL-3.0-or-later
// A full-screen 8-bit picture (320 x 240, 76,800 bytes) sent by the built
// orvik program to orvik-sim with its line timing at the module's factory
// 19200 baud: as it is, and with --speed 115200 (the module switched to
// 115200 for the download and back). Target: the switched send in at most
// 0.25x the time of the plain one; stop and wait at 115200 alone would be
// 0.17x. The switch itself is timed on a picture of four bytes. Each figure
// is the median of --runs runs (default 1: a plain send takes over a minute).
//
//   build/release/bench/bench_speed_switch [--runs N]
#include "support/BmpFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int Width = 320;
constexpr int Height = 240;

[[noreturn]] void die(const QString& what) {
    std::fprintf(stderr, "bench_speed_switch: %s\n", qPrintable(what));
    std::exit(1);
}

// A picture of `width` by `height`: every row a different ramp, so that
// nothing repeats.
QString writePicture(const QTemporaryDir& dir, int width, int height) {
    QByteArray rows;
    for (int row = height - 1; row >= 0; --row)
        for (int column = 0; column < width; ++column)
            rows.append(char((column + row * 7) % 256));
    const QString path = dir.filePath(QStringLiteral("%1x%2.bmp").arg(width).arg(height));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(orvik::test::bmpFile(width, height, 8, rows)) < 0)
        die(QStringLiteral("cannot write %1").arg(path));
    return path;
}

// orvik-sim at 19200 with its line timing; its port once it is ready.
QString startEmulator(QProcess& sim) {
    sim.start(QStringLiteral(ORVIK_SIM_PATH),
              {QStringLiteral("--baud"), QStringLiteral("19200"), QStringLiteral("--line-timing")});
    if (!sim.waitForStarted())
        die(QStringLiteral("cannot start orvik-sim"));
    QByteArray line;
    while (!line.endsWith('\n') && sim.waitForReadyRead(10000))
        line += sim.readLine();
    if (!line.startsWith("ready "))
        die(QStringLiteral("orvik-sim did not get ready"));
    return QString::fromLocal8Bit(line.mid(6).trimmed());
}

// Seconds for one run of orvik with `args`, which must succeed.
double timedRun(const QStringList& args) {
    QProcess orvik;
    QElapsedTimer timer;
    timer.start();
    orvik.start(QStringLiteral(ORVIK_PATH), args);
    if (!orvik.waitForFinished(600000) || orvik.exitStatus() != QProcess::NormalExit ||
        orvik.exitCode() != 0)
        die(QStringLiteral("orvik %1 failed: %2")
                .arg(args.join(QLatin1Char(' ')),
                     QString::fromLocal8Bit(orvik.readAllStandardError())));
    return double(timer.nsecsElapsed()) / 1e9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    int runs = 1;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--runs")); at >= 0)
        runs = std::max(1, args.value(at + 1).toInt());

    QTemporaryDir dir;
    const QString screen = writePicture(dir, Width, Height);
    // The switch alone: a picture of one row of four bytes.
    const QString tiny = writePicture(dir, 4, 1);
    QProcess sim;
    const QString port = startEmulator(sim);
    const auto send = [&](const QString& picture, bool switched) {
        QStringList args{QStringLiteral("send"),   picture,
                         QStringLiteral("--baud"), QStringLiteral("19200"),
                         QStringLiteral("--port"), port};
        if (switched)
            args << QStringLiteral("--speed") << QStringLiteral("115200");
        return timedRun(args);
    };

    std::vector<double> plain, switched, tinyPlain, tinySwitched;
    for (int run = 0; run < runs; ++run) {
        tinyPlain.push_back(send(tiny, false));
        tinySwitched.push_back(send(tiny, true));
        plain.push_back(send(screen, false));
        switched.push_back(send(screen, true));
    }
    sim.terminate();
    sim.waitForFinished();

    const double p = median(plain);
    const double s = median(switched);
    const double switching = median(tinySwitched) - median(tinyPlain);
    std::printf("%-46s %9s %9s\n", "orvik send to orvik-sim --line-timing", "seconds", "of plain");
    std::printf("%-46s %9.2f %8.3fx\n", "76,800 bytes at 19200", p, 1.0);
    std::printf("%-46s %9.2f %8.3fx   target <= 0.25x\n", "76,800 bytes, --speed 115200", s, s / p);
    std::printf("%-46s %9.2f\n", "the switch there and back (4 bytes, difference)", switching);
    std::printf("%-46s %9.2f %8.3fx\n", "76,800 bytes at 115200 without the switch", s - switching,
                (s - switching) / p);
    return s / p <= 0.25 ? 0 : 1;
}
