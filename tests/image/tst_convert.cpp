// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion core: the panel's format, reading pictures, fitting,
// dithering, packing into a bitmap the reader reads back, and the estimates.
#include "files/SaveFile.h"
#include "image/Conversion.h"
#include "image/HexColour.h"
#include "image/PanelFormat.h"
#include "support/Files.h"
#include "support/PictureFiles.h"
#include "support/PictureQuality.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace orvik;
using namespace orvik::test;

Q_DECLARE_METATYPE(orvik::PanelFormat)
Q_DECLARE_METATYPE(orvik::ConversionOptions)
Q_DECLARE_METATYPE(orvik::Dither)
Q_DECLARE_METATYPE(orvik::Fit)
Q_DECLARE_METATYPE(std::optional<QSize>)

namespace {

PanelFormat panelOf(int width, int height, int bitsPerPixel) {
    PanelFormat format = defaultPanelFormat();
    format.width = width;
    format.height = height;
    format.bitsPerPixel = bitsPerPixel;
    return format;
}

// Every value the depth has, in a pattern that differs from row to row.
PanelPicture patternPicture(const PanelFormat& format, int width, int height) {
    PanelPicture picture{format, width, height, QByteArray(qsizetype(width) * height, '\0')};
    for (int i = 0; i < picture.values.size(); ++i)
        picture.values[i] = char((i * 37 + i / width * 11) % (1 << format.bitsPerPixel));
    return picture;
}

// A picture whose left half is one colour and right half another.
QImage halves(int width, int height, QRgb left, QRgb right) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, x < width / 2 ? left : right);
    return image;
}

bool near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// A JPEG of `image` with an Exif block that gives its orientation.
QByteArray jpegWithOrientation(const QImage& image, quint16 orientation) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    // TIFF header (little-endian), one IFD entry: 0x0112 SHORT 1 = orientation.
    QByteArray tiff = QByteArray::fromHex("49492a0008000000"
                                          "0100"
                                          "120103000100000000000000"
                                          "00000000");
    qToLittleEndian<quint16>(orientation, tiff.data() + 8 + 2 + 8);
    const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment = QByteArray::fromHex("ffe1");
    segment.append(char((exif.size() + 2) >> 8)).append(char((exif.size() + 2) & 0xFF));
    segment += exif;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

} // namespace

