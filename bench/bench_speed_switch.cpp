// SPDX-License-Identifier: GPL-3.0-or-later
// A full-screen 8-bit picture (320 x 240, 76,800 bytes) sent by the built
// orvik program to orvik-sim with its line timing at the module's factory
// 19200 baud: as it is, and with --speed 115200 (the module switched to
// 115200 for the download and back). Target: the switched send in at most
// 0.25x the time of the plain one; stop and wait at 115200 alone would be
// 0.17x. Each figure is the median of --runs runs (default 1: a plain send
// takes over a minute).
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

// The picture: every row a different ramp, so that nothing repeats.
QString writePicture(const QTemporaryDir& dir) {
    QByteArray rows;
    for (int row = Height - 1; row >= 0; --row)
        for (int column = 0; column < Width; ++column)
            rows.append(char((column + row * 7) % 256));
    const QString path = dir.filePath(QStringLiteral("screen.bmp"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(orvik::test::bmpFile(Width, Height, 8, rows)) < 0)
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
    const QString picture = writePicture(dir);
    QProcess sim;
    const QString port = startEmulator(sim);
    const QStringList send{QStringLiteral("send"),   picture,
                           QStringLiteral("--baud"), QStringLiteral("19200"),
                           QStringLiteral("--port"), port};

    std::vector<double> plain, switched;
    for (int run = 0; run < runs; ++run) {
        plain.push_back(timedRun(send));
        switched.push_back(
            timedRun(send + QStringList{QStringLiteral("--speed"), QStringLiteral("115200")}));
    }
    sim.terminate();
    sim.waitForFinished();

    const double p = median(plain);
    const double s = median(switched);
    // The line's own limit at 115200: ten bits for each byte and its answer.
    const double wire = 2.0 * 10 * Width * Height / 115200;
    std::printf("%-44s %9s %9s\n", "76,800 bytes to orvik-sim --line-timing", "seconds",
                "of plain");
    std::printf("%-44s %9.2f %8.3fx\n", "send at 19200", p, 1.0);
    std::printf("%-44s %9.2f %8.3fx   target <= 0.25x\n", "send --speed 115200", s, s / p);
    std::printf("%-44s %9.2f\n", "  of which the switch there and back, about", s - wire);
    return s / p <= 0.25 ? 0 : 1;
}
