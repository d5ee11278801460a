// SPDX-License-Identifier: GPL-3.0-or-later
// What a window that previews the conversion live pays for a changed choice
// on an 800 x 480 panel at 8 and at 4 bits: fitting a 1920 x 1080 picture
// (a changed size, fit or background), dithering the fitted picture and
// packing and estimating its download (a changed dithering), for each
// dithering. Medians of RUNS (default 9) in milliseconds.
//
//   bench_convert_live [RUNS]
#include "image/Conversion.h"
#include "support/PictureQuality.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace orvik;

namespace {

double medianMs(int runs, const std::function<void()>& step) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        step();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    const QImage picture = test::smoothGradient(1920, 1080);
    for (int depth : {8, 4}) {
        PanelFormat panel = defaultPanelFormat();
        panel.width = 800;
        panel.height = 480;
        panel.bitsPerPixel = depth;
        QImage fitted;
        const double fit = medianMs(runs, [&] { fitted = fitPicture(picture, panel, {}); });
        std::printf("%d bits, 800 x 480: fit %.1f ms", depth, fit);
        for (Dither dither : AllDithers) {
            const double ms = medianMs(runs, [&] {
                const PanelPicture converted = ditherPicture(fitted, panel, dither);
                const DownloadEstimate estimate = estimateDownload(panelBitmap(converted), 115200);
                const QImage shown = panelImage(converted);
                if (estimate.rawBytes == 0 || shown.isNull())
                    std::abort();
            });
            std::printf(", %s %.1f ms", qPrintable(ditherName(dither)), ms);
        }
        std::printf("\n");
    }
    return 0;
}
