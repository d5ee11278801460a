// SPDX-License-Identifier: GPL-3.0-or-later
// The memory of a conversion at a size: the conversion window, headless,
// with a 1920 x 1080 picture converted at WIDTHxHEIGHT for a panel of DEPTH
// bits a pixel, idle once its three ditherings are made. Prints the resident
// memory before the window, while it is open, and the process's peak
// (VmRSS and VmHWM in /proc/self/status), in MB. The command line's peak is
// /usr/bin/time -v's maximum resident size of `orvik convert`.
//
//   QT_QPA_PLATFORM=offscreen bench_convert_memory WIDTHxHEIGHT DEPTH
#include "image/gui/ConversionWindow.h"
#include "support/FakeSession.h"
#include "support/PictureQuality.h"

#include <QApplication>
#include <QFile>
#include <cstdio>

using namespace orvik;

namespace {

// A line of /proc/self/status ("VmRSS:", "VmHWM:") in MB.
double statusMb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toDouble() /
                   1024;
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList size = argc > 1 ? QString::fromLocal8Bit(argv[1]).split(QLatin1Char('x'))
                                      : QStringList{"4095", "4096"};
    const int depth = argc > 2 ? atoi(argv[2]) : 8;
    if (size.size() != 2 || (depth != 1 && depth != 2 && depth != 4 && depth != 8)) {
        std::fprintf(stderr, "usage: bench_convert_memory WIDTHxHEIGHT DEPTH\n");
        return 2;
    }
    test::FakeSession session;
    session.panel.width = 320;
    session.panel.height = 240;
    session.panel.bitsPerPixel = depth;
    const QImage picture = test::smoothGradient(1920, 1080);
    const double before = statusMb("VmRSS:");
    ConversionWindow window(session);
    window.show();
    window.setPicture(QStringLiteral("picture.png"), picture);
    window.sizeBox->setChecked(true);
    {
        // Converted once, at the size.
        const QSignalBlocker once(window.widthBox);
        window.widthBox->setValue(size[0].toInt());
    }
    window.heightBox->setValue(size[1].toInt());
    // The other two ditherings, one a turn of the event loop.
    for (int turn = 0; turn < 8; ++turn)
        QCoreApplication::processEvents();
    std::printf("%s x %s at %d bits: %s\nresident before the window %.0f MB, while it is open "
                "%.0f MB, peak %.0f MB\n",
                qPrintable(size[0]), qPrintable(size[1]), depth,
                qPrintable(window.problemLabel->text().isEmpty()
                               ? window.rawLabels[2]->text() + QStringLiteral(" raw")
                               : window.problemLabel->text()),
                before, statusMb("VmRSS:"), statusMb("VmHWM:"));
    return 0;
}