class TestConvert : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // The background's one rule, in the window and on the command line.
    void colourFromHex_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<uint>("colour");
        QTest::newRow("upper case") << "FF8000" << true << 0xFFFF8000u;
        QTest::newRow("lower case") << "0a0b0c" << true << 0xFF0A0B0Cu;
        QTest::newRow("black") << "000000" << true << 0xFF000000u;
        QTest::newRow("five digits") << "12345" << false << 0u;
        QTest::newRow("seven digits") << "1234567" << false << 0u;
        QTest::newRow("not hexadecimal") << "12345G" << false << 0u;
        QTest::newRow("a sign") << "+12345" << false << 0u;
        QTest::newRow("a blank") << " 12345" << false << 0u;
        QTest::newRow("0x") << "0x1234" << false << 0u;
        QTest::newRow("empty") << "" << false << 0u;
    }
    void colourFromHex() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(uint, colour);
        const std::optional<QRgb> read = orvik::colourFromHex(text);
        QCOMPARE(read.has_value(), valid);
        if (valid) {
            QCOMPARE(*read, QRgb(colour));
            QCOMPARE(hexOfColour(*read), text.toUpper());
        }
    }

    void panelFormatFromTheRegisters() {
        RegisterValues registers{};
        registers[1] = 0x80; // 4 bits a pixel
        registers[3] = 39;   // 320 pixels
        registers[4] = 0x2B; // 300 lines: 299 = 0x12B
        registers[5] = 0x01;
        for (int i = 24; i < 72; ++i)
            registers[i] = std::uint8_t(i * 5 + 3);
        const PanelFormat format = panelFormatFromRegisters(registers, QStringLiteral("test"));
        QCOMPARE(format.width, 320);
        QCOMPARE(format.height, 300);
        QCOMPARE(format.bitsPerPixel, 4);
        // Only each component's upper four bits count.
        QCOMPARE(format.table[0], qRgb((123 >> 4) * 17, (128 >> 4) * 17, (133 >> 4) * 17));
        QCOMPARE(panelColours(format).size(), 16);
        QCOMPARE(panelFormatText(format), QStringLiteral("320 x 300, 4 bits a pixel (16 colours)"));
        registers[1] = 0x3F; // depth bits 0: 1 bit, the other bits ignored
        QCOMPARE(panelFormatFromRegisters(registers, {}).bitsPerPixel, 1);
        registers[1] = 0xC0;
        const PanelFormat eight = panelFormatFromRegisters(registers, {});
        QCOMPARE(eight.bitsPerPixel, 8);
        const QList<QRgb> colours = panelColours(eight);
        QCOMPARE(colours.size(), 256);
        QCOMPARE(colours[0xFF], qRgb(255, 255, 255));
        QCOMPARE(colours[0b101'011'10], qRgb(5 * 255 / 7, 3 * 255 / 7, 2 * 255 / 3));
    }

    // The BMP of each depth: the reader returns exactly the packed rows, the
    // pixels decoded by the panel's rules are the panel image, and an image
    // viewer (Qt's BMP reader, through the palette) shows the same.
    void packingThroughTheReader_data() {
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("width");
        for (int depth : {1, 2, 4, 8})
            for (int width : {16, 13})
                QTest::addRow("%d bits, %d wide", depth, width) << depth << width;
    }
    void packingThroughTheReader() {
        QFETCH(int, depth);
        QFETCH(int, width);
        const PanelFormat format = panelOf(320, 240, depth);
        const PanelPicture picture = patternPicture(format, width, 5);
        const QString path = dir.filePath(QStringLiteral("packed-%1-%2.bmp").arg(depth).arg(width));
        QCOMPARE(saveFileAtomically(path, bmpFile(picture)), QString());
        const Checked<BitmapInfo> read = readBitmap(path);
        QVERIFY2(read, qPrintable(read.problem));
        const BitmapInfo packed = panelBitmap(picture);
        QCOMPARE(read->width, width);
        QCOMPARE(read->height, 5);
        QCOMPARE(read->bitsPerPixel, depth);
        QCOMPARE(read->pixels, packed.pixels);
        QCOMPARE(unpackedPicture(*read, format).values, picture.values);
        // Decoded from the sending order, most significant bits first.
        const QByteArray sent = sendingOrder(*read);
        const QList<QRgb> colours = panelColours(format);
        const QImage shown = panelImage(picture);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < width; ++x) {
                const int bit = x * depth;
                const auto byte = std::uint8_t(sent[y * read->rowBytes + bit / 8]);
                const int value = (byte >> (8 - depth - bit % 8)) & ((1 << depth) - 1);
                QCOMPARE(value, int(std::uint8_t(picture.values[y * width + x])));
                QCOMPARE(shown.pixel(x, y), colours[value]);
            }
        // Qt's BMP reader, like many viewers, has no 2-bit pictures.
        if (depth != 2)
            QCOMPARE(QImage(path).convertToFormat(QImage::Format_RGB32), shown);
    }

    // Against a fixed threshold of the mean difference as users see it (for
    // `none` without the blur), on a smooth gradient, for each dithering;
    // each threshold is about 10% above what the conversion measures.
    void gradientQuality_data() {
        QTest::addColumn<int>("depth");
        QTest::addColumn<Dither>("dither");
        QTest::addColumn<double>("threshold");
        QTest::newRow("8 bits, diffusion") << 8 << Dither::Diffusion << 0.93;
        QTest::newRow("8 bits, ordered") << 8 << Dither::Ordered << 1.4;
        QTest::newRow("8 bits, none") << 8 << Dither::None << 10.5;
        QTest::newRow("4 bits, diffusion") << 4 << Dither::Diffusion << 4.9;
        QTest::newRow("4 bits, ordered") << 4 << Dither::Ordered << 7.0;
        QTest::newRow("4 bits, none") << 4 << Dither::None << 28.0;
    }
    void gradientQuality() {
        QFETCH(int, depth);
        QFETCH(Dither, dither);
        QFETCH(double, threshold);
        const PanelFormat format = panelOf(320, 240, depth);
        const QImage original = smoothGradient(240, 160);
        const QImage fitted = fitPicture(original, format, {});
        QCOMPARE(fitted, original.convertToFormat(QImage::Format_RGB32));
        const PanelPicture picture = ditherPicture(fitted, format, dither);
        const double difference = meanDeltaE(original, panelImage(picture), dither != Dither::None);
        qInfo("mean difference %.3f", difference);
        QVERIFY2(difference <= threshold, qPrintable(QString::number(difference)));
    }

    // A flat colour far from every table colour (a logo's blue) stays
    // close to the original once blurred: diffusion judged by eye alone
    // strays there (about 1.7 times the difference below).
    void flatColourOnATable() {
        const PanelFormat format = panelOf(320, 240, 4);
        QImage flat(96, 64, QImage::Format_RGB32);
        flat.fill(qRgb(0x1E, 0x6F, 0xD9));
        const PanelPicture picture = ditherPicture(flat, format, Dither::Diffusion);
        const double difference = meanDeltaE(flat, panelImage(picture));
        qInfo("mean difference %.3f", difference);
        QVERIFY2(difference <= 4.0, qPrintable(QString::number(difference)));
    }

    // The nearest colours found for one table are kept for the next
    // conversion: a table that changed between two conversions must be
    // judged afresh. A flat colour that only the changed entry shows exactly
    // becomes that entry throughout, by every dithering.
    void changedTableJudgedAfresh_data() {
        QTest::addColumn<Dither>("dither");
        for (Dither dither : AllDithers)
            QTest::newRow(qPrintable(ditherName(dither))) << dither;
    }
    void changedTableJudgedAfresh() {
        QFETCH(Dither, dither);
        const QRgb colour = qRgb(0x88, 0x44, 0xCC);
        QImage flat(64, 32, QImage::Format_RGB32);
        flat.fill(colour);
        const PanelFormat before = panelOf(64, 32, 4);
        const QByteArray entry14(flat.width() * flat.height(), char(14));
        QVERIFY(ditherPicture(flat, before, dither).values != entry14);
        PanelFormat after = before;
        after.table[14] = colour; // yellow before
        QCOMPARE(ditherPicture(flat, after, dither).values, entry14);
    }

    // Diffusion finds each wanted colour's own nearest: a flat colour that a
    // table entry shows exactly stays that entry throughout, though another
    // entry lies a step away, at the middle of the colours that differ
    // from it in the lowest bits only.
    void exactNearestColour() {
        const QRgb colour = qRgb(0x80, 0x40, 0xC0);
        PanelFormat format = panelOf(64, 32, 4);
        format.table[5] = colour;
        format.table[9] = qRgb(0x82, 0x42, 0xC2);
        QImage flat(64, 32, QImage::Format_RGB32);
        flat.fill(colour);
        QCOMPARE(ditherPicture(flat, format, Dither::Diffusion).values,
                 QByteArray(flat.width() * flat.height(), char(5)));
    }

    // Diffusion in two steps, the plain diffusion first and its refinement
    // after, makes exactly the one-step picture, bars and grey panels
    // included; the plain one is another picture. A refinement told to stop
    // gives nothing.
    void diffusionInTwoSteps_data() {
        QTest::addColumn<PanelFormat>("panel");
        QTest::addColumn<QSize>("picture");
        QTest::newRow("8 bits, the whole panel") << panelOf(160, 120, 8) << QSize(320, 240);
        QTest::newRow("8 bits, bars above and below") << panelOf(160, 120, 8) << QSize(500, 250);
        QTest::newRow("4 bits, bars left and right") << panelOf(160, 120, 4) << QSize(250, 500);
        QTest::newRow("2 bits, greys") << panelOf(80, 60, 2) << QSize(160, 120);
        QTest::newRow("1 bit, bars above and below") << panelOf(80, 60, 1) << QSize(200, 100);
    }
    void diffusionInTwoSteps() {
        QFETCH(PanelFormat, panel);
        QFETCH(QSize, picture);
        const QImage original = smoothGradient(picture.width(), picture.height());
        const QImage fitted = fitPicture(original, panel, {});
        const QRect covered = fittedArea(picture, panel, {});
        const PanelPicture plain = diffusePicture(fitted, panel, covered);
        const PanelPicture oneStep = ditherPicture(fitted, panel, Dither::Diffusion, covered);
        QVERIFY(plain.values != oneStep.values);
        const std::optional<PanelPicture> refined = refineDiffusion(fitted, plain, covered);
        QVERIFY(refined);
        QCOMPARE(refined->values, oneStep.values);
        QCOMPARE(QSize(refined->width, refined->height), QSize(oneStep.width, oneStep.height));
        QVERIFY(!refineDiffusion(fitted, plain, covered, [] { return true; }));
    }

    // The converted size and where the picture lands, for each rule.
    void fitAndSize_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<ConversionOptions>("options");
        QTest::addColumn<QSize>("expected");
        // Probes: a point and the colour it has (red left half, blue right
        // half, the background green).
        QTest::addColumn<QList<QPoint>>("points");
        QTest::addColumn<QList<QRgb>>("colours");
        const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), green = qRgb(0, 255, 0);
        const auto with = [&](std::optional<QSize> size, Fit fit) {
            ConversionOptions o;
            o.size = size;
            o.fit = fit;
            o.background = green;
            return o;
        };
        QTest::newRow("fits the panel: its own size")
            << QSize(100, 50) << with({}, Fit::Contain) << QSize(100, 50)
            << QList<QPoint>{{0, 0}, {99, 49}} << QList<QRgb>{red, blue};
        QTest::newRow("larger: scaled down to fit, aspect kept")
            << QSize(640, 480) << with({}, Fit::Stretch) << QSize(320, 240)
            << QList<QPoint>{{10, 10}, {310, 230}} << QList<QRgb>{red, blue};
        QTest::newRow("wide: fills the panel, centred on the background")
            << QSize(1000, 100) << with({}, Fit::Cover) << QSize(320, 240)
            << QList<QPoint>{{0, 103}, {0, 104}, {319, 135}, {319, 136}}
            << QList<QRgb>{green, red, blue, green};
        QTest::newRow("wide logo: its height rounded, not cut")
            << QSize(788, 256) << with({}, Fit::Contain) << QSize(320, 240)
            << QList<QPoint>{{0, 67}, {0, 68}, {319, 171}, {319, 172}}
            << QList<QRgb>{green, red, blue, green};
        QTest::newRow("contain: the odd spare row above the picture")
            << QSize(320, 213) << with(QSize(320, 240), Fit::Contain) << QSize(320, 240)
            << QList<QPoint>{{10, 13}, {10, 14}, {10, 226}, {10, 227}}
            << QList<QRgb>{green, red, red, green};
        QTest::newRow("tall: fills the panel, centred on the background")
            << QSize(100, 960) << with({}, Fit::Contain) << QSize(320, 240)
            << QList<QPoint>{{147, 0}, {148, 0}, {172, 239}, {173, 239}}
            << QList<QRgb>{green, red, blue, green};
        QTest::newRow("contain: centred, background above and below")
            << QSize(200, 100) << with(QSize(100, 100), Fit::Contain) << QSize(100, 100)
            << QList<QPoint>{{50, 10}, {10, 50}, {90, 50}, {50, 90}}
            << QList<QRgb>{green, red, blue, green};
        QTest::newRow("contain: scaled up into a larger size")
            << QSize(20, 10) << with(QSize(80, 80), Fit::Contain) << QSize(80, 80)
            << QList<QPoint>{{40, 10}, {5, 40}, {75, 40}} << QList<QRgb>{green, red, blue};
        QTest::newRow("cover: the centre cropped, no background")
            << QSize(200, 100) << with(QSize(100, 100), Fit::Cover) << QSize(100, 100)
            << QList<QPoint>{{0, 0}, {45, 99}, {55, 0}, {99, 99}}
            << QList<QRgb>{red, red, blue, blue};
        QTest::newRow("stretch: the whole picture, aspect not kept")
            << QSize(200, 100) << with(QSize(50, 200), Fit::Stretch) << QSize(50, 200)
            << QList<QPoint>{{0, 0}, {20, 199}, {30, 0}, {49, 199}}
            << QList<QRgb>{red, red, blue, blue};
    }
    void fitAndSize() {
        QFETCH(QSize, picture);
        QFETCH(ConversionOptions, options);
        QFETCH(QSize, expected);
        QFETCH(QList<QPoint>, points);
        QFETCH(QList<QRgb>, colours);
        const QImage source =
            halves(picture.width(), picture.height(), qRgb(255, 0, 0), qRgb(0, 0, 255));
        const QImage fitted = fitPicture(source, panelOf(320, 240, 8), options);
        QCOMPARE(fitted.size(), expected);
        for (qsizetype i = 0; i < points.size(); ++i)
            QVERIFY2(near(fitted.pixel(points[i]), colours[i], 8),
                     qPrintable(QStringLiteral("at %1,%2: %3")
                                    .arg(points[i].x())
                                    .arg(points[i].y())
                                    .arg(fitted.pixel(points[i]), 8, 16)));
    }

    // Without a size a picture larger than the panel fills it, and the panel
    // counts as no larger than what a bitmap holds (32767 rows, 32767 bits a
    // row), however large it is.
    void defaultSizeWithinABitmap_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<PanelFormat>("panel");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("fits: its own size")
            << QSize(300, 200) << panelOf(2048, 65536, 8) << QSize(300, 200);
        QTest::newRow("taller than a bitmap holds")
            << QSize(2, 40000) << panelOf(8, 65536, 8) << QSize(8, 32767);
        QTest::newRow("wider than a bitmap row holds")
            << QSize(5000, 50) << panelOf(8000, 100, 8) << QSize(4095, 100);
    }
    void defaultSizeWithinABitmap() {
        QFETCH(QSize, picture);
        QFETCH(PanelFormat, panel);
        QFETCH(QSize, expected);
        QCOMPARE(convertedSize(picture, panel, {}), expected);
        QImage flat(picture, QImage::Format_RGB32);
        flat.fill(qRgb(10, 20, 30));
        QCOMPARE(fitPicture(flat, panel, {}).size(), expected);
    }

    // The bytes a converted picture downloads: whole bytes a row; at most
    // the 16 MiB the module's 24-bit addresses reach.
    void downloadSizeLimit() {
        QCOMPARE(convertedBytes(QSize(13, 5), 4), 35);
        QCOMPARE(convertedBytes(QSize(32767, 4096), 1), MaxConvertedBytes);
        QCOMPARE(downloadSizeProblem(QSize(32767, 4096), 1), QString());
        QCOMPARE(downloadSizeProblem(QSize(4095, 4097), 8), QString());
        QCOMPARE(downloadSizeProblem(QSize(4095, 4098), 8),
                 QStringLiteral("a picture of 4095 x 4098 at 8 bits a pixel is 16781310 bytes, "
                                "more than the module's 16 MiB (16777216 bytes)"));
    }

    // The panel once a picture is transferred: the picture where the display
    // address puts it (one line pitch a row), the rest transparent; a row
    // wider than the panel runs on into the next line, where the next row
    // overwrites all but the last row's overflow. A 64 x 48 panel at 4 bits
    // has a pitch of 32 bytes.
    void panelScreenPlacesThePicture_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("address");
        QTest::addColumn<QPoint>("origin");
        QTest::newRow("at 0: the top-left corner") << QSize(16, 8) << 0 << QPoint(0, 0);
        QTest::newRow("ten lines and four bytes in") << QSize(20, 12) << 324 << QPoint(8, 10);
        QTest::newRow("the panel's size") << QSize(64, 48) << 0 << QPoint(0, 0);
        QTest::newRow("wider than the panel") << QSize(80, 3) << 0 << QPoint(0, 0);
    }
    void panelScreenPlacesThePicture() {
        QFETCH(QSize, picture);
        QFETCH(int, address);
        QFETCH(QPoint, origin);
        const PanelFormat format = panelOf(64, 48, 4);
        const PanelPicture converted = patternPicture(format, picture.width(), picture.height());
        const QImage shown = panelImage(converted);
        const QImage screen = panelScreen(converted, std::uint32_t(address));
        QCOMPARE(screen.size(), QSize(64, 48));
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                // Where the module's rows put this pixel: the last row that
                // reaches it, counting each row's overflow into the lines
                // below.
                QRgb expected = qRgba(0, 0, 0, 0);
                for (int row = 0; row < picture.height(); ++row) {
                    const int along = (y - origin.y() - row) * 64 + x - origin.x();
                    if (along >= 0 && along < picture.width())
                        expected = shown.pixel(along, row);
                }
                if (screen.pixel(x, y) != expected)
                    QFAIL(qPrintable(QStringLiteral("at %1,%2: %3, not %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(screen.pixel(x, y), 8, 16)
                                         .arg(expected, 8, 16)));
            }
    }

    // Whatever the picture does not cover holds the background's colours
    // alone, by every dithering: a 1000 x 500 picture on the 320 x 240 panel
    // lies on rows 40 to 199, and rows 34 to 39 and 200 to 204 took picture
    // colours from the refined diffusion. The bars may hold only values that
    // the background converts to on its own (black: 0 alone).
    void barsHoldTheBackgroundAlone_data() {
        QTest::addColumn<int>("depth");
        QTest::addColumn<Dither>("dither");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRgb>("background");
        QTest::addColumn<QRect>("covered");
        const QRect wide(0, 40, 320, 160), tall(100, 0, 120, 240);
        for (int depth : {8, 4})
            for (Dither dither : AllDithers)
                QTest::addRow("%d bits, %s, black above and below", depth,
                              qPrintable(ditherName(dither)))
                    << depth << dither << QSize(1000, 500) << qRgb(0, 0, 0) << wide;
        QTest::newRow("4 bits, diffusion, a background no colour shows")
            << 4 << Dither::Diffusion << QSize(1000, 500) << qRgb(0x05, 0x47, 0x5C) << wide;
        QTest::newRow("8 bits, diffusion, white left and right")
            << 8 << Dither::Diffusion << QSize(500, 1000) << qRgb(255, 255, 255) << tall;
    }
    void barsHoldTheBackgroundAlone() {
        QFETCH(int, depth);
        QFETCH(Dither, dither);
        QFETCH(QSize, picture);
        QFETCH(QRgb, background);
        QFETCH(QRect, covered);
        const PanelFormat panel = panelOf(320, 240, depth);
        ConversionOptions options;
        options.dither = dither;
        options.background = background;
        QCOMPARE(fittedArea(picture, panel, options), covered);
        QImage flat(320, 240, QImage::Format_RGB32);
        flat.fill(background);
        QSet<char> backgroundValues;
        for (char v : ditherPicture(flat, panel, dither).values)
            backgroundValues.insert(v);
        const PanelPicture converted =
            convertPicture(smoothGradient(picture.width(), picture.height()), panel, options);
        QSet<char> pictureValues;
        for (int y = 0; y < converted.height; ++y)
            for (int x = 0; x < converted.width; ++x) {
                const char v = converted.values[y * converted.width + x];
                if (covered.contains(x, y))
                    pictureValues.insert(v);
                else
                    QVERIFY2(backgroundValues.contains(v),
                             qPrintable(QStringLiteral("value %1 at %2,%3")
                                            .arg(int(std::uint8_t(v)))
                                            .arg(x)
                                            .arg(y)));
            }
        QVERIFY(pictureValues.size() > backgroundValues.size());
    }

    // Scaling down averages: a checkerboard of single black and white pixels
    // halved is an even grey, not black or white.
    void scalingDownAverages() {
        QImage board(64, 64, QImage::Format_RGB32);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                board.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        ConversionOptions options;
        options.size = QSize(32, 32);
        options.fit = Fit::Stretch;
        const QImage fitted = fitPicture(board, panelOf(320, 240, 8), options);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                QVERIFY2(near(fitted.pixel(x, y), qRgb(128, 128, 128), 3),
                         qPrintable(QString::number(fitted.pixel(x, y), 16)));
    }

    // Transparent parts over the background: fully transparent is the
    // background, half transparent an even mix.
    void transparency() {
        const QImage logo = halves(8, 4, qRgba(255, 255, 255, 0), qRgba(255, 0, 0, 128));
        ConversionOptions options;
        options.background = qRgb(0, 0, 255);
        const QImage fitted = fitPicture(logo, panelOf(320, 240, 8), options);
        QCOMPARE(fitted.pixel(0, 0), qRgb(0, 0, 255));
        QVERIFY(near(fitted.pixel(7, 3), qRgb(128, 0, 127), 1));
        // Converted without dithering, the transparent half is the 3-3-2
        // blue and the other half what the mixed colour converts to.
        options.dither = Dither::None;
        const PanelPicture picture = convertPicture(logo, panelOf(320, 240, 8), options);
        QCOMPARE(std::uint8_t(picture.values[0]), std::uint8_t(0b000'000'11));
        const QImage mixed = halves(8, 4, fitted.pixel(7, 3), fitted.pixel(7, 3));
        QCOMPARE(picture.values[7], convertPicture(mixed, panelOf(320, 240, 8), options).values[7]);
        QVERIFY(picture.values[7] != picture.values[0]);
        // The default background is black.
        const QImage overBlack = fitPicture(logo, panelOf(320, 240, 8), {});
        QCOMPARE(overBlack.pixel(0, 0), qRgb(0, 0, 0));
    }

    // An SVG drawing is read at its own size and drawn anew at the size the
    // conversion asks, however it is fitted: a checkerboard of 4 x 4 squares
    // drawn at ten times its size has sharp edges, every pixel black, white
    // or the background, where its 4 x 4 pixels scaled up would blur them.
    void drawingIsDrawnAtTheSizeAsked_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<Fit>("fit");
        QTest::addColumn<QRect>("board");        // where the squares land
        QTest::addColumn<QPoint>("firstSquare"); // the square at the board's top left
        QTest::newRow("stretch") << QSize(40, 40) << Fit::Stretch << QRect(0, 0, 40, 40)
                                 << QPoint(0, 0);
        QTest::newRow("contain: centred on the background")
            << QSize(80, 40) << Fit::Contain << QRect(20, 0, 40, 40) << QPoint(0, 0);
        QTest::newRow("cover: the middle rows")
            << QSize(40, 20) << Fit::Cover << QRect(0, 0, 40, 20) << QPoint(0, 1);
    }
    void drawingIsDrawnAtTheSizeAsked() {
        QFETCH(QSize, size);
        QFETCH(Fit, fit);
        QFETCH(QRect, board);
        QFETCH(QPoint, firstSquare);
        // The black squares: those whose column and row add up to an odd number.
        QString squares;
        for (int y = 0; y < 4; ++y)
            for (int x = (y + 1) % 2; x < 4; x += 2)
                squares +=
                    QStringLiteral("<rect x='%1' y='%2' width='1' height='1'/>").arg(x).arg(y);
        // No suffix that says SVG: its first element does.
        const QString path = dir.filePath(QStringLiteral("board"));
        QVERIFY(writeBytes(path, QStringLiteral("<?xml version='1.0'?>\n<svg "
                                                "xmlns='http://www.w3.org/2000/svg' width='4' "
                                                "height='4'><rect width='4' height='4' "
                                                "fill='white'/>%1</svg>")
                                     .arg(squares)
                                     .toUtf8()));
        const Checked<QImage> read = readPicture(path);
        QVERIFY2(read, qPrintable(read.problem));
        QCOMPARE(read->size(), QSize(4, 4));
        ConversionOptions options;
        options.size = size;
        options.fit = fit;
        options.background = qRgb(0, 0, 255);
        const QImage fitted = fitPicture(*read, panelOf(320, 240, 8), options);
        QCOMPARE(fitted.size(), size);
        const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const QPoint at(x, y);
                const QPoint square =
                    firstSquare + QPoint((x - board.x()) / 10, (y - board.y()) / 10);
                const QRgb expected = !board.contains(at)                  ? options.background
                                      : (square.x() + square.y()) % 2 == 1 ? black
                                                                           : white;
                QVERIFY2(
                    fitted.pixel(at) == (expected | 0xFF000000),
                    qPrintable(
                        QStringLiteral("%1,%2 is %3").arg(x).arg(y).arg(fitted.pixel(at), 8, 16)));
            }
    }

    // The project's own SVG icon keeps its transparency: the background
    // chosen shows around the disc, at every size it is drawn at.
    void drawingShowsTheBackgroundBeneath_data() {
        QTest::addColumn<QRgb>("background");
        QTest::addColumn<std::optional<QSize>>("size");
        QTest::newRow("its own size over white") << qRgb(255, 255, 255) << std::optional<QSize>();
        QTest::newRow("96 x 96 over 05475C")
            << qRgb(0x05, 0x47, 0x5C) << std::optional<QSize>(QSize(96, 96));
    }
    void drawingShowsTheBackgroundBeneath() {
        QFETCH(QRgb, background);
        QFETCH(std::optional<QSize>, size);
        const Checked<QImage> icon =
            readPicture(QStringLiteral(ORVIK_EXAMPLES_DIR "/icon-record.svg"));
        QVERIFY2(icon, qPrintable(icon.problem));
        QCOMPARE(icon->size(), QSize(48, 48));
        ConversionOptions options;
        options.size = size;
        options.background = background;
        const QImage fitted = fitPicture(*icon, panelOf(320, 240, 8), options);
        const QSize drawn = size.value_or(QSize(48, 48));
        QCOMPARE(fitted.size(), drawn);
        const double unit = drawn.width() / 48.0; // pixels of the drawing's unit
        const auto at = [unit](double x, double y) { return QPoint(int(x * unit), int(y * unit)); };
        for (const QPoint corner : {at(0, 0), at(47, 0), at(0, 47), at(47, 47)})
            QCOMPARE(fitted.pixel(corner), background | 0xFF000000);
        QCOMPARE(fitted.pixel(at(24, 4)), qRgb(0xC6, 0x28, 0x28));
        QCOMPARE(fitted.pixel(at(24, 24)), qRgb(255, 255, 255));
    }

    // A JPEG's Exif orientation turns it upright: 6 is a quarter turn
    // clockwise, so the left half (white) becomes the top.
    void exifOrientation_data() {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("white");
        QTest::addColumn<QPoint>("black");
        QTest::newRow("1, as stored") << 1 << QSize(48, 16) << QPoint(4, 8) << QPoint(44, 8);
        QTest::newRow("3, half turn") << 3 << QSize(48, 16) << QPoint(44, 8) << QPoint(4, 8);
        QTest::newRow("6, quarter turn clockwise")
            << 6 << QSize(16, 48) << QPoint(8, 4) << QPoint(8, 44);
        QTest::newRow("8, quarter turn anticlockwise")
            << 8 << QSize(16, 48) << QPoint(8, 44) << QPoint(8, 4);
    }
    void exifOrientation() {
        QFETCH(int, orientation);
        QFETCH(QSize, size);
        QFETCH(QPoint, white);
        QFETCH(QPoint, black);
        const QImage stored = halves(48, 16, qRgb(255, 255, 255), qRgb(0, 0, 0));
        const QString path = dir.filePath(QStringLiteral("turned-%1.jpg").arg(orientation));
        QVERIFY(writeBytes(path, jpegWithOrientation(stored, quint16(orientation))));
        const Checked<QImage> read = readPicture(path);
        QVERIFY2(read, qPrintable(read.problem));
        QCOMPARE(read->size(), size);
        QVERIFY(near(read->pixel(white), qRgb(255, 255, 255), 16));
        QVERIFY(near(read->pixel(black), qRgb(0, 0, 0), 16));
    }

    // Files that are not pictures are refused, naming the file and why.
    void badFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // null: no such file
        QTest::addColumn<QString>("reason");
        QByteArray png;
        QBuffer pngBuffer(&png);
        pngBuffer.open(QIODevice::WriteOnly);
        smoothGradient(64, 64).save(&pngBuffer, "PNG");
        QByteArray jpeg;
        QBuffer jpegBuffer(&jpeg);
        jpegBuffer.open(QIODevice::WriteOnly);
        smoothGradient(64, 64).save(&jpegBuffer, "JPEG");
        QTest::newRow("missing") << "missing.png" << QByteArray() << "no such file";
        QTest::newRow("empty") << "empty.png" << QByteArray("") << "the file is empty";
        QTest::newRow("not a picture")
            << "notes.png" << QByteArray("just some text\n") << "not a picture";
        QTest::newRow("not a picture, no suffix")
            << "notes" << QByteArray("just some text\n") << "not a picture";
        QTest::newRow("truncated PNG") << "cut.png" << png.left(png.size() / 2) << "";
        QTest::newRow("truncated JPEG") << "cut.jpg" << jpeg.left(jpeg.size() / 2) << "";
        QByteArray damaged = png;
        damaged[damaged.indexOf("IDAT") + 20] ^= 0x55;
        QTest::newRow("damaged PNG: the reader's words")
            << "damaged.png" << damaged << "Unable to read image data: libpng error: IDAT: ";
        QTest::newRow("a directory") << "folder" << QByteArray("dir") << "directory";
        const QByteArray drawing("<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'>"
                                 "<rect width='8' height='8' fill='red'/></svg>");
        QTest::newRow("SVG cut short")
            << "cut.svg" << drawing.left(drawing.size() / 2) << "not an SVG drawing";
        QTest::newRow("not an SVG drawing, named as one")
            << "notes.svg" << QByteArray("just some text\n") << "not an SVG drawing";
        QTest::newRow("SVG without a size, drawing nothing")
            << "nosize.svg" << QByteArray("<svg xmlns='http://www.w3.org/2000/svg'></svg>")
            << "the drawing has no size";
        QTest::newRow("SVG too large to draw")
            << "huge.svg"
            << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='100000' "
                          "height='100000'/>")
            << "the drawing's own size, 100000 x 100000, is too large to draw";
    }
    void badFiles() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        const QString path = dir.filePath(name);
        if (name == QLatin1String("folder"))
            QVERIFY(QDir(dir.path()).mkpath(name));
        else if (!content.isNull())
            QVERIFY(writeBytes(path, content));
        const Checked<QImage> read = readPicture(path);
        QVERIFY(!read);
        QVERIFY2(read.problem.startsWith(QStringLiteral("Cannot read %1: ").arg(path)),
                 qPrintable(read.problem));
        QVERIFY2(read.problem.contains(reason), qPrintable(read.problem));
        QVERIFY(read.problem.size() > QStringLiteral("Cannot read %1: ").arg(path).size());
    }

    // A file cut short is refused as such, in every format, where the
    // readers of some fill in what is missing and say nothing; the whole file
    // is read.
    void cutShort_data() {
        QTest::addColumn<QByteArray>("format");
        for (const char* format : {"png", "jpeg", "gif", "bmp", "tiff", "webp"})
            QTest::newRow(format) << QByteArray(format);
    }
    void cutShort() {
        QFETCH(QByteArray, format);
        const QImage picture = smoothGradient(120, 80);
        const QByteArray whole = pictureFile(picture, format.constData());
        QVERIFY(!whole.isEmpty());
        const QString path = dir.filePath(QStringLiteral("picture.") + QString::fromLatin1(format));
        QVERIFY(writeBytes(path, whole));
        const Checked<QImage> read = readPicture(path);
        QVERIFY2(read, qPrintable(read.problem));
        QCOMPARE(read->size(), picture.size());
        for (const qsizetype size : {whole.size() / 10, whole.size() * 9 / 10}) {
            QVERIFY(writeBytes(path, whole.left(size)));
            QCOMPARE(readPicture(path).problem,
                     QStringLiteral("Cannot read %1: the file is cut short").arg(path));
        }
    }

    void optionNames() {
        for (Fit fit : AllFits)
            QCOMPARE(fitFromName(fitName(fit)), fit);
        for (Dither dither : AllDithers)
            QCOMPARE(ditherFromName(ditherName(dither)), dither);
        QCOMPARE(fitFromName(QStringLiteral("Cover")), std::nullopt);
        QCOMPARE(ditherFromName(QStringLiteral("floyd")), std::nullopt);
        QVERIFY(isConvertibleSize(QSize(4095, 32767), 8));
        QVERIFY(!isConvertibleSize(QSize(4096, 10), 8));
        QVERIFY(isConvertibleSize(QSize(32767, 10), 1));
        QVERIFY(!isConvertibleSize(QSize(10, 32768), 1));
        QVERIFY(!isConvertibleSize(QSize(0, 10), 1));
    }

    void downloadEstimate() {
        PanelPicture flat{panelOf(320, 240, 8), 16, 2, QByteArray(32, '\x05')};
        const DownloadEstimate estimate = estimateDownload(panelBitmap(flat), 9600);
        QCOMPARE(estimate.rawBytes, 32);
        QCOMPARE(estimate.runLengthBytes, 2); // one run of 32
        QCOMPARE(estimate.rawSeconds, 32 * 20 / 9600.0);
        // The download sends the 0 byte after the stream too.
        QCOMPARE(estimate.runLengthSeconds, 3 * 20 / 9600.0);
    }

    // The whole text, every sentence and nothing more, for each way the
    // picture and the 320 x 240 panel at 4 bits a pixel (160 bytes a line)
    // differ.
    void disagreement_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("depth");
        QTest::addColumn<QString>("text");
        const auto first = [](int width, int height, const char* depth) {
            return QStringLiteral("The picture is %1 x %2 at %3; the panel (the default panel) is "
                                  "320 x 240 at 4 bits a pixel.")
                .arg(width)
                .arg(height)
                .arg(QLatin1String(depth));
        };
        const QString garbled = QStringLiteral(
            " The panel reads the picture's bytes as pixels of 4 bits a pixel, so it will show "
            "them as a garbled picture in other colours.");
        QTest::newRow("agrees") << 320 << 240 << 4 << QString();
        QTest::newRow("depth, more bytes a row")
            << 320 << 240 << 8
            << first(320, 240, "8 bits a pixel") + garbled +
                   QStringLiteral(" Of each row's 320 bytes it shows the first 160.");
        QTest::newRow("depth, as many bytes a row")
            << 160 << 240 << 8 << first(160, 240, "8 bits a pixel") + garbled;
        QTest::newRow("depth, fewer bytes a row, shorter")
            << 320 << 120 << 1
            << first(320, 120, "1 bit a pixel") + garbled +
                   QStringLiteral(" The lines below the picture's 120 rows keep what they showed.");
        QTest::newRow("wider") << 400 << 240 << 4
                               << first(400, 240, "4 bits a pixel") +
                                      QStringLiteral(" It will show the left 320 pixels of each "
                                                     "row; the rest is cut off.");
        QTest::newRow("narrower and shorter")
            << 100 << 50 << 4
            << first(100, 50, "4 bits a pixel") +
                   QStringLiteral(" The picture will fill the left 100 pixels of each line; the "
                                  "rest of the line keeps what it showed. The lines below the "
                                  "picture's 50 rows keep what they showed.");
        QTest::newRow("taller") << 320 << 300 << 4
                                << first(320, 300, "4 bits a pixel") +
                                       QStringLiteral(" Rows below the panel's 240 lines are not "
                                                      "shown.");
    }
    void disagreement() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, depth);
        QFETCH(QString, text);
        PanelFormat panel = panelOf(320, 240, 4);
        panel.source = QStringLiteral("the default panel");
        const PanelPicture picture{panelOf(320, 240, depth), width, height,
                                   QByteArray(qsizetype(width) * height, '\0')};
        QCOMPARE(panelDisagreement(panelBitmap(picture), panel), text);
    }

    // A failed save leaves nothing behind: not the file, not a part of it.
    void saveLeavesNothingOnFailure() {
        const QString missingFolder = dir.filePath(QStringLiteral("no/such/folder/out.bmp"));
        QVERIFY(!saveFileAtomically(missingFolder, "BM").isEmpty());
        QVERIFY(!QFileInfo::exists(missingFolder));
        QCOMPARE(QDir(dir.filePath(QStringLiteral("no"))).exists(), false);
    }
};

QTEST_GUILESS_MAIN(TestConvert)
#include "tst_convert.moc"
