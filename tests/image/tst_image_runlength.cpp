// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/RunLength.h"
#include "support/BmpFile.h"
#include "support/Hex.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace orvik;
using namespace orvik::test;

namespace {

QByteArray counting(int n, int first = 0) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((first + i) & 0xFF);
    return b;
}

// Unpacks a stream the way the module does, and checks on the way that it
// keeps the packet format and is the one stream the encoding rules allow:
// runs of 2 to 255, literals of 1 to 254 without equal neighbours; a literal
// shorter than 254 is never followed by another literal; and a packet's last
// byte equals the next packet's first byte only after a full run of 255.
struct Unpacked {
    QByteArray bytes;
    QString fault; // empty when the stream is sound
};

Unpacked unpack(const QByteArray& stream) {
    Unpacked u;
    const auto byteAt = [&](qsizetype i) { return int(quint8(stream[i])); };
    const auto fail = [&](const QString& fault) {
        u.fault = fault;
        return u;
    };
    bool previousIsRun = false;
    int previousCount = 0; // 0: no packet yet
    qsizetype i = 0;
    while (i < stream.size()) {
        const qsizetype start = u.bytes.size();
        const int n = byteAt(i);
        if (n == 1)
            return fail(QStringLiteral("count byte 1 at %1").arg(i));
        if (i + 1 >= stream.size())
            return fail(QStringLiteral("packet at %1 cut short").arg(i));
        int count = n;
        if (n >= 2) {
            u.bytes.append(n, stream[i + 1]);
            i += 2;
        } else {
            count = byteAt(i + 1);
            if (count < 1 || count > 254 || i + 2 + count > stream.size())
                return fail(QStringLiteral("literal at %1 of length %2").arg(i).arg(count));
            const QByteArray literal = stream.mid(i + 2, count);
            for (int k = 1; k < count; ++k)
                if (literal[k] == literal[k - 1])
                    return fail(QStringLiteral("equal neighbours in the literal at %1").arg(i));
            if (previousCount != 0 && !previousIsRun && previousCount < 254)
                return fail(QStringLiteral("literal at %1 follows a short literal").arg(i));
            u.bytes.append(literal);
            i += 2 + count;
        }
        if (start > 0 && u.bytes[start] == u.bytes[start - 1] &&
            !(previousIsRun && previousCount == 255))
            return fail(QStringLiteral("packet at %1 continues the one before").arg(i));
        previousIsRun = n >= 2;
        previousCount = count;
    }
    return u;
}

} // namespace

class TestImageRunLength : public QObject {
    Q_OBJECT

private slots:
    void encodes_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("stream");

