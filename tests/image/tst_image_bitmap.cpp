// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/Bitmap.h"
#include "support/BmpFile.h"
#include "support/Hex.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstring>

using namespace orvik;
using namespace orvik::test;

namespace {

// Bytes that differ from their neighbours and from the palette's 0xEE fill,
// so that a shifted or converted read shows.
QByteArray pattern(qsizetype n, int seed = 1) {
    QByteArray b(n, '\0');
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char((i * 7 + seed) % 251);
    return b;
}

// A file in memory that counts the bytes read from it.
class CountingBuffer final : public QBuffer {
public:
    explicit CountingBuffer(QByteArray* bytes) : QBuffer(bytes) {}
    qint64 bytesRead = 0;

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = QBuffer::readData(data, maxSize);
        bytesRead += std::max<qint64>(n, 0);
        return n;
    }
};

// A file of `size` bytes that holds `head` and then zeros, without the
// bytes in memory: as large as no memory can hold.
class ZeroFile final : public QIODevice {
public:
    ZeroFile(const QByteArray& head, qint64 size) : head_(head), size_(size) {}
    qint64 size() const override { return size_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = std::min(maxSize, size_ - pos());
        std::memset(data, 0, std::size_t(n));
        for (qint64 i = pos(); i < head_.size() && i - pos() < n; ++i)
            data[i - pos()] = head_[i];
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray head_;
    qint64 size_;
};

} // namespace

// A huge allocation that fails returns no memory, as without the address
// sanitizer, rather than ending the test.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

