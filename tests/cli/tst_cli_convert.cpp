// SPDX-License-Identifier: GPL-3.0-or-later
// orvik convert and orvik send --convert, the built program end to end: the
// bitmap written, the refusals and their exit codes, and the emulated panel
// after a converted download, pixel for pixel what the conversion shows.
#include "core/Registers.h"
#include "image/Bitmap.h"
#include "image/Conversion.h"
#include "registers/RegisterFile.h"
#include "support/Files.h"
#include "support/OrvikRun.h"
#include "support/PictureFiles.h"
#include "support/PictureQuality.h"
#include "support/Probes.h"
#include "support/ProcessStatus.h"
#include "support/SimProcess.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvik;
using namespace orvik::test;

Q_DECLARE_METATYPE(orvik::Dither)

namespace {

const QString nowhere = QStringLiteral("/tmp/orvik-no-port-here");

// The emulator's registers for a panel of the size and depth.
sim::RegisterFile panelRegisters(int width, int height, int bitsPerPixel) {
    sim::RegisterFile r = sim::defaultRegisters();
    const int depthCode = bitsPerPixel == 1 ? 0 : bitsPerPixel == 2 ? 1 : bitsPerPixel == 4 ? 2 : 3;
    r[1] = std::uint8_t((r[1] & 0x3F) | (depthCode << 6));
    r[3] = std::uint8_t(width / 8 - 1);
    r[4] = std::uint8_t((height - 1) & 0xFF);
    r[5] = std::uint8_t((height - 1) >> 8);
    return r;
}

QString writeRegisters(const QTemporaryDir& dir, const sim::RegisterFile& registers) {
    const QString path = dir.filePath(QStringLiteral("panel.hex"));
    return writeBytes(path, QByteArray::fromStdString(sim::registersToHex(registers))) ? path
                                                                                       : QString();
}

// A photo-like picture of the project's own: a gradient with soft rings.
QImage photoLike(int width, int height) {
    QImage image = smoothGradient(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb p = image.pixel(x, y);
            const int ring = int(60 * std::sin((x * x + y * y) / 300.0));
            image.setPixel(x, y,
                           qRgb(std::clamp(qRed(p) + ring, 0, 255), qGreen(p),
                                std::clamp(qBlue(p) - ring, 0, 255)));
        }
    return image;
}

// What the core makes of the picture for the panel of `registers`.
PanelPicture expectedPicture(const QString& picture, const QString& registers,
                             const ConversionOptions& options) {
    const auto texts = loadRegisterFile(registers);
    const auto values = registerValues(*texts, {});
    return convertPicture(*readPicture(picture), panelFormatFromRegisters(*values, {}), options);
}

} // namespace

class TestCliConvert : public QObject {
    Q_OBJECT

private slots:
    // An SVG drawing, its text too, is drawn by the command line at the size
    // asked, exactly as in the windows, over the background chosen; and
    // without a display or a word on standard error.
    void convertDrawsAnSvgDrawing() {
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("label.svg"));
        QVERIFY(writeBytes(picture,
                           "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='32'>"
                           "<circle cx='16' cy='16' r='14' fill='#C62828'/>"
                           "<text x='34' y='24' font-family='DejaVu Sans' font-size='20' "
                           "fill='white'>Ok</text></svg>"));
        const QString registers = writeRegisters(dir, panelRegisters(320, 240, 8));
        const QString out = dir.filePath(QStringLiteral("out.bmp"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        const Run r = runOrvik({"convert", picture, out, "--registers", registers, "--size",
                                "128x64", "--background", "05475C", "--dither", "none"},
                               env);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        ConversionOptions options;
        options.size = QSize(128, 64);
        options.dither = Dither::None;
        options.background = qRgb(0x05, 0x47, 0x5C);
        const PanelPicture expected = expectedPicture(picture, registers, options);
        QCOMPARE(fileBytes(out), bmpFile(expected));
        // The text is there: white pixels right of the disc.
        const QImage shown = panelImage(expected);
        int white = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 68; x < 128; ++x)
                white += shown.pixel(x, y) == qRgb(255, 255, 255);
        QVERIFY2(white > 100, qPrintable(QString::number(white)));
    }

