// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion window's own pause for a changed choice on an 800 x 480
// panel at 8 and at 4 bits, a 1920 x 1080 picture, diffusion chosen: after a
// changed background (fitted again, diffused plainly, estimated, shown and
// repainted) the first preview, the pause the user sees; then the refined
// diffusion shown in its place (its refinement runs on the window's own
// thread meanwhile), against the refinement alone in the core; the two
// other ditherings, made when the window is idle, after it; and a changed
// dithering once all three are ready (shown and repainted). Medians of RUNS
// (default 9) in milliseconds, the window headless; in brackets the CPU time
// of the thread that did it, which a loaded machine does not stretch.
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
#include <ctime>
#include <functional>
#include <vector>

using namespace orvik;
using orvik::bench::medianMs;

namespace {

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The CPU time the calling thread has taken, in milliseconds.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The median wall time of `step` (medianMs) and the median of the calling
// thread's CPU time in it.
std::pair<double, double> medianWallAndCpuMs(int runs, const std::function<void(int)>& step) {
    std::vector<double> cpu;
    const double wall = medianMs(runs, [&](int i) {
        const double before = threadCpuMs();
        step(i);
        cpu.push_back(threadCpuMs() - before);
    });
    return {wall, median(cpu)};
}

// Takes the window's events, waiting for them, until `done`.
void takeEventsUntil(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    const QImage picture = test::smoothGradient(1920, 1080);
    const QString waiting = QStringLiteral("...");
    for (int depth : {8, 4}) {
        test::FakeSession session;
        session.panel.width = 800;
        session.panel.height = 480;
        session.panel.bitsPerPixel = depth;
        ConversionWindow window(session);
        window.show();
        window.setPicture(QStringLiteral("picture.png"), picture);
        const auto refined = [&] { return window.runLengthLabels[0]->text() != waiting; };
        const auto allMade = [&] {
            return std::none_of(window.runLengthLabels.begin(), window.runLengthLabels.end(),
                                [&](const QLabel* label) { return label->text() == waiting; });
        };
        takeEventsUntil(allMade);
        std::vector<double> first, firstCpu, shownRefined, others;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            const double cpu = threadCpuMs();
            window.backgroundField->setText(i % 2 ? QStringLiteral("FFFFFF")
                                                  : QStringLiteral("000000"));
            emit window.backgroundField->editingFinished();
            window.repaint();
            first.push_back(timer.nsecsElapsed() / 1e6);
            firstCpu.push_back(threadCpuMs() - cpu);
            takeEventsUntil(refined);
            window.repaint();
            shownRefined.push_back(timer.nsecsElapsed() / 1e6);
            takeEventsUntil(allMade);
            others.push_back(timer.nsecsElapsed() / 1e6);
        }
        const double dithering = medianMs(runs, [&](int i) {
            window.ditherBox->setCurrentIndex((i + 1) % 3);
            window.repaint();
        });
        window.ditherBox->setCurrentIndex(0);
        // The same steps in the core alone, on the window's fitted picture.
        ConversionOptions options;
        options.background = qRgb(255, 255, 255);
        const QImage fitted = fitPicture(picture, session.panel, options);
        const QRect area = fittedArea(picture.size(), session.panel, options);
        const PanelPicture plain = diffusePicture(fitted, session.panel, area);
        const auto diffusion =
            medianWallAndCpuMs(runs, [&](int) { diffusePicture(fitted, session.panel, area); });
        const auto refinement =
            medianWallAndCpuMs(runs, [&](int) { refineDiffusion(fitted, plain, area); });
        std::printf("%d bits, 800 x 480, background changed: first preview %.1f ms [%.1f] "
                    "(target 50), refined shown %.1f ms, all three ditherings %.1f ms; "
                    "dithering changed %.1f ms\n",
                    depth, median(first), median(firstCpu), median(shownRefined), median(others),
                    dithering);
        std::printf("  the core alone: plain diffusion %.1f ms [%.1f], its refinement %.1f ms "
                    "[%.1f]\n",
                    diffusion.first, diffusion.second, refinement.first, refinement.second);
    }
    return 0;
}
