// SPDX-License-Identifier: GPL-3.0-or-later
// How close converted pictures are to their originals, against ImageMagick's
// remap to the same colours: for each picture, panel and dithering the mean
// difference as users see it (support/PictureQuality.h) of the utility's
// picture and of ImageMagick's, and their ratio (under 1: the utility's is
// closer). Needs ImageMagick's `convert` on PATH.
//
//   bench_convert_quality [PICTURE.png ...]
//
// Without pictures it makes its own: a smooth two-dimensional gradient and
// three photo-like ones (plasma, blurred).
#include "image/Conversion.h"
#include "support/PictureQuality.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

using namespace orvik;

namespace {

bool run(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("convert"), args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode()) {
        std::fprintf(stderr, "convert %s failed: %s\n", qPrintable(args.join(' ')),
                     p.readAllStandardError().constData());
        return false;
    }
    return true;
}

// The panel of 4 bits with the module's own table.
PanelFormat fourBitPanel() {
    PanelFormat format = defaultPanelFormat();
    format.bitsPerPixel = 4;
    format.source = QStringLiteral("a 4-bit panel");
    return format;
}

PanelFormat twoBitPanel() {
    PanelFormat format = defaultPanelFormat();
    format.bitsPerPixel = 2;
    format.table[1] = qRgb(0x55, 0x55, 0x55);
    format.table[2] = qRgb(0xAA, 0xAA, 0xAA);
    format.table[3] = qRgb(0xFF, 0xFF, 0xFF);
    return format;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QStringList pictures = app.arguments().mid(1);
    if (pictures.isEmpty()) {
        const QString g = dir.filePath(QStringLiteral("gradient.png"));
        test::smoothGradient(320, 240).save(g);
        pictures << g;
        for (int seed : {1, 2, 3}) {
            const QString p = dir.filePath(QStringLiteral("plasma%1.png").arg(seed));
            if (!run({"-seed", QString::number(seed), "-size", "320x240", "plasma:fractal", "-blur",
                      "0x1.5", p}))
                return 1;
            pictures << p;
        }
    }
    const QList<std::pair<const char*, PanelFormat>> panels{
        {"8-bit", defaultPanelFormat()}, {"4-bit", fourBitPanel()}, {"2-bit grey", twoBitPanel()}};
    std::printf("%-22s %-10s %-10s %9s %9s %7s\n", "picture", "panel", "dithering", "utility",
                "reference", "ratio");
    for (const QString& path : pictures) {
        const Checked<QImage> picture = readPicture(path);
        if (!picture) {
            std::fprintf(stderr, "%s\n", qPrintable(picture.problem));
            return 1;
        }
        for (const auto& [panelName, format] : panels) {
            const QImage original = fitPicture(*picture, format, {});
            const QString originalPath = dir.filePath(QStringLiteral("original.png"));
            original.save(originalPath);
            const QList<QRgb> colours = panelColours(format);
            QImage palette(int(colours.size()), 1, QImage::Format_RGB32);
            for (int i = 0; i < colours.size(); ++i)
                palette.setPixel(i, 0, colours[i]);
            const QString palettePath = dir.filePath(QStringLiteral("palette.png"));
            palette.save(palettePath);
            for (Dither dither : AllDithers) {
                const bool diffused = dither != Dither::None;
                const QString referencePath = dir.filePath(QStringLiteral("reference.png"));
                const QStringList ditherArgs =
                    diffused ? QStringList{"-dither", "FloydSteinberg"} : QStringList{"+dither"};
                if (!run(QStringList{originalPath} + ditherArgs +
                         QStringList{"-remap", palettePath, "PNG24:" + referencePath}))
                    return 1;
                const QImage reference(referencePath);
                const QImage ours = panelImage(ditherPicture(original, format, dither));
                const double mine = test::meanDeltaE(original, ours, diffused);
                const double theirs = test::meanDeltaE(original, reference, diffused);
                std::printf("%-22s %-10s %-10s %9.3f %9.3f %7.3f\n",
                            qPrintable(QFileInfo(path).fileName()), panelName,
                            qPrintable(ditherName(dither)), mine, theirs, mine / theirs);
            }
        }
    }
    return 0;
}
