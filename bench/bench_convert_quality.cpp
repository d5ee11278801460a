// SPDX-License-Identifier: GPL-3.0-or-later
// How close converted pictures are to their originals, against ImageMagick's
// remap to the same colours: for each picture, panel and dithering the mean
// difference as users see it (support/PictureQuality.h) of the utility's
// picture and of ImageMagick's, and their ratio (under 1: the utility's is
// closer). Needs ImageMagick's `convert` on PATH. Ends with the geometric
// mean and the largest of the diffusion's ratios for each panel.
//
//   bench_convert_quality [PICTURE ...]
//
// Without pictures it takes its own: a smooth two-dimensional gradient and
// three photo-like ones (plasma, blurred), the repository's example photo and
// logo and a screenshot of a window, and real pictures from Debian's packages
// where they are installed (scripts/deps.sh, ORVIK_BENCH_PACKAGES): eight
// photos of mate-backgrounds (GPL-2+) and an icon of adwaita-icon-theme.
#include "image/Conversion.h"
#include "support/PictureQuality.h"

#ifdef ORVIK_HAVE_IMAGEQUANT
#include <libimagequant.h>
#endif

#include <QCoreApplication>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace orvik;

namespace {

// Runs `convert` with these arguments and blocks until it ends. A program that can't be started, a
// crash, a non-zero exit code and a run of over 120 seconds all give false, with the arguments and
// its error output printed; callers then end the whole benchmark.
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

// Three greys in even steps of 0x55 (85, 170, 255) in entries 1 to 3; entry 0 stays as the default
// format has it.
PanelFormat twoBitPanel() {
    PanelFormat format = defaultPanelFormat();
    format.bitsPerPixel = 2;
    format.table[1] = qRgb(0x55, 0x55, 0x55);
    format.table[2] = qRgb(0xAA, 0xAA, 0xAA);
    format.table[3] = qRgb(0xFF, 0xFF, 0xFF);
    return format;
}

#ifdef ORVIK_HAVE_IMAGEQUANT
// libimagequant's remap with dithering to exactly the panel's colours, as
// the panel shows it; a null image when it fails.
QImage imagequantRemap(const QImage& original, const QList<QRgb>& colours) {
    // RGBA8888 keeps its bytes in the order red, green, blue, alpha on any machine, as the library
    // reads them, and at 4 bytes a pixel the rows have no padding. The library works on these
    // pixels without copying them, so `rgba` must live until `liq_image_destroy`.
    const QImage rgba = original.convertToFormat(QImage::Format_RGBA8888);
    liq_attr* attr = liq_attr_create();
    // As many colours as are fixed below, so the quantizer has no room left to add one of its own.
    liq_set_max_colors(attr, int(colours.size()));
    liq_image* image =
        liq_image_create_rgba(attr, rgba.constBits(), rgba.width(), rgba.height(), 0);
    for (QRgb c : colours)
        liq_image_add_fixed_color(
            image, liq_color{uchar(qRed(c)), uchar(qGreen(c)), uchar(qBlue(c)), 255});
    liq_result* result = nullptr;
    QImage out;
    if (liq_image_quantize(image, attr, &result) == LIQ_OK) {
        liq_set_dithering_level(result, 1.0f);
        // One byte a pixel. The width is widened before the multiplication, so the product isn't
        // computed in int.
        std::vector<unsigned char> indexes(std::size_t(rgba.width()) * rgba.height());
        liq_write_remapped_image(result, image, indexes.data(), indexes.size());
        // The library orders its palette itself, so an index counts in this palette and not in
        // `colours`. The palette belongs to `result`: the pixels are looked up before that is
        // destroyed.
        const liq_palette* palette = liq_get_palette(result);
        out = QImage(rgba.size(), QImage::Format_RGB32);
        for (int y = 0; y < rgba.height(); ++y)
            for (int x = 0; x < rgba.width(); ++x) {
                const liq_color c = palette->entries[indexes[std::size_t(y) * rgba.width() + x]];
                out.setPixel(x, y, qRgb(c.r, c.g, c.b));
            }
        liq_result_destroy(result);
    }
    // Released whether or not the quantizing worked; the result exists only when it did, so it is
    // released inside the branch.
    liq_image_destroy(image);
    liq_attr_destroy(attr);
    return out;
}
#endif

} // namespace