        QTest::newRow("worked example")
            << hex("0505050708090900") << hex("0305 00020708 0209 000100");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("one byte") << hex("42") << hex("000142");
        QTest::newRow("two equal") << hex("4242") << hex("0242");
        QTest::newRow("two different") << hex("4142") << hex("00024142");
        QTest::newRow("three zeros") << hex("000000") << hex("0300");
        QTest::newRow("ends in a run of zeros") << hex("070000") << hex("000107 0200");
        QTest::newRow("ends in one zero") << hex("070800") << hex("0003070800");
        QTest::newRow("literal before a pair") << hex("010202") << hex("000101 0202");
        QTest::newRow("255 equal") << QByteArray(255, '\xAA') << hex("ffaa");
        QTest::newRow("256 equal") << QByteArray(256, '\xAA') << hex("ffaa 0001aa");
        QTest::newRow("257 equal") << QByteArray(257, '\xAA') << hex("ffaa 02aa");
        QTest::newRow("300 equal") << QByteArray(300, '\xAA') << hex("ffaa 2daa");
        QTest::newRow("510 equal") << QByteArray(510, '\x07') << hex("ff07 ff07");
        QTest::newRow("254 distinct") << counting(254) << hex("00fe") + counting(254);
        QTest::newRow("255 distinct")
            << counting(255) << hex("00fe") + counting(254) + hex("0001fe");
        QTest::newRow("300 distinct")
            << counting(300) << hex("00fe") + counting(254) + hex("002e") + counting(46, 254);
        QTest::newRow("254 distinct, then a pair")
            << counting(254) + hex("fefe") << hex("00fe") + counting(254) + hex("02fe");
        QTest::newRow("253 distinct, then a pair")
            << counting(253) + hex("fdfd") << hex("00fd") + counting(253) + hex("02fd");
    }
    void encodes() {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, stream);
        QCOMPARE(encodeRunLength(data).toHex(' '), stream.toHex(' '));
    }

    // Every stream unpacks to exactly its input and keeps the format.
    void roundTrip_data() {
        QTest::addColumn<QByteArray>("data");

        QTest::newRow("empty") << QByteArray();
        QByteArray runs;
        for (int n = 1; n <= 600; ++n)
            runs.append(n, char(n & 0xFF)); // neighbouring runs differ in value
        QTest::newRow("runs of 1 to 600") << runs;
        QByteArray alternating;
        for (int i = 0; i < 1000; ++i)
            alternating.append(i % 2 ? '\x55' : '\xAA');
        QTest::newRow("alternating") << alternating;
        QTest::newRow("all 256 values") << counting(256);
        QByteArray doubled;
        for (int v = 0; v < 256; ++v)
            doubled.append(2, char(v));
        QTest::newRow("all 256 values twice") << doubled;

        QRandomGenerator random(20240501);
        QByteArray noise(20000, '\0');
        for (auto& b : noise)
            b = char(random.bounded(256));
        QTest::newRow("random bytes") << noise;
        // Two values: short runs and short literals in every mix.
        QByteArray coins(20000, '\0');
        for (auto& b : coins)
            b = char(random.bounded(2));
        QTest::newRow("random of two values") << coins;
        // Runs of random length, with single bytes between them.
        QByteArray mixed;
        while (mixed.size() < 50000)
            mixed.append(random.bounded(1, 700), char(random.bounded(4)));
        QTest::newRow("random runs") << mixed;
    }
    void roundTrip() {
        QFETCH(QByteArray, data);
        const Unpacked u = unpack(encodeRunLength(data));
        QVERIFY2(u.fault.isEmpty(), qPrintable(u.fault));
        QCOMPARE(u.bytes.size(), data.size());
        QVERIFY(u.bytes == data);
    }

    // A single run of every length from 1 to 600, alone and between other
    // bytes: the split into packets of at most 255 at each length.
    void roundTripsEveryRunLength() {
        for (int n = 1; n <= 600; ++n) {
            for (const QByteArray& data :
                 {QByteArray(n, '\x09'), hex("0102") + QByteArray(n, '\x09') + hex("0304")}) {
                const Unpacked u = unpack(encodeRunLength(data));
                QVERIFY2(u.fault.isEmpty(),
                         qPrintable(QStringLiteral("run of %1: %2").arg(n).arg(u.fault)));
                QVERIFY2(u.bytes == data, qPrintable(QStringLiteral("run of %1").arg(n)));
            }
        }
    }

    // The checker itself must reject what the encoder must never write.
    void checkerRejectsUnsoundStreams_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::newRow("count 1") << hex("0142");
        QTest::newRow("literal of 0") << hex("0000");
        QTest::newRow("literal of 255") << hex("00ff") + counting(255);
        QTest::newRow("truncated literal") << hex("000341");
        QTest::newRow("pair as a literal") << hex("00024242");
        QTest::newRow("run split early") << hex("0242 0242");
        QTest::newRow("literal split early") << hex("000141 000142");
        QTest::newRow("literal swallowing a run's start") << hex("00024142 0242");
    }
    void checkerRejectsUnsoundStreams() {
        QFETCH(QByteArray, stream);
        QVERIFY(!unpack(stream).fault.isEmpty());
    }

    void compressesImage_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("stride");
        QTest::addColumn<int>("rowBytes");
        QTest::addColumn<QByteArray>("pixels");
        QTest::addColumn<QByteArray>("stream");
        // The stream's length alone; beside it the raw size when the
        // download, the stream and its 0 byte, writes more than raw.
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("note");

        // Picture rows from the top: 05 05 | 05 07 | 08 09 | 09 00, stored
        // bottom row first with padding EE.
        QTest::newRow("worked example") << 4 << 4 << 2 << hex("0900eeee 0809eeee 0507eeee 0505eeee")
                                        << hex("0305 00020708 0209 000100") << " 11 Bytes"
                                        << "> raw 8";
        QTest::newRow("no row bytes") << 3 << 0 << 0 << QByteArray() << QByteArray() << " 0 Bytes"
                                      << "> raw 0";
        // A 1-bit image 100 wide: 13 zero bytes a row, the 3 padding bytes
        // (FF) never reach the stream.
        QTest::newRow("padding left out") << 2 << 16 << 13
                                          << QByteArray(13, '\0') + QByteArray(3, '\xFF') +
                                                 QByteArray(13, '\0') + QByteArray(3, '\xFF')
                                          << hex("1a00") << " 2 Bytes"
                                          << "";
        QTest::newRow("sent as large as raw")
            << 1 << 4 << 3 << hex("050505ee") << hex("0305") << " 2 Bytes"
            << "";
        QTest::newRow("stream as large as raw: one byte more sent")
            << 1 << 4 << 2 << hex("0505eeee") << hex("0205") << " 2 Bytes"
            << "> raw 2";
    }
    void compressesImage() {
        QFETCH(int, height);
        QFETCH(int, stride);
        QFETCH(int, rowBytes);
        QFETCH(QByteArray, pixels);
        QFETCH(QByteArray, stream);
        QFETCH(QString, label);
        QFETCH(QString, note);
        const auto c = compressImage(storedBitmap(rowBytes, height, stride, pixels));
        QVERIFY(c);
        QCOMPARE(c->length, stream.size());
        QCOMPARE(c->stream.toHex(' '), (stream + QByteArray(11, '\0')).toHex(' '));
        QCOMPARE(c->rawBytes, qint64(rowBytes) * height);
        QCOMPARE(c->sentBytes(), stream.size() + 1);
        QCOMPARE(c->label, label);
        QCOMPARE(c->largerNote, note);
        QCOMPARE(c->largerThanRaw(), !note.isEmpty());
        QCOMPARE(largerThanRawText(c->length, c->rawBytes).isEmpty(), !c->largerThanRaw());
    }

    void compressesNothingWithoutImage_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<QByteArray>("pixels");
        QTest::newRow("height 0") << 0 << QByteArray();
        QTest::newRow("not whole") << 2 << hex("01020304");
    }
    void compressesNothingWithoutImage() {
        QFETCH(int, height);
        QFETCH(QByteArray, pixels);
        QVERIFY(!compressImage(storedBitmap(4, height, 4, pixels)));
    }

    // No fixed buffer limits the encoding: 240,000 pixel bytes of noise give
    // a stream of more than 200,001 bytes, and it unpacks whole.
    void compressesLargeImage() {
        BitmapInfo b = storedBitmap(4000, 60, 4000, QByteArray(4000 * 60, '\0'));
        QRandomGenerator random(7);
        for (auto& byte : b.pixels)
            byte = char(random.bounded(256));

        const auto c = compressImage(b);
        QVERIFY(c);
        QVERIFY(c->length > 200001);
        QCOMPARE(c->stream.size(), c->length + 11);
        const Unpacked u = unpack(c->stream.left(c->length));
        QVERIFY2(u.fault.isEmpty(), qPrintable(u.fault));
        QVERIFY(u.bytes == sendingOrder(b));
    }
};

QTEST_GUILESS_MAIN(TestImageRunLength)
#include "tst_image_runlength.moc"
