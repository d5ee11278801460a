// SPDX-License-Identifier: GPL-3.0-or-later
// Layouts: planning across the cores against the same conversions one after
// another, and `orvik layout send` against the sum of its downloads alone.
//
//   build/run/bench/bench_layout [--runs N] [--part plan|send]
//
// plan: 20 photo-like JPEGs of 1920 x 1080, made here, planned for the
// 4-bit panel of examples/panel-4bit.hex (target: at most 0.6x the time of
// one conversion after another, on 2 cores). send: the example layout to
// orvik-sim at 115200 baud with --line-timing, the built program end to
// end (its planning, the search skipped with --baud, the power-up
// registers) against the sum of `orvik send` of each picture alone, the
// same bytes to the same address (target: at least 0.95x their speed).
#include "Timing.h"
#include "image/Layout.h"
#include "support/OrvikRun.h"
#include "support/SimProcess.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThreadPool>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace orvik;
using orvik::bench::medianMs;

namespace {

const QString examples = QStringLiteral(ORVIK_EXAMPLES);

[[noreturn]] void die(const QString& what) {
    std::fprintf(stderr, "bench_layout: %s\n", qPrintable(what));
    std::exit(1);
}

QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readLine()).section(' ', 0, 2)
                                          : QStringLiteral("?");
}

// A photo-like picture: soft gradients, rings and a little grain, varied
// by `seed`.
QImage photoLike(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB32);
    quint32 state = quint32(seed) * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            const int grain = int(state >> 28) - 8;
            const double ring = 50 * std::sin((x - width / 3.0 * (1 + seed % 3)) *
                                              (y - height / 2.0) / (9000.0 + seed * 500));
            row[x] = qRgb(std::clamp(x * 255 / width + int(ring) + grain, 0, 255),
                          std::clamp(y * 255 / height + grain, 0, 255),
                          std::clamp(128 - int(ring) + grain, 0, 255));
        }
    }
    return image;
}

PanelFormat examplePanel() {
    Layout named;
    named.path = examples + QStringLiteral("/layout.json");
    named.panel = QStringLiteral("panel-4bit.hex");
    const Checked<PanelFormat> panel = layoutPanelFormat(named, std::nullopt);
    if (!panel)
        die(panel.problem);
    return *panel;
}

void benchPlan(int runs) {
    QTemporaryDir dir;
    QJsonArray pictures;
    for (int i = 0; i < 20; ++i) {
        const QString name = QStringLiteral("photo%1.jpg").arg(i);
        if (!photoLike(1920, 1080, i).save(dir.filePath(name), "JPEG", 90))
            die(QStringLiteral("cannot write %1").arg(name));
        pictures.append(QJsonObject{{"name", QStringLiteral("photo%1").arg(i)}, {"file", name}});
    }
    const QJsonObject top{{"eepromSize", MaxEepromSize}, {"pictures", pictures}};
    const Checked<Layout> layout =
        parseLayout(QJsonDocument(top).toJson(), dir.filePath(QStringLiteral("layout.json")));
    if (!layout)
        die(layout.problem);
    const PanelFormat panel = examplePanel();
    QByteArray parallelImage, sequentialImage;
    // Once each first: the readers' plugins loaded, the nearest colours found.
    planLayout(*layout, panel);
    const double sequential = medianMs(runs, [&](int) {
        QList<ConvertedPicture> converted;
        for (const LayoutPicture& p : layout->pictures)
            converted << convertLayoutPicture(*layout, p, panel);
        const Planning planning = packLayout(*layout, panel, converted);
        if (!planning)
            die(planning.problems.join('\n'));
        sequentialImage = eepromImage(*planning.plan);
    });
    const double parallel = medianMs(runs, [&](int) {
        const Planning planning = planLayout(*layout, panel);
        if (!planning)
            die(planning.problems.join('\n'));
        parallelImage = eepromImage(*planning.plan);
    });
    if (parallelImage != sequentialImage)
        die(QStringLiteral("the plans differ"));
    std::printf("plan: 20 pictures 1920 x 1080 (JPEG) for %s, %d threads, load %s\n",
                qPrintable(panelFormatText(panel)), QThreadPool::globalInstance()->maxThreadCount(),
                qPrintable(loadAverage()));
    std::printf("  one after another  %8.0f ms\n  across the cores   %8.0f ms\n"
                "  ratio              %8.3f (target <= 0.6)\n",
                sequential, parallel, parallel / sequential);
}

void benchSend(int runs) {
    const QString layoutFile = examples + QStringLiteral("/layout.json");
    const Checked<Layout> layout = readLayoutFile(layoutFile);
    if (!layout)
        die(layout.problem);
    const PanelFormat panel = examplePanel();
    const Planning planning = planLayout(*layout, panel);
    if (!planning)
        die(planning.problems.join('\n'));
    SimProcess sim;
    if (!sim.start({"--registers", examples + QStringLiteral("/panel-4bit.hex"), "--baud", "115200",
                    "--line-timing"}))
        die(QStringLiteral("orvik-sim did not start: %1").arg(sim.errors()));
    // Each picture alone: its bitmap sent by the same program to its
    // address, raw or compressed as planned (the same bytes).
    QTemporaryDir dir;
    qint64 bytes = 0;
    QList<QStringList> sends;
    for (const PlannedPicture& p : planning.plan->pictures) {
        const QString file = dir.filePath(p.name + QStringLiteral(".bmp"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) ||
            out.write(bmpFile(unpackedRows(p.raw, p.width, p.height, panel))) < 0)
            die(QStringLiteral("cannot write %1").arg(file));
        QStringList args{"send",   file,     "--eeprom", QString::number(p.eeprom),
                         "--baud", "115200", "--port",   sim.portPath()};
        if (p.compressed)
            args << "--compressed";
        sends << args;
        bytes += p.bytes;
    }
    const double alone = medianMs(runs, [&](int) {
        for (const QStringList& args : sends)
            if (const test::Run r =
                    test::runOrvik(args, QProcessEnvironment::systemEnvironment(), 600000);
                r.exitCode != 0)
                die(QStringLiteral("send failed: %1").arg(r.err));
    });
    const double whole = medianMs(runs, [&](int) {
        const test::Run r = test::runOrvik(
            {"layout", "send", layoutFile, "--baud", "115200", "--port", sim.portPath()},
            QProcessEnvironment::systemEnvironment(), 600000);
        if (r.exitCode != 0)
            die(QStringLiteral("layout send failed: %1").arg(r.err));
    });
    std::printf("send: the example, %lld bytes in %lld pictures, 115200 baud with line timing, "
                "load %s\n",
                bytes, qint64(planning.plan->pictures.size()), qPrintable(loadAverage()));
    std::printf("  downloads alone    %8.0f ms\n  orvik layout send  %8.0f ms\n"
                "  speed ratio        %8.3f (target >= 0.95)\n",
                alone, whole, alone / whole);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 3;
    QString part;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--part") && i + 1 < args.size())
            part = args[++i];
        else
            die(QStringLiteral("usage: bench_layout [--runs N] [--part plan|send]"));
    }
    if (part.isEmpty() || part == QLatin1String("plan"))
        benchPlan(runs);
    if (part.isEmpty() || part == QLatin1String("send"))
        benchSend(runs);
    return 0;
}
