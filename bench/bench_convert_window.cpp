// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion window's own pause for a changed choice on an 800 x 480
// panel at 8 and at 4 bits, a 1920 x 1080 picture: a changed background
// (fitted again, dithered the chosen way, estimated, shown and repainted: the
// pause the user sees), the two other ditherings the window does when idle
// after it, and a changed dithering once those are ready (shown and
// repainted). Medians of RUNS (default 9) in milliseconds, the window
// headless, the default dithering (diffusion) chosen.
//
//   QT_QPA_PLATFORM=offscreen bench_convert_window [RUNS]
#include "Timing.h"
#include "image/gui/ConversionWindow.h"
#include "support/FakeSession.h"
#include "support/PictureQuality.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace orvik;
using orvik::bench::medianMs;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    const QImage picture = test::smoothGradient(1920, 1080);
    for (int depth : {8, 4}) {
        test::FakeSession session;
        session.panel.width = 800;
        session.panel.height = 480;
        session.panel.bitsPerPixel = depth;
        ConversionWindow window(session);
        window.show();
        window.setPicture(QStringLiteral("picture.png"), picture);
        const auto idle = [] {
            for (int turn = 0; turn < 4; ++turn)
                QCoreApplication::processEvents();
        };
        idle();
        std::vector<double> shown;
        std::vector<double> others;
        for (int i = 0; i < runs; ++i) {
            shown.push_back(medianMs(1, [&](int) {
                window.backgroundField->setText(i % 2 ? QStringLiteral("FFFFFF")
                                                      : QStringLiteral("000000"));
                emit window.backgroundField->editingFinished();
                window.repaint();
            }));
            others.push_back(medianMs(1, [&](int) { idle(); }));
        }
        std::sort(shown.begin(), shown.end());
        const double background = shown[shown.size() / 2];
        std::sort(others.begin(), others.end());
        const double dithering = medianMs(runs, [&](int i) {
            window.ditherBox->setCurrentIndex((i + 1) % 3);
            window.repaint();
        });
        window.ditherBox->setCurrentIndex(0);
        std::printf("%d bits, 800 x 480: background changed %.1f ms (the other two ditherings "
                    "%.1f ms after it, when idle), dithering changed %.1f ms\n",
                    depth, background, others[others.size() / 2], dithering);
    }
    return 0;
}