// Takes each picture through each panel and dithering, printing a row as soon as it is measured.
// The first picture that can't be read or `convert` run that fails ends the program with 1, before
// the summary.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Holds the generated pictures and the files exchanged with `convert`, which are overwritten
    // under the same names in each round. The folder is deleted when main returns.
    QTemporaryDir dir;
    QStringList pictures = app.arguments().mid(1);
    if (pictures.isEmpty()) {
        const QString g = dir.filePath(QStringLiteral("gradient.png"));
        test::smoothGradient(320, 240).save(g);
        pictures << g;
        for (int seed : {1, 2, 3}) {
            const QString p = dir.filePath(QStringLiteral("plasma%1.png").arg(seed));
            // Fixed seeds, so that a repeated run measures the same plasma pictures.
            if (!run({"-seed", QString::number(seed), "-size", "320x240", "plasma:fractal", "-blur",
                      "0x1.5", p}))
                return 1;
            pictures << p;
        }
        const QString source = QStringLiteral(ORVIK_SOURCE_DIR "/");
        pictures << source + "examples/photo.png" << source + "examples/logo.png"
                 << source + "docs/convert-window-4bit.png";
        const QString photos = QStringLiteral("/usr/share/backgrounds/mate/nature/");
        for (const char* name :
             {"Aqua", "Dune", "FreshFlower", "Garden", "GreenMeadow", "LadyBird", "Storm", "Wood"})
            pictures << photos + name + ".jpg";
        pictures << QStringLiteral("/usr/share/icons/Adwaita/256x256/places/user-trash.png");
        // Only the built-in list is thinned out this way. A path given as an argument goes to
        // `readPicture` as it is, and ends the run if it can't be read.
        const auto missing = std::remove_if(pictures.begin(), pictures.end(), [](const QString& p) {
            if (QFileInfo::exists(p))
                return false;
            std::fprintf(stderr, "left out, not installed: %s\n", qPrintable(p));
            return true;
        });
        pictures.erase(missing, pictures.end());
    }
    // The diffusion's ratios by panel, for the summary.
    QMap<QString, QList<double>> diffusionRatios;
    PanelFormat blackAndWhite = defaultPanelFormat();
    blackAndWhite.bitsPerPixel = 1;
    blackAndWhite.table[1] = qRgb(255, 255, 255);
    const QList<std::pair<const char*, PanelFormat>> panels{{"8-bit", defaultPanelFormat()},
                                                            {"4-bit", fourBitPanel()},
                                                            {"2-bit grey", twoBitPanel()},
                                                            {"1-bit", blackAndWhite}};
    std::printf("%-22s %-10s %-10s %9s %9s %7s\n", "picture", "panel", "dithering", "utility",
                "reference", "ratio");
    for (const QString& path : pictures) {
        const Checked<QImage> picture = readPicture(path);
        if (!picture) {
            std::fprintf(stderr, "%s\n", qPrintable(picture.problem));
            return 1;
        }
        for (const auto& [panelName, format] : panels) {
            // Both converters start from this fitted picture, and both results are measured
            // against it, so the scaling to the panel doesn't count in the difference.
            const QImage original = fitPicture(*picture, format, {});
            const QString originalPath = dir.filePath(QStringLiteral("original.png"));
            original.save(originalPath);
            const QList<QRgb> colours = panelColours(format);
            // The panel's colours as a picture one pixel high, a pixel for each colour, which is
            // the form `-remap` takes them in.
            QImage palette(int(colours.size()), 1, QImage::Format_RGB32);
            for (int i = 0; i < colours.size(); ++i)
                palette.setPixel(i, 0, colours[i]);
            const QString palettePath = dir.filePath(QStringLiteral("palette.png"));
            palette.save(palettePath);
            for (Dither dither : AllDithers) {
                // Every dithering but None is set against ImageMagick's Floyd-Steinberg; None is
                // set against its plain nearest colours, which `+dither` asks for. The same flag
                // tells `meanDeltaE` which kind it is measuring.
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
                if (dither == Dither::Diffusion)
                    diffusionRatios[QString::fromLatin1(panelName)] << mine / theirs;
#ifdef ORVIK_HAVE_IMAGEQUANT
                // A further row for libimagequant, over the same ImageMagick difference, so its
                // ratio compares directly with the one above. It stays out of the summary.
                if (dither == Dither::Diffusion) {
                    const double quant =
                        test::meanDeltaE(original, imagequantRemap(original, colours), true);
                    std::printf("%-22s %-10s %-10s %9.3f %9.3f %7.3f\n",
                                qPrintable(QFileInfo(path).fileName()), panelName, "imagequant",
                                quant, theirs, quant / theirs);
                }
#endif
            }
        }
    }
    std::printf("\ndiffusion, %lld pictures: geometric mean and largest ratio\n",
                qlonglong(pictures.size()));
    double allLogs = 0;
    qsizetype all = 0;
    // The map goes through its keys in sorted order, so the summary begins with "1-bit" while the
    // rows above begin with "8-bit". A panel has a key only once a ratio was added, so no list
    // here is empty.
    for (const auto& [panelName, ratios] : diffusionRatios.asKeyValueRange()) {
        // Ratios are averaged by their logarithms: 0.5 and 2 sum to 0 and give exp(0) = 1, where a
        // plain average would give 1.25.
        double logs = 0;
        for (double ratio : ratios)
            logs += std::log(ratio);
        allLogs += logs;
        all += ratios.size();
        std::printf("%-10s %7.3f %7.4f\n", qPrintable(panelName),
                    std::exp(logs / double(ratios.size())),
                    *std::max_element(ratios.begin(), ratios.end()));
    }
    // Taken from the sum of all logarithms, so each ratio weighs the same; with no ratios there is
    // nothing to divide by.
    if (all > 0)
        std::printf("%-10s %7.3f\n", "all", std::exp(allLogs / double(all)));
    return 0;
}
