// SPDX-License-Identifier: GPL-3.0-or-later
// What a window that previews the conversion live pays for a changed choice
// on an 800 x 480 panel at 8 and at 4 bits, for a 1920 x 1080 smooth
// gradient or the picture given: for each dithering, a changed dithering
// (the fitted picture dithered, packed, its download estimated and shown)
// and a changed size, fit or background (the picture fitted again first).
// At 4 bits also the first conversion for a colour table, when nothing
// found for the table before can be used. And the plain diffusion alone, the
// first preview a window shows before the refined one. Medians of RUNS
// (default 9) in milliseconds.
//
//   bench_convert_live [RUNS [PICTURE]]
#include "Timing.h"
#include "image/Conversion.h"
#include "support/PictureQuality.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace orvik;
using orvik::bench::medianMs;

namespace {

// Packed, estimated and shown, as the window does for a choice.
void show(const PanelPicture& converted) {
    const DownloadEstimate estimate = estimateDownload(panelBitmap(converted), 115200);
    const QImage shown = panelImage(converted);
    if (estimate.rawBytes == 0 || shown.isNull())
        std::abort();
}

void ditherAndShow(const QImage& fitted, const PanelFormat& panel, Dither dither,
                   const QRect& area) {
    show(ditherPicture(fitted, panel, dither, area));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    QImage picture = test::smoothGradient(1920, 1080);
    if (argc > 2) {
        const Checked<QImage> read = readPicture(QString::fromLocal8Bit(argv[2]));
        if (!read) {
            std::fprintf(stderr, "%s\n", qPrintable(read.problem));
            return 1;
        }
        picture = *read;
    }
    for (int depth : {8, 4}) {
        PanelFormat panel = defaultPanelFormat();
        panel.width = 800;
        panel.height = 480;
        panel.bitsPerPixel = depth;
        QImage fitted;
        ConversionOptions options;
        const double fit = medianMs(runs, [&](int i) {
            options.background = qRgb(0, 0, i % 2 ? 255 : 0);
            fitted = fitPicture(picture, panel, options);
        });
        std::printf("%d bits, 800 x 480: fit %.1f ms\n", depth, fit);
        for (Dither dither : AllDithers) {
            const QRect area = fittedArea(picture.size(), panel, options);
            ditherAndShow(fitted, panel, dither, area);
            const double dithered =
                medianMs(runs, [&](int) { ditherAndShow(fitted, panel, dither, area); });
            const double refitted = medianMs(runs, [&](int i) {
                options.background = qRgb(0, 0, i % 2 ? 255 : 0);
                ditherAndShow(fitPicture(picture, panel, options), panel, dither, area);
            });
            std::printf("  %-9s  dithering changed %6.1f ms, size/fit/background changed %6.1f ms",
                        qPrintable(ditherName(dither)), dithered, refitted);
            if (depth < 8) {
                // Each time a table not used before: its last two colours
                // changed.
                static int tables = 0;
                const double firstForTable = medianMs(runs, [&](int) {
                    ++tables;
                    PanelFormat another = panel;
                    another.table[15] = qRgb(0xF0, 0xF0, (tables & 15) * 0x11);
                    another.table[14] = qRgb(0xF0, 0xF0, (tables >> 4 & 15) * 0x11);
                    ditherAndShow(fitted, another, dither, area);
                });
                std::printf(", first for a table %6.1f ms", firstForTable);
            }
            std::printf("\n");
        }
        const QRect area = fittedArea(picture.size(), panel, options);
        const double plain =
            medianMs(runs, [&](int) { show(diffusePicture(fitted, panel, area)); });
        const double plainRefitted = medianMs(runs, [&](int i) {
            options.background = qRgb(0, 0, i % 2 ? 255 : 0);
            show(diffusePicture(fitPicture(picture, panel, options), panel, area));
        });
        std::printf("  plain diffusion, the first preview: dithering changed %6.1f ms, "
                    "size/fit/background changed %6.1f ms\n",
                    plain, plainRefitted);
    }
    return 0;
}