    // The bitmap written is the conversion's, read back by the bitmap
    // reader; standard output names the format and the download's cost, at
    // 19200 baud or the speed given.
    void convertWritesTheBitmap() {
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("photo.png"));
        QVERIFY(photoLike(200, 150).save(picture));
        const QString registers = writeRegisters(dir, panelRegisters(160, 120, 4));
        const QString out = dir.filePath(QStringLiteral("out.bmp"));
        const Run r = runOrvik({"convert", picture, out, "--registers", registers, "--size",
                                "160x100", "--fit", "cover", "--dither", "ordered", "--background",
                                "FF8000", "--port", nowhere});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith(QStringLiteral("%1: 160 x 100 at 4 bits a pixel, for the "
                                                 "register file %2: 160 x 120, 4 bits a pixel "
                                                 "(16 colours)\ndownload at 19200 baud: 8000 "
                                                 "bytes raw (0:09), ")
                                      .arg(out, registers)),
                 qPrintable(r.out));
        ConversionOptions options;
        options.size = QSize(160, 100);
        options.fit = Fit::Cover;
        options.dither = Dither::Ordered;
        options.background = qRgb(0xFF, 0x80, 0x00);
        const PanelPicture expected = expectedPicture(picture, registers, options);
        const auto written = readBitmap(out);
        QVERIFY2(written, qPrintable(written.problem));
        QCOMPARE(written->pixels, panelBitmap(expected).pixels);
        QCOMPARE(fileBytes(out), bmpFile(expected));
        // The download's time at the line speed given.
        const Run at9600 = runOrvik({"convert", picture, out, "--registers", registers, "--size",
                                     "160x100", "--baud", "9600", "--port", nowhere});
        QCOMPARE(at9600.exitCode, 0);
        QVERIFY2(
            at9600.out.contains(QStringLiteral("download at 9600 baud: 8000 bytes raw (0:17)")),
            qPrintable(at9600.out));
        // Without a register file: the 320 x 240 panel at 8 bits.
        const Run plain = runOrvik({"convert", picture, out});
        QCOMPARE(plain.exitCode, 0);
        QCOMPARE(readBitmap(out)->bitsPerPixel, 8);
        QCOMPARE(readBitmap(out)->width, 200);
    }

    // Names whose bytes are no text: the picture and the register file are
    // read, and the bitmap written, under exactly the names given; the
    // summary shows those bytes written out.
    void convertNamesThatAreNoText() {
        const QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        const auto removeAll = qScopeGuard([&] { removeEntries(folder); });
        const QString picture = dir.filePath(QStringLiteral("photo.png"));
        QVERIFY(photoLike(64, 48).save(picture));
        const QString registers = writeRegisters(dir, panelRegisters(160, 120, 4));
        QCOMPARE(::link(QFile::encodeName(picture).constData(), folder + "/p\xe9.png"), 0);
        QCOMPARE(::link(QFile::encodeName(registers).constData(), folder + "/r\xe9.hex"), 0);
        const Run r = runThroughShell(
            QStringLiteral("exec \"$0\" convert \"$(printf 'p\\351.png')\" \"$(printf "
                           "'o\\351.bmp')\" --registers \"$(printf 'r\\351.hex')\""),
            nowhere, dir.path());
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith(QStringLiteral("o\\xe9.bmp: 64 x 48 at 4 bits a pixel, for "
                                                 "the register file r\\xe9.hex: ")),
                 qPrintable(r.out));
        QCOMPARE(entryNames(folder), (QList<QByteArray>{"o\xe9.bmp", "panel.hex", "photo.png",
                                                        "p\xe9.png", "r\xe9.hex"}));
        QCOMPARE(readNamed(folder + "/o\xe9.bmp"),
                 bmpFile(expectedPicture(picture, registers, ConversionOptions())));
    }

    // Bad option values exit 2, before anything is read or written.
    void badOptionsExitTwo_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("says");
        QTest::newRow("size without a height") << QStringList{"--size", "100"} << "--size takes";
        QTest::newRow("size of 0") << QStringList{"--size", "0x10"} << "--size takes";
        QTest::newRow("size too tall")
            << QStringList{"--size", "10x40000"} << "each from 1 to 32767";
        QTest::newRow("size too wide for 8 bits")
            << QStringList{"--size", "5000x10"} << "too wide for a bitmap of 8 bits a pixel";
        QTest::newRow("fit") << QStringList{"--fit", "fill"} << "--fit takes contain, cover or";
        QTest::newRow("dither") << QStringList{"--dither", "floyd"} << "--dither takes diffusion";
        QTest::newRow("background of five digits")
            << QStringList{"--background", "12345"} << "--background takes";
        QTest::newRow("background not hexadecimal")
            << QStringList{"--background", "12345G"} << "--background takes";
        QTest::newRow("two panel sources")
            << QStringList{"--registers", "a.hex", "--from-module"} << "exclude each other";
        QTest::newRow("unknown option") << QStringList{"--compressed"} << "unknown option";
    }
    void badOptionsExitTwo() {
        QFETCH(QStringList, options);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("photo.png"));
        QVERIFY(photoLike(40, 30).save(picture));
        const QString out = dir.filePath(QStringLiteral("out.bmp"));
        const Run r = runOrvik(QStringList{"convert", picture, out} + options);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(out));
    }

    // Pictures and files that cannot be read exit 4, naming the file and
    // the reason, and leave no output behind.
    void badFilesExitFour_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");  // null: no such file
        QTest::addColumn<QStringList>("options"); // %d: the test's folder
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("says"); // %1: the picture's path
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        photoLike(64, 64).save(&buffer, "PNG");
        const QString out = QStringLiteral("out.bmp");
        QTest::newRow("missing") << "photo.png" << QByteArray() << QStringList() << out
                                 << "Cannot read %1: no such file";
        QTest::newRow("empty") << "photo.png" << QByteArray("") << QStringList() << out
                               << "Cannot read %1: the file is empty";
        QTest::newRow("not a picture") << "photo.png" << QByteArray("text\n") << QStringList()
                                       << out << "Cannot read %1: not a picture";
        QTest::newRow("truncated") << "photo.png" << png.left(png.size() / 2) << QStringList()
                                   << out << "Cannot read %1: the file is cut short\n";
        const QByteArray tiff = pictureFile(photoLike(64, 64), "tiff");
        QTest::newRow("TIFF cut short")
            << "photo.tif" << tiff.left(tiff.size() / 2) << QStringList() << out
            << "Cannot read %1: the file is cut short\n";
        QByteArray damaged = png;
        damaged[damaged.indexOf("IDAT") + 20] ^= 0x55;
        QTest::newRow("damaged: the reader's words, the library's among them")
            << "photo.png" << damaged << QStringList() << out
            << "Cannot read %1: Unable to read image data: libpng error: IDAT: ";
        QTest::newRow("bad register file")
            << "photo.png" << png << QStringList{"--registers", "%d/bad.hex"} << out
            << "Cannot load ";
        QTest::newRow("output in a missing folder")
            << "photo.png" << png << QStringList() << "no/such/out.bmp"
            << "Cannot save ";
    }
    void badFilesExitFour() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, options);
        QFETCH(QString, output);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString picture = dir.filePath(name);
        if (!content.isNull())
            QVERIFY(writeBytes(picture, content));
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("bad.hex")), "00112233"));
        for (QString& option : options)
            option.replace(QStringLiteral("%d"), dir.path());
        const Run r = runOrvik(QStringList{"convert", picture, dir.filePath(output)} + options);
        QCOMPARE(r.exitCode, 4);
        if (says.contains(QStringLiteral("%1")))
            says = says.arg(picture);
        // One line, the image libraries' own lines in it or left out.
        QVERIFY2(r.err.startsWith(QStringLiteral("orvik: ") + says), qPrintable(r.err));
        QVERIFY2(r.err.endsWith(QLatin1Char('\n')) && r.err.count(QLatin1Char('\n')) == 1,
                 qPrintable(r.err));
        QCOMPARE(r.out, QString());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot),
                 content.isNull() ? QStringList{"bad.hex"} : QStringList({"bad.hex", name}));
    }

    // Ctrl-C, SIGTERM and SIGHUP end a conversion at once: nothing is
    // written or sent, the exit code is 128 + the signal's number. Whole, the
    // conversion asked for (4000 x 4000 at 4 bits, error diffusion) takes over
    // ten times the time allowed here, a bound that only tells an ended run
    // from one that carried on.
    void signalEndsAConversion_data() {
        QTest::addColumn<QStringList>("command"); // %p the picture, %o the output
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("says");
        const QString written = QStringLiteral("orvik: interrupted; nothing was written\n");
        QTest::newRow("convert, Ctrl-C")
            << QStringList{"convert", "%p", "%o"} << int(SIGINT) << written;
        QTest::newRow("convert, SIGTERM")
            << QStringList{"convert", "%p", "%o"} << int(SIGTERM) << written;
        QTest::newRow("send --convert, SIGHUP")
            << QStringList{"send", "%p", "--convert", "--port", nowhere} << int(SIGHUP)
            << QStringLiteral("orvik: interrupted; nothing more was sent\n");
    }
    void signalEndsAConversion() {
        QFETCH(QStringList, command);
        QFETCH(int, signal);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("photo.png"));
        QVERIFY(photoLike(64, 48).save(picture));
        const QString out = dir.filePath(QStringLiteral("out.bmp"));
        command.replaceInStrings(QStringLiteral("%p"), picture);
        command.replaceInStrings(QStringLiteral("%o"), out);
        command << "--registers" << writeRegisters(dir, panelRegisters(320, 240, 4)) << "--size"
                << "4000x4000";
        QProcess process;
        startOrvik(process, command);
        QVERIFY(process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(catches(process.processId(), signal), 20000);
        // The conversion is under way once the fitted picture (64 MB, 4 bytes
        // a pixel) is being written; a signal before it would be seen only
        // when the conversion starts.
        const qint64 before = residentKb(process.processId());
        QTRY_VERIFY_WITH_TIMEOUT(residentKb(process.processId()) > before + 32 * 1024, 60000);
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
        const Run r = finished(process);
        QCOMPARE(r.err, says);
        QCOMPARE(r.exitCode, 128 + signal);
        QVERIFY2(sinceSignal.elapsed() < 3000, qPrintable(QString::number(sinceSignal.elapsed())));
        QCOMPARE(r.out, QString());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"panel.hex", "photo.png"}));
    }

    // Without --size the converted picture keeps to what a bitmap holds
    // (32767 rows) on a panel taller than that, and one larger than the
    // module's 16 MiB of addresses is refused with its size before it is
    // made: exit 2 for --size, 4 for the picture or the panel it fills. The
    // panels are as tall as the registers allow (65536 lines) at 8 bits.
    void sizeWithinTheModule_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("panelWidth");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says"); // standard output, or error; %p the picture
        QTest::newRow("taller than a bitmap holds, no --size")
            << QSize(1, 40000) << 8 << QStringList() << 0
            << "%o: 8 x 32767 at 8 bits a pixel, for ";
        QTest::newRow("--size beyond 16 MiB")
            << QSize(40, 30) << 2048 << QStringList{"--size", "4095x4098"} << 2
            << "orvik: --size 4095x4098 is too large: a picture of 4095 x 4098 at 8 bits a pixel "
               "is 16781310 bytes, more than the module's 16 MiB (16777216 bytes)\n";
        QTest::newRow("picture beyond 16 MiB, no --size")
            << QSize(2048, 8200) << 2048 << QStringList() << 4
            << "orvik: Cannot convert %p for the panel: a picture of 2048 x 8200 at 8 bits a "
               "pixel is 16793600 bytes, more than the module's 16 MiB (16777216 bytes); give a "
               "smaller --size\n";
        QTest::newRow("filling a panel beyond 16 MiB, no --size")
            << QSize(1, 40000) << 2048 << QStringList() << 4
            << "orvik: Cannot convert %p for the panel: a picture of 2048 x 32767 at 8 bits a "
               "pixel is 67106816 bytes, more than the module's 16 MiB (16777216 bytes); give a "
               "smaller --size\n";
    }
    void sizeWithinTheModule() {
        QFETCH(QSize, picture);
        QFETCH(int, panelWidth);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("picture.png"));
        QImage flat(picture, QImage::Format_RGB32);
        flat.fill(qRgb(40, 120, 200));
        QVERIFY(flat.save(path));
        const QString out = dir.filePath(QStringLiteral("out.bmp"));
        const Run r =
            runOrvik(QStringList{"convert", path, out, "--registers",
                                 writeRegisters(dir, panelRegisters(panelWidth, 65536, 8))} +
                     options);
        QCOMPARE(r.exitCode, exitCode);
        says.replace(QStringLiteral("%p"), path).replace(QStringLiteral("%o"), out);
        if (exitCode == 0) {
            QVERIFY2(r.out.startsWith(says), qPrintable(r.out));
            QCOMPARE(readBitmap(out)->height, 32767);
        } else {
            QCOMPARE(r.err, says);
            QVERIFY(!QFileInfo::exists(out));
        }
    }

    // A picture there is no memory for is refused, exit 4, never a crash,
    // with nothing written. The address sanitizer lets no allocation here
    // take more than 32 MB; the fitted picture needs 64 MB.
    void outOfMemoryExitsFour() {
#ifndef __SANITIZE_ADDRESS__
        QSKIP("needs the address sanitizer's bound on each allocation");
#endif
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("photo.png"));
        QVERIFY(photoLike(64, 48).save(picture));
        const QString out = dir.filePath(QStringLiteral("out.bmp"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) +
                       QStringLiteral(":allocator_may_return_null=1:max_allocation_size_mb=32"));
        const Run r = runOrvik({"convert", picture, out, "--size", "4000x4000"}, env);
        // (After the sanitizer's own warning.)
        QVERIFY2(r.err.endsWith(QStringLiteral("\norvik: Cannot convert %1: not enough memory for "
                                               "a picture of 4000 x 4000.\n")
                                    .arg(picture)),
                 qPrintable(r.err));
        QCOMPARE(r.exitCode, 4);
        QVERIFY(!QFileInfo::exists(out));
    }

    // A layout's picture there is no memory for is refused in the same
    // words among the layout's reasons, exit 4; converted on the threads of
    // the pool, it aborted the program ("terminate called ...", 134).
    void layoutOutOfMemoryExitsFour() {
#ifndef __SANITIZE_ADDRESS__
        QSKIP("needs the address sanitizer's bound on each allocation");
#endif
        QTemporaryDir dir;
        QVERIFY(photoLike(64, 48).save(dir.filePath(QStringLiteral("photo.png"))));
        const QString registers = writeRegisters(dir, panelRegisters(320, 240, 4));
        const QString layout = dir.filePath(QStringLiteral("huge.json"));
        QVERIFY(writeBytes(layout, QStringLiteral(R"({"panel": "%1", "pictures": [
                {"name": "icon", "file": "photo.png"},
                {"name": "huge", "file": "photo.png", "size": "4095x4097"}]})")
                                       .arg(QFileInfo(registers).fileName())
                                       .toUtf8()));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) +
                       QStringLiteral(":allocator_may_return_null=1:max_allocation_size_mb=32"));
        const Run r = runOrvik({"layout", "plan", layout}, env);
        const QString refusal = QStringLiteral("orvik: %1 cannot be planned:\n  picture \"huge\": "
                                               "not enough memory for a picture of 4095 x 4097\n")
                                    .arg(layout);
        // (After the sanitizer's own warning, when it gives one.)
        QVERIFY2(r.err == refusal || r.err.endsWith(QLatin1Char('\n') + refusal),
                 qPrintable(r.err));
        QCOMPARE(r.exitCode, 4);
        // The table of what could be planned: the picture converted has its
        // size, the one that could not has none.
        QStringList rows = r.out.split(QLatin1Char('\n'));
        QVERIFY2(rows.size() > 3, qPrintable(r.out));
        rows = rows.mid(2);
        QVERIFY2(rows.first().simplified().startsWith(QStringLiteral("icon 0 1536 raw 64x48")),
                 qPrintable(r.out));
        QVERIFY2(rows.at(1).simplified().startsWith(QStringLiteral("huge - - -")),
                 qPrintable(r.out));
    }

    // An output that cannot be the bitmap is refused with exit 4 before
    // anything is written: no name at all, or the picture being converted (a
    // bitmap too), by its name, a link, a second name or another path; the
    // picture stays as it was.
    void refusedOutputs_data() {
        QTest::addColumn<QString>("output"); // in the test's folder; "" alone
        QTest::addColumn<QString>("reason");
        const QString same = QStringLiteral("it is the picture being converted");
        QTest::newRow("no name") << QString() << "the file name is empty";
        QTest::newRow("the picture's name") << "photo.bmp" << same;
        QTest::newRow("a link to the picture") << "link.bmp" << same;
        QTest::newRow("a second name") << "second.bmp" << same;
        QTest::newRow("another path") << "sub/../photo.bmp" << same;
    }
    void refusedOutputs() {
        QFETCH(QString, output);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("photo.bmp"));
        QVERIFY(photoLike(40, 30).save(picture));
        const QByteArray before = fileBytes(picture);
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        QVERIFY(QFile::link(QStringLiteral("photo.bmp"), dir.filePath(QStringLiteral("link.bmp"))));
        QCOMPARE(::link(QFile::encodeName(picture).constData(),
                        QFile::encodeName(dir.filePath(QStringLiteral("second.bmp"))).constData()),
                 0);
        const QString out = output.isEmpty() ? output : dir.filePath(output);
        const Run r = runOrvik({"convert", picture, out});
        QCOMPARE(r.err, QStringLiteral("orvik: Cannot save %1: %2.\n").arg(out, reason));
        QCOMPARE(r.exitCode, 4);
        QCOMPARE(r.out, QString());
        QCOMPARE(fileBytes(picture), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"link.bmp", "photo.bmp", "second.bmp", "sub"}));
    }

    // What is printed on standard output and cannot be written there (a full
    // disk) fails the run with exit 4, as a file that cannot be written does.
    void outputThatCannotBeWritten_data() {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("says");
        QTest::newRow("convert") << "convert \"$1\"/photo.png \"$1\"/out.bmp"
                                 << "orvik: %1/out.bmp is saved, but its summary cannot be written "
                                    "to standard output.\n";
        QTest::newRow("help") << "help"
                              << "orvik: Cannot write to standard output.\n";
        QTest::newRow("help of a subcommand") << "convert --help"
                                              << "orvik: Cannot write to standard output.\n";
        QTest::newRow("version") << "--version"
                                 << "orvik: Cannot write to standard output.\n";
    }
    void outputThatCannotBeWritten() {
        QFETCH(QString, arguments);
        QFETCH(QString, says);
        QTemporaryDir dir;
        QVERIFY(photoLike(40, 30).save(dir.filePath(QStringLiteral("photo.png"))));
        const Run r =
            runThroughShell(QStringLiteral("exec \"$0\" %1 >/dev/full").arg(arguments), dir.path());
        QCOMPARE(r.err, says.contains(QStringLiteral("%1")) ? says.arg(dir.path()) : says);
        QCOMPARE(r.exitCode, 4);
    }

    // Past the file size limit the write fails, rather than the limit's
    // signal ending the program: exit 4, the reason, nothing left behind.
    void fileSizeLimit() {
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("photo.png"));
        QVERIFY(photoLike(200, 150).save(picture));
        const QString out = dir.filePath(QStringLiteral("out.bmp"));
        QProcess process;
        process.setChildProcessModifier([] {
            const rlimit limit{16 * 1024, 16 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_DFL);
        });
        startOrvik(process, {"convert", picture, out});
        const Run r = finished(process);
        QCOMPARE(r.err, QStringLiteral("orvik: Cannot save %1: only 16384 of its 31078 bytes could "
                                       "be written.\n")
                            .arg(out));
        QCOMPARE(r.exitCode, 4);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"photo.png"});
    }

    // send of a picture that is no bitmap, without --convert, exits 4 and
    // says to convert it; the conversion options go only with --convert.
    void sendOfAPictureNamesConvert() {
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("photo.png"));
        QVERIFY(photoLike(40, 30).save(picture));
        const Run r = runOrvik({"send", picture, "--port", nowhere});
        QCOMPARE(r.exitCode, 4);
        QVERIFY2(r.err.contains(QStringLiteral("orvik send %1 --convert").arg(picture)),
                 qPrintable(r.err));
        const Run fit = runOrvik({"send", picture, "--dither", "none", "--port", nowhere});
        QCOMPARE(fit.exitCode, 2);
        QVERIFY2(fit.err.contains(QStringLiteral("--dither goes with --convert")),
                 qPrintable(fit.err));
    }

    // send of a pipe is refused at once, exit 4, without the hint to
    // convert: the pipe is never opened, which would wait for a writer.
    void sendOfAPipeIsRefused() {
        QTemporaryDir dir;
        const QString pipe = dir.filePath(QStringLiteral("picture.bmp"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const Run r = runOrvik({"send", pipe, "--port", nowhere});
        QCOMPARE(r.exitCode, 4);
        QVERIFY2(r.err.contains(QStringLiteral("it is not a plain file")), qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("--convert")), qPrintable(r.err));
    }

    // Converted and downloaded to the emulator set up as a panel of each
    // depth, then shown: the emulated panel is pixel for pixel what the
    // conversion shows. The 4-bit panel's format is read from the module,
    // the others come from the same registers in a file.
    void sendConvertedToThePanel_data() {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("fromModule");
        QTest::addColumn<Dither>("dither");
        QTest::newRow("1 bit") << 1 << false << Dither::Diffusion;
        QTest::newRow("2 bits") << 2 << false << Dither::Ordered;
        QTest::newRow("4 bits, from the module") << 4 << true << Dither::Diffusion;
        QTest::newRow("8 bits") << 8 << false << Dither::None;
    }
    void sendConvertedToThePanel() {
        QFETCH(int, depth);
        QFETCH(bool, fromModule);
        QFETCH(Dither, dither);
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("photo.png"));
        QVERIFY(photoLike(100, 75).save(picture));
        const QString registers = writeRegisters(dir, panelRegisters(64, 48, depth));
        SimProcess sim;
        const QString snapshot = sim.filePath(QStringLiteral("panel.png"));
        QVERIFY2(sim.start({"--registers", registers, "--snapshot", snapshot}),
                 qPrintable(sim.errors()));
        QStringList args{"send",   picture,        "--convert", "--dither",    ditherName(dither),
                         "--show", "--compressed", "--port",    sim.portPath()};
        if (!fromModule)
            args << "--registers" << registers;
        const Run r = runOrvik(args);
        // Nothing on standard error but, where the dithered photo encodes
        // larger than raw, the one line that says so.
        QVERIFY2(r.err.isEmpty() ||
                     (r.err.startsWith(QStringLiteral("orvik: Run-length encoded, the picture "
                                                      "takes ")) &&
                      r.err.count(QLatin1Char('\n')) == 1),
                 qPrintable(r.err));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(sim.stop(), 0);
        ConversionOptions options;
        options.dither = dither;
        const PanelPicture expected = expectedPicture(picture, registers, options);
        QCOMPARE(expected.width, 64);
        QCOMPARE(expected.height, 48);
        QCOMPARE(QImage(snapshot).convertToFormat(QImage::Format_RGB32), panelImage(expected));
    }

    // With the panel's format read from the module, the download's time is
    // estimated at the line speed the module answered at.
    void convertFromTheModuleEstimatesAtItsSpeed() {
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("photo.png"));
        QVERIFY(photoLike(64, 48).save(picture));
        SimProcess sim;
        QVERIFY2(sim.start({"--registers", writeRegisters(dir, panelRegisters(64, 48, 4)), "--baud",
                            "115200"}),
                 qPrintable(sim.errors()));
        const QString out = dir.filePath(QStringLiteral("out.bmp"));
        const Run r =
            runOrvik({"convert", picture, out, "--from-module", "--port", sim.portPath()});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(QStringLiteral("download at 115200 baud: 1536 bytes raw")),
                 qPrintable(r.out));
        QCOMPARE(sim.stop(), 0);
    }

    // Where the run-length stream is larger than the picture raw, convert's
    // summary and send --compressed say so; where it is smaller, neither
    // says a word of it.
    void runLengthLargerThanRawIsSaid_data() {
        QTest::addColumn<bool>("noisy");
        QTest::newRow("dithered photo: larger encoded") << true;
        QTest::newRow("black: smaller encoded") << false;
    }
    void runLengthLargerThanRawIsSaid() {
        QFETCH(bool, noisy);
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("picture.png"));
        QImage image = photoLike(64, 48);
        if (!noisy)
            image.fill(Qt::black); // one of the panel's colours: dithering adds no noise
        QVERIFY(image.save(picture));
        const QString registers = writeRegisters(dir, panelRegisters(64, 48, 8));
        const QString out = dir.filePath(QStringLiteral("out.bmp"));
        const Run converted = runOrvik({"convert", picture, out, "--registers", registers});
        QCOMPARE(converted.exitCode, 0);
        const DownloadEstimate e = estimateDownload(*readBitmap(out), 19200);
        QCOMPARE(e.runLengthLargerThanRaw(), noisy);
        QVERIFY2(converted.out.contains(
                     QStringLiteral(" bytes raw (0:%1), %2 bytes run-length encoded (0:%3)%4\n")
                         .arg(qint64(std::ceil(e.rawSeconds)), 2, 10, QLatin1Char('0'))
                         .arg(e.runLengthBytes)
                         .arg(qint64(std::ceil(e.runLengthSeconds)), 2, 10, QLatin1Char('0'))
                         .arg(noisy ? QStringLiteral(", more than raw") : QString())),
                 qPrintable(converted.out));

        SimProcess sim;
        QVERIFY2(sim.start({}), qPrintable(sim.errors()));
        const Run sent = runOrvik({"send", out, "--compressed", "--port", sim.portPath()});
        QCOMPARE(sent.exitCode, 0);
        QCOMPARE(sent.err, noisy ? QStringLiteral("orvik: Run-length encoded, the picture takes "
                                                  "%1 bytes with the 0 byte that ends its "
                                                  "stream, more than the %2 bytes it takes "
                                                  "raw. Without --compressed it is sent raw.\n")
                                       .arg(e.runLengthBytes + 1)
                                       .arg(e.rawBytes)
                                 : QString());
        QCOMPARE(sim.stop(), 0);
    }

    // The panel's format read from the module, then the download: the
    // module is searched for once, its one probe the first thing it gets.
    void sendConvertedSearchesOnce() {
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("photo.png"));
        QVERIFY(photoLike(40, 30).save(picture));
        SimProcess sim;
        QVERIFY2(sim.start({"--registers", writeRegisters(dir, panelRegisters(64, 48, 4))}),
                 qPrintable(sim.errors()));
        const Run r = runOrvik({"send", picture, "--convert", "--port", sim.portPath()});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(sim.stop(), 0);
        const QByteArray received = simReceived(sim.trace()).bytes;
        QVERIFY(received.startsWith(probeBytes));
        QCOMPARE(received.count(probeBytes), 1);
    }

    // A converted picture smaller than the panel is sent, and standard error
    // says what the panel will do with it.
    void sendSaysHowThePictureDisagrees() {
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("photo.png"));
        QVERIFY(photoLike(40, 30).save(picture));
        const QString registers = writeRegisters(dir, panelRegisters(64, 48, 4));
        SimProcess sim;
        QVERIFY2(sim.start({"--registers", registers}), qPrintable(sim.errors()));
        const Run r = runOrvik(
            {"send", picture, "--convert", "--registers", registers, "--port", sim.portPath()});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QStringLiteral("orvik: The picture is 40 x 30 at 4 bits a pixel; the "
                                       "panel (the register file %1) is 64 x 48 at 4 bits a "
                                       "pixel. The picture will fill the left 40 pixels of each "
                                       "line; the rest of the line keeps what it showed. The "
                                       "lines below the picture's 30 rows keep what they "
                                       "showed.\n")
                            .arg(registers));
    }
};

QTEST_MAIN(TestCliConvert)
#include "tst_cli_convert.moc"