class TestImageBitmap : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write the test file %s", qPrintable(path));
        return path;
    }

    // The file's bytes read from memory under the file's name give what
    // reading the file gives: the same record, or the same message.
    void sameFromMemory(const QString& path) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        const auto fromMemory = readBitmap(buffer, path);
        const auto fromFile = readBitmap(path);
        QCOMPARE(fromMemory.problem, fromFile.problem);
        QCOMPARE(bool(fromMemory), bool(fromFile));
        if (!fromFile)
            return;
        QCOMPARE(fromMemory->width, fromFile->width);
        QCOMPARE(fromMemory->height, fromFile->height);
        QCOMPARE(fromMemory->bitsPerPixel, fromFile->bitsPerPixel);
        QCOMPARE(fromMemory->stride, fromFile->stride);
        QCOMPARE(fromMemory->rowBytes, fromFile->rowBytes);
        QCOMPARE(fromMemory->pixels, fromFile->pixels);
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void rowArithmetic_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("bitsPerPixel");
        QTest::addColumn<int>("rowBytes");
        QTest::addColumn<int>("stride");

        QTest::newRow("1-bit 100") << 100 << 1 << 13 << 16;
        QTest::newRow("1-bit 32") << 32 << 1 << 4 << 4;
        QTest::newRow("1-bit 33") << 33 << 1 << 5 << 8;
        QTest::newRow("4-bit 1") << 1 << 4 << 1 << 4;
        QTest::newRow("8-bit 3") << 3 << 8 << 3 << 4;
        QTest::newRow("8-bit 4") << 4 << 8 << 4 << 4;
        QTest::newRow("8-bit 5") << 5 << 8 << 5 << 8;
        QTest::newRow("24-bit 10") << 10 << 24 << 30 << 32;
        QTest::newRow("width 0") << 0 << 8 << 0 << 0;
        QTest::newRow("depth 0") << 7 << 0 << 0 << 0;
        // The widest rows: W * B + 31 no longer fits 16 bits.
        QTest::newRow("1-bit 32767") << 32767 << 1 << 4096 << 4096;
        QTest::newRow("8-bit 4095") << 4095 << 8 << 4095 << 4096;
        QTest::newRow("32767-bit 1") << 1 << 32767 << 4096 << 4096;
    }
    void rowArithmetic() {
        QFETCH(int, width);
        QFETCH(int, bitsPerPixel);
        QFETCH(int, rowBytes);
        QFETCH(int, stride);
        QCOMPARE(int(computeRowBytes(std::int16_t(width), std::int16_t(bitsPerPixel))), rowBytes);
        QCOMPARE(int(computeStride(std::int16_t(width), std::int16_t(bitsPerPixel))), stride);
    }

    // Valid files: the header fields, the pixel bytes exactly as stored from
    // the pixel-data offset (not the palette before them, nor what follows
    // them), and the attributes line.
    void readsFile_data() {
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("bitsPerPixel");
        QTest::addColumn<int>("paletteEntries");
        QTest::addColumn<int>("trailer");
        QTest::addColumn<int>("rowBytes");
        QTest::addColumn<int>("stride");
        QTest::addColumn<QString>("attributes");

        QTest::newRow("1-bit 100x2") << QByteArray("BM") << 100 << 2 << 1 << 2 << 0 << 13 << 16
                                     << "100x2, 1bpp (Monochrome)  32 Bytes";
        QTest::newRow("2-bit 3x1") << QByteArray("BM") << 3 << 1 << 2 << 4 << 0 << 1 << 4
                                   << "3x1, 2bpp (4 colours)  4 Bytes";
        QTest::newRow("4-bit 1x3") << QByteArray("BM") << 1 << 3 << 4 << 16 << 0 << 1 << 4
                                   << "1x3, 4bpp (16 colours)  12 Bytes";
        QTest::newRow("8-bit 3x2") << QByteArray("BM") << 3 << 2 << 8 << 256 << 0 << 3 << 4
                                   << "3x2, 8bpp (256 colours)  8 Bytes";
        QTest::newRow("8-bit 4x2") << QByteArray("BM") << 4 << 2 << 8 << 256 << 0 << 4 << 4
                                   << "4x2, 8bpp (256 colours)  8 Bytes";
        QTest::newRow("8-bit 5x2") << QByteArray("BM") << 5 << 2 << 8 << 256 << 0 << 5 << 8
                                   << "5x2, 8bpp (256 colours)  16 Bytes";
        QTest::newRow("8-bit 32x24") << QByteArray("BM") << 32 << 24 << 8 << 256 << 0 << 32 << 32
                                     << "32x24, 8bpp (256 colours)  768 Bytes";
        QTest::newRow("24-bit 10x10")
            << QByteArray("BM") << 10 << 10 << 24 << 0 << 0 << 30 << 32 << "10x10,   320 Bytes";
        QTest::newRow("12-bit 3x1")
            << QByteArray("BM") << 3 << 1 << 12 << 0 << 0 << 5 << 8 << "3x1,   8 Bytes";
        QTest::newRow("height 0") << QByteArray("BM") << 5 << 0 << 8 << 256 << 0 << 5 << 8
                                  << "5x0, 8bpp (256 colours)  0 Bytes";
        QTest::newRow("width 0") << QByteArray("BM") << 0 << 3 << 8 << 0 << 0 << 0 << 0
                                 << "0x3, 8bpp (256 colours)  0 Bytes";
        QTest::newRow("depth 0") << QByteArray("BM") << 6 << 2 << 0 << 0 << 0 << 0 << 0
                                 << "6x2,   0 Bytes";
        QTest::newRow("widest row") << QByteArray("BM") << 32767 << 2 << 1 << 2 << 0 << 4096 << 4096
                                    << "32767x2, 1bpp (Monochrome)  8192 Bytes";
        QTest::newRow("not BM") << QByteArray("XY") << 4 << 2 << 8 << 0 << 0 << 4 << 4
                                << "4x2, 8bpp (256 colours)  8 Bytes";
        QTest::newRow("bytes after the pixels") << QByteArray("BM") << 5 << 2 << 8 << 0 << 9 << 5
                                                << 8 << "5x2, 8bpp (256 colours)  16 Bytes";
    }
    void readsFile() {
        QFETCH(QByteArray, signature);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, bitsPerPixel);
        QFETCH(int, paletteEntries);
        QFETCH(int, trailer);
        QFETCH(int, rowBytes);
        QFETCH(int, stride);
        QFETCH(QString, attributes);

        const QByteArray palette(4 * paletteEntries, '\xEE');
        const QByteArray pixels = pattern(qsizetype(stride) * height);
        const auto offset = quint32(54 + palette.size());
        const QString path =
            write(QStringLiteral("valid.bmp"),
                  bmpHeader(signature, offset, width, height, quint16(bitsPerPixel)) + palette +
                      pixels + pattern(trailer, 99));

        sameFromMemory(path);
        const auto read = readBitmap(path);
        QVERIFY2(read, qPrintable(read.problem));
        const BitmapInfo& b = *read;
        QCOMPARE(int(b.width), width);
        QCOMPARE(b.height, height);
        QCOMPARE(int(b.bitsPerPixel), bitsPerPixel);
        QCOMPARE(b.rowBytes, rowBytes);
        QCOMPARE(int(b.stride), stride);
        QCOMPARE(b.pixels, pixels);
        QVERIFY(isWholeBitmap(b));
        QCOMPARE(bitmapAttributes(b), attributes);
    }

    // Each bad file is refused with a message that names the file and says
    // what is wrong, without reading past the end of the file or allocating
    // what an absurd header asks for (both would show under the sanitizers).
    void refusesBadFile_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("problem");

        const QByteArray bm = "BM";
        const auto file = [&](quint32 offset, qint32 w, qint32 h, quint16 bpp, qsizetype pixels) {
            return bmpHeader(bm, offset, w, h, bpp) + pattern(pixels);
        };

        QTest::newRow("empty") << QByteArray() << "0 bytes long, shorter than a bitmap header";
        QTest::newRow("29 bytes") << bmpHeader(bm, 54, 1, 1, 8).left(29)
                                  << "29 bytes long, shorter than a bitmap header";
        QTest::newRow("width -1") << file(54, -1, 1, 8, 4) << "width of -1 pixels";
        QTest::newRow("width 32768") << file(54, 32768, 1, 1, 4096) << "width of 32768 pixels";
        // Kept in 16 bits, this width would read as 5.
        QTest::newRow("width 65541") << file(54, 65541, 1, 8, 8) << "width of 65541 pixels";
        QTest::newRow("height -2 (top-down)") << file(54, 4, -2, 8, 8) << "height is negative";
        QTest::newRow("height absurd")
            << file(54, 4, 0x7FFFFFFF, 8, 8) << "announces 8589934588 bytes of pixel data";
        QTest::newRow("row of 32768 bits") << file(54, 4096, 1, 8, 4096) << "too long";
        QTest::newRow("row of 32784 bits") << file(54, 1366, 1, 24, 4100) << "too long";
        QTest::newRow("depth 65535") << file(54, 0, 1, 65535, 0) << "65535 bits per pixel";
        QTest::newRow("offset past the end") << file(63, 1, 1, 8, 8) << "start at byte 63, past";
        // Read as signed, this offset would point before the file.
        QTest::newRow("offset 0xFFFFFFFF") << file(0xFFFFFFFF, 1, 1, 8, 8) << "4294967295";
        QTest::newRow("pixels one byte short")
            << file(54, 5, 2, 8, 15) << "announces 16 bytes of pixel data from byte 54";
        QTest::newRow("offset at the end, one row")
            << file(54, 1, 1, 8, 0) << "announces 4 bytes of pixel data";
    }
    void refusesBadFile() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, problem);
        const QString path = write(QStringLiteral("bad.bmp"), bytes);
        sameFromMemory(path);
        const auto read = readBitmap(path);
        QVERIFY(!read);
        QVERIFY2(read.problem.contains(path), qPrintable(read.problem));
        QVERIFY2(read.problem.contains(problem), qPrintable(read.problem));
    }

    // Run-length-compressed files unpack into exactly the rows that an
    // uncompressed file of the same picture stores: 5 pixels by 3 rows, each
    // stream using one kind of escape.
    void unpacksRunLength_data() {
        QTest::addColumn<int>("bitsPerPixel");
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QByteArray>("rows"); // bottom row first, padded

        QTest::newRow("RLE8 runs, end of line")
            << 8 << hex("0501 0000 03020203 0000 0504 0001")
            << hex("0101010101000000 0202020303000000 0404040404000000");
        QTest::newRow("RLE8 absolute runs, odd one padded")
            << 8 << hex("00030A0B0C00 020D 0000 00050102030405 00 0000 000406070809 010A 0001")
            << hex("0A0B0C0D0D000000 0102030405000000 060708090A000000");
        QTest::newRow("RLE8 delta skips index 0")
            << 8 << hex("0201 00020201 0105 0000 0507 0001")
            << hex("0101000000000000 0000000005000000 0707070707000000");
        QTest::newRow("RLE8 early end of bitmap")
            << 8 << hex("0209 0001") << hex("0909000000000000 0000000000000000 0000000000000000");
        QTest::newRow("RLE4 runs of two alternating indices")
            << 4 << hex("0512 0000 0334 0256 0000 0577 0001")
            << hex("121210 00 343560 00 777770 00");
        QTest::newRow("RLE4 absolute runs, odd byte count padded")
            << 4 << hex("0005ABCDE000 0000 00031230 0244 0000 00045678 0190 0001")
            << hex("ABCDE0 00 123440 00 567890 00");
        QTest::newRow("RLE4 delta skips index 0")
            << 4 << hex("01F0 00020302 01A0 0001") << hex("F00000 00 000000 00 0000A0 00");
    }
    void unpacksRunLength() {
        QFETCH(int, bitsPerPixel);
        QFETCH(QByteArray, stream);
        QFETCH(QByteArray, rows);
        const quint32 compression = bitsPerPixel == 8 ? 1 : 2;
        const QString packedPath =
            write(QStringLiteral("packed.bmp"), bmpFile(5, 3, bitsPerPixel, stream, compression));
        sameFromMemory(packedPath);
        const auto packed = readBitmap(packedPath);
        const auto twin =
            readBitmap(write(QStringLiteral("twin.bmp"), bmpFile(5, 3, bitsPerPixel, rows)));
        QVERIFY2(packed, qPrintable(packed.problem));
        QVERIFY2(twin, qPrintable(twin.problem));
        QCOMPARE(twin->pixels, rows);
        QCOMPARE(packed->pixels, twin->pixels);
        QCOMPARE(packed->width, twin->width);
        QCOMPARE(packed->height, twin->height);
        QCOMPARE(packed->stride, twin->stride);
        QCOMPARE(packed->rowBytes, twin->rowBytes);
        QCOMPARE(packed->bitsPerPixel, twin->bitsPerPixel);
        QVERIFY(isWholeBitmap(*packed));
        QCOMPARE(orvik::sendingOrder(*packed), orvik::sendingOrder(*twin));
    }

    // Streams that run past their rows or past the file, compressions that
    // change what the pixel bytes mean, and files that are not bitmaps.
    void refusesCompressedOrForeignFile_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("problem");
        const auto rle8 = [](const char* stream) { return bmpFile(5, 3, 8, hex(stream), 1); };

        QTest::newRow("RLE8 run past the row") << rle8("0601 0001") << "past the end of row 0";
        QTest::newRow("RLE8 absolute run past the row")
            << rle8("0000 0006010203040506 0001") << "past the end of row 1";
        QTest::newRow("RLE8 delta past the row")
            << rle8("00020600 0001") << "past the end of row 0";
        QTest::newRow("RLE8 run past the last row")
            << rle8("0501 0000 0501 0000 0501 0000 0101 0001") << "past its last row";
        QTest::newRow("RLE8 delta past the last row")
            << rle8("00020004 0001") << "past its last row";
        QTest::newRow("RLE8 end of line past the last row")
            << rle8("0000 0000 0000 0000 0001") << "past its last row";
        QTest::newRow("RLE8 without end of bitmap") << rle8("0501 0000") << "ends before its end";
        QTest::newRow("RLE8 cut in an absolute run") << rle8("00050102") << "ends inside a run";
        QTest::newRow("RLE8 cut in its padding") << rle8("0003010203") << "ends inside a run";
        QTest::newRow("RLE8 cut in a delta") << rle8("000201") << "ends inside a delta";
        QTest::newRow("RLE4 run past the row") << bmpFile(5, 3, 4, hex("0611 0001"), 2)
                                               << "RLE4 pixel data runs past the end of row 0";
        QTest::newRow("RLE8 at 4 bits")
            << bmpFile(5, 3, 4, hex("0001"), 1) << "RLE8, which needs 8 bits per pixel, but has 4";
        QTest::newRow("RLE4 at 8 bits")
            << bmpFile(5, 3, 8, hex("0001"), 2) << "RLE4, which needs 4 bits per pixel, but has 8";
        QTest::newRow("RLE8 unpacking to gigabytes")
            << bmpFile(4000, 0x7FFFFFFF, 8, hex("0001"), 1) << "would unpack to";
        QTest::newRow("JPEG stream")
            << bmpFile(5, 3, 24, QByteArray(64, '\xFF'), 4) << "compressed as JPEG (compression 4)";
        QTest::newRow("PNG stream")
            << bmpFile(5, 3, 24, QByteArray(64, '\x89'), 5) << "compressed as PNG (compression 5)";

        const QByteArray png = hex("89504E470D0A1A0A0000000D49484452000000A0000000780806000000");
        QTest::newRow("PNG named .bmp") << png + pattern(200) << "not a BMP file but a PNG picture";
        QTest::newRow("JPEG named .bmp")
            << hex("FFD8FFE000104A46494600010100000100010000") + pattern(200)
            << "not a BMP file but a JPEG picture";
        QTest::newRow("GIF named .bmp")
            << QByteArray("GIF89a") + pattern(200) << "not a BMP file but a GIF picture";
        QTest::newRow("short PNG") << png.left(12) << "not a BMP file but a PNG picture";
        QTest::newRow("JPEG whose header reads as a picture")
            << hex("FFD8FFE0") + QByteArray(60, '\0') << "not a BMP file but a JPEG picture";
        QTest::newRow("text") << QByteArray("hello, this is not a picture at all\n")
                              << "not a BMP file (it does not start with \"BM\"); read as one, "
                                 "its width of";
        QTest::newRow("empty") << QByteArray()
                               << "not a BMP file (it does not start with \"BM\"); read as one, it "
                                  "is 0 bytes long";
    }
    void refusesCompressedOrForeignFile() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, problem);
        const QString path = write(QStringLiteral("refused.bmp"), bytes);
        sameFromMemory(path);
        const auto read = readBitmap(path);
        QVERIFY(!read);
        QVERIFY2(read.problem.contains(u'"' + path + u'"'), qPrintable(read.problem));
        QVERIFY2(read.problem.contains(problem), qPrintable(read.problem));
    }

    // A run-length stream is read up to its end-of-bitmap mark, not the
    // whole rest of the file: a 1 x 1 picture with 8 MB after it.
    void runLengthStreamIsReadToItsEndOnly() {
        QByteArray bytes = bmpFile(1, 1, 8, hex("0107 0001"), 1) + QByteArray(8 << 20, '\x55');
        CountingBuffer file(&bytes);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto read = readBitmap(file, QStringLiteral("tail.bmp"));
        QVERIFY2(read, qPrintable(read.problem));
        QCOMPARE(read->pixels, QByteArray("\x07\0\0\0", 4));
        QVERIFY2(file.bytesRead < 64 * 1024, qPrintable(QString::number(file.bytesRead)));
    }

    // Pixel data larger than the memory can hold is the file's message, not
    // the end of the program: 8 TiB of rows announced and present.
    void pixelDataBeyondMemoryIsRefused() {
        const qint64 rows = 0x7FFFFFFF;
        ZeroFile file(bmpHeader("BM", 54, 4095, qint32(rows), 8), 54 + 4096 * rows);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto read = readBitmap(file, QStringLiteral("huge.bmp"));
        QVERIFY(!read);
        QCOMPARE(read.problem, QStringLiteral("The file \"huge.bmp\" cannot be loaded as a bitmap: "
                                              "there is not enough memory to hold its pixel "
                                              "data."));
    }

    // Bit-field files keep their stored rows; so do files of the old 12-byte
    // information header, whose byte 30 is pixel data, not a compression.
    void readsBitFieldsAndOldHeadersAsStored() {
        const QByteArray rows = pattern(2 * 8);
        QByteArray bitFields = bmpFile(3, 2, 16, rows, 3);
        const QByteArray masks = le32(0xF800) + le32(0x07E0) + le32(0x001F);
        bitFields.insert(54, masks);
        bitFields.replace(10, 4, le32(54 + 12));
        const auto read = readBitmap(write(QStringLiteral("fields.bmp"), bitFields));
        QVERIFY2(read, qPrintable(read.problem));
        QCOMPARE(read->pixels, rows);

        QByteArray old = bmpHeader("BM", 54, 4, 1, 8);
        old.replace(14, 4, le32(12));
        old.replace(30, 4, le32(1)); // not a compression in this header
        const auto oldRead = readBitmap(write(QStringLiteral("old.bmp"), old + pattern(4)));
        QVERIFY2(oldRead, qPrintable(oldRead.problem));
        QCOMPARE(oldRead->pixels, pattern(4));
    }

    void refusesWhatCannotBeOpened_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem");
        QTest::newRow("missing") << "missing.bmp"
                                 << "cannot be opened";
        QTest::newRow("folder") << "folder.bmp"
                                << "not a plain file";
        QTest::newRow("empty path") << ""
                                    << "cannot be opened";
    }
    void refusesWhatCannotBeOpened() {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("folder.bmp")));
        const QString path = name.isEmpty() ? QString() : dir.filePath(name);
        const auto read = readBitmap(path);
        QVERIFY(!read);
        QVERIFY2(read.problem.contains(u'"' + path + u'"'), qPrintable(read.problem));
        QVERIFY2(read.problem.contains(problem), qPrintable(read.problem));
    }

    // Rows from the top down, i.e. the stored rows from the last to the
    // first, rowBytes of each; the padding (0xEE) never appears.
    void sendingOrder_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("stride");
        QTest::addColumn<int>("rowBytes");
        QTest::addColumn<QByteArray>("pixels");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("three padded rows")
            << 3 << 4 << 3 << hex("a0a1a2ee b0b1b2ee c0c1c2ee") << hex("c0c1c2 b0b1b2 a0a1a2");
        QTest::newRow("rows without padding")
            << 2 << 4 << 4 << hex("a0a1a2a3 b0b1b2b3") << hex("b0b1b2b3 a0a1a2a3");
        QTest::newRow("one row of 13 in 16")
            << 1 << 16 << 13 << hex("0102030405060708090a0b0c0d eeeeee")
            << hex("0102030405060708090a0b0c0d");
        QTest::newRow("no row bytes") << 3 << 0 << 0 << QByteArray() << QByteArray();
        QTest::newRow("height 0") << 0 << 8 << 5 << QByteArray() << QByteArray();
        // A record that is not whole gives nothing rather than a read past
        // the end of its pixels.
        QTest::newRow("pixels short") << 2 << 4 << 3 << hex("a0a1a2ee b0b1b2") << QByteArray();
        QTest::newRow("row bytes above stride") << 1 << 4 << 5 << hex("a0a1a2a3") << QByteArray();
    }
    void sendingOrder() {
        QFETCH(int, height);
        QFETCH(int, stride);
        QFETCH(int, rowBytes);
        QFETCH(QByteArray, pixels);
        QFETCH(QByteArray, expected);
        QCOMPARE(orvik::sendingOrder(storedBitmap(rowBytes, height, stride, pixels)), expected);
    }

    // The order applies to what the reader returns: the 1-bit 100x2 image
    // sends 13 bytes of each row, top row (the second stored) first.
    void sendingOrderOfReadFile() {
        const QByteArray bottom = pattern(13, 1) + QByteArray(3, '\xEE');
        const QByteArray top = pattern(13, 50) + QByteArray(3, '\xEE');
        const QString path =
            write(QStringLiteral("mono.bmp"),
                  bmpHeader("BM", 62, 100, 2, 1) + QByteArray(8, '\0') + bottom + top);
        const auto read = readBitmap(path);
        QVERIFY2(read, qPrintable(read.problem));
        QCOMPARE(orvik::sendingOrder(*read), pattern(13, 50) + pattern(13, 1));
    }

    void bytesText_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << " 0 Bytes";
        QTest::newRow("1234") << qint64(1234) << " 1234 Bytes";
        QTest::newRow("above 32 bits") << qint64(8589934588) << " 8589934588 Bytes";
        QTest::newRow("-1") << qint64(-1) << "-1 Bytes";
    }
    void bytesText() {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QCOMPARE(orvik::bytesText(count), text);
    }
};

QTEST_GUILESS_MAIN(TestImageBitmap)
#include "tst_image_bitmap.moc"
