// SPDX-License-Identifier: GPL-3.0-or-later
// The download's bytes and progress scale, and both operations over a
// scripted port: what is written, which message each failure point gives.
#include "image/Download.h"
#include "image/RunLength.h"
#include "link/Frame.h"
#include "support/BmpFile.h"
#include "support/FakePort.h"

#include <QLocale>
#include <QScopeGuard>
#include <QTest>

using namespace orvik;
using namespace orvik::test;

namespace {

// Three stored rows of 5 bytes padded to 8, bottom row first.
BitmapInfo threeRows() {
    // The high digit of a pixel byte is its row in sending order and the low digit 2 marks the
    // last pixel of a row, so a swapped row or a shifted column shows up in the bytes. The padding
    // is ff, a value no pixel has: one ff in the output means that padding was taken along.
    return storedBitmap(5, 3, 8,
                        QByteArray::fromHex("3131313132ffffff"
                                            "2121212122ffffff"
                                            "1111111112ffffff"));
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name with _data adds, and
// fetches the columns by their names, so both sides must agree on name and type. A failed check
// returns from the slot, which ends that row alone. The slots share no members: each builds its
// own data, clock or scripted link, so their order does not matter.
class TestDownload : public QObject {
    Q_OBJECT
private slots:
    void progressScale_data() {
        QTest::addColumn<qsizetype>("total");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QList<int>>("countsAndValues"); // count, value, count, value ...
        // With nothing to send the maximum is 0 and the list is empty, so no value is asked for.
        QTest::newRow("0") << qsizetype(0) << 0 << QList<int>{};
        QTest::newRow("2") << qsizetype(2) << 2 << QList<int>{0, 0, 1, 1};
        // A compressed download sends one byte more than its total, so the count runs from 0 to 4
        // and must still fit the maximum of 4.
        QTest::newRow("compressed 4, five bytes") << qsizetype(4) << 4 << QList<int>{0, 0, 4, 4};
        // The last total shown one to one. From 101 on the maximum stays 100 and the count is
        // divided by total / 100 + 1 in whole numbers.
        QTest::newRow("100") << qsizetype(100) << 100 << QList<int>{0, 0, 99, 99};
        QTest::newRow("101: divisor 2") << qsizetype(101) << 100 << QList<int>{1, 0, 2, 1, 100, 50};
        // 1000 / 100 + 1 = 11, so 10 still gives 0 and 11 gives 1. The last count, 999, gives 90:
        // a scaled bar need not reach its maximum.
        QTest::newRow("1000: divisor 11")
            << qsizetype(1000) << 100 << QList<int>{10, 0, 11, 1, 999, 90};
        QTest::newRow("76800: divisor 769")
            << qsizetype(76800) << 100 << QList<int>{768, 0, 769, 1, 76799, 99};
    }
    void progressScale() {
        QFETCH(qsizetype, total);
        QFETCH(int, maximum);
        QFETCH(QList<int>, countsAndValues);
        // The qualified name is needed, as this slot hides the function of the same name inside
        // the class.
        const ProgressScale scale = orvik::progressScale(total);
        QCOMPARE(scale.maximum, maximum);
        // The list is read in pairs, so a row must hold an even number of entries.
        for (int i = 0; i < countsAndValues.size(); i += 2)
            QCOMPARE(scale.value(countsAndValues[i]), countsAndValues[i + 1]);
    }

    // One form wherever a download's time is shown: the progress line's time
    // left, the conversion window's and the command line's estimates.
    void progressLines_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<QString>("line");
        // The count is padded to the width of the total, here five characters, and the percentage
        // to three, so the line keeps its columns as the numbers grow.
        QTest::newRow("at the start")
            << qint64(0) << qint64(76800) << 0 << "    0 / 76800 bytes    0%  - bytes/s  - left";
        // After 99 ms bytes have been confirmed, yet rate and time left both stay a dash.
        QTest::newRow("too early for a rate")
            << qint64(10) << qint64(100) << 99 << " 10 / 100 bytes   10%  - bytes/s  - left";
        QTest::newRow("half way") << qint64(500) << qint64(1000) << 1000
                                  << " 500 / 1000 bytes   50%  500 bytes/s  0:01 left";
        // 100 bytes at 900 a second take 0.11 s. Rounding up keeps the line from saying 0:00 while
        // bytes are still to come.
        QTest::newRow("a part second left rounds up")
            << qint64(900) << qint64(1000) << 1000
            << " 900 / 1000 bytes   90%  900 bytes/s  0:01 left";
        // 76700 bytes left at 100 a second are 767 s, or 12:47. The percentage is cut, not rounded
        // up: 0.13 shows as 0.
        QTest::newRow("minutes") << qint64(100) << qint64(76800) << 1000
                                 << "  100 / 76800 bytes    0%  100 bytes/s  12:47 left";
        QTest::newRow("hours") << qint64(1) << qint64(7201) << 1000
                               << "   1 / 7201 bytes    0%  1 bytes/s  2:00:00 left";
        QTest::newRow("done") << qint64(1000) << qint64(1000) << 2000
                              << "1000 / 1000 bytes  100%  500 bytes/s  0:00 left";
        // A total of 0 counts as complete, so the percentage must not come from a division by the
        // total.
        QTest::newRow("nothing to send")
            << qint64(0) << qint64(0) << 0 << "0 / 0 bytes  100%  - bytes/s  - left";
    }
    void progressLines() {
        QFETCH(qint64, bytes);
        QFETCH(qint64, total);
        QFETCH(int, elapsedMs);
        QFETCH(QString, line);
        QCOMPARE(progressLine(bytes, total, std::chrono::milliseconds(elapsedMs)), line);
    }

    // The rate counts from the first byte confirmed: what comes before it
    // (the module found, its line speed switched there) is no part of the
    // download's pace, and the estimate is right from its first line.
    void rateCountsFromTheFirstByteConfirmed() {
        using namespace std::chrono_literals;
        // The test's own clock: the lambda reads it by reference, so adding to it lets time pass
        // without waiting.
        std::chrono::steady_clock::time_point now{};
        ProgressPace pace([&now] { return now; });
        QCOMPARE(pace.line(0, 3001), QStringLiteral("   0 / 3001 bytes    0%  - bytes/s  - left"));
        now += 10s; // the line speed switched
        // This call starts the measurement. Were the 10 s before it counted, the last line below
        // would show about 91 bytes a second.
        QCOMPARE(pace.line(1, 3001), QStringLiteral("   1 / 3001 bytes    0%  - bytes/s  - left"));
        now += 50ms;
        QCOMPARE(pace.line(51, 3001), QStringLiteral("  51 / 3001 bytes    1%  - bytes/s  - left"));
        now += 950ms;
        // One second after the first byte, 1001 - 1 = 1000 bytes have followed it, hence 1000
        // bytes a second. The 2000 left then take 2 s.
        QCOMPARE(pace.line(1001, 3001),
                 QStringLiteral("1001 / 3001 bytes   33%  1000 bytes/s  0:02 left"));
    }

    // The count in the user's number format, the address as typed.
    void downloadSentTexts_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<quint32>("address");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        const QLocale english(QLocale::English, QLocale::UnitedKingdom);
        // 66.2 s round up to 67, shown as 1:07.
        QTest::newRow("a photo") << english << qint64(76800) << 0u << 66.2
                                 << "76,800 bytes sent to EEPROM 0 in 1:07";
        // The address stays 70000, without the grouping the byte count gets.
        QTest::newRow("a few bytes, far in")
            << english << qint64(5) << 70000u << 0.05 << "5 bytes sent to EEPROM 70000 in 0:01";
        QTest::newRow("German grouping")
            << QLocale(QLocale::German, QLocale::Germany) << qint64(76800) << 256u << 3600.0
            << "76.800 bytes sent to EEPROM 256 in 1:00:00";
    }
    void downloadSentTexts() {
        QFETCH(QLocale, locale);
        QFETCH(qint64, bytes);
        QFETCH(quint32, address);
        QFETCH(double, seconds);
        QFETCH(QString, text);
        // A default-constructed QLocale takes the default of this moment, so it must be made
        // before the new one is set.
        const QLocale before;
        QLocale::setDefault(locale);
        // A failed QCOMPARE returns early; the guard puts the locale back on that path too, so
        // later tests do not inherit it.
        const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
        QCOMPARE(downloadSentText(bytes, address, seconds), text);
    }

    void durationText_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0.0 << "0:00";
        QTest::newRow("part of a second, rounded up") << 0.2 << "0:01";
        QTest::newRow("under a minute") << 59.0 << "0:59";
        QTest::newRow("a minute") << 60.0 << "1:00";
        QTest::newRow("the last second before an hour") << 3599.0 << "59:59";
        // The seconds are rounded before they are split: 3599.5 becomes 3600 and so a full hour,
        // not 59:60.
        QTest::newRow("rounded up to an hour") << 3599.5 << "1:00:00";
        QTest::newRow("past an hour") << 4000.0 << "1:06:40";
        QTest::newRow("ten hours") << 36000.0 << "10:00:00";
    }
    void durationText() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(orvik::durationText(seconds), text);
    }

    void rawBytesAreTheSendingOrder() {
        const BitmapInfo image = threeRows();
        // The buffer and its length belong to a compressed download. A raw one must ignore them,
        // so junk is passed here.
        const DownloadData raw = downloadData(image, false, QByteArray("junk"), 4);
        QCOMPARE(raw.bytes, QByteArray::fromHex("111111111221212121223131313132"));
        QCOMPARE(raw.bytes, sendingOrder(image));
        QCOMPARE(raw.total, 15);
    }

    void compressedBytesAreTheStreamAndOneZero_data() {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qsizetype>("total");
        // Two pixels in a row padded to four bytes. They encode to 00 02 03 41, and the 03 stays
        // single here because its escaping is left to the frame.
        const auto encoded = compressImage(storedBitmap(2, 1, 4, QByteArray::fromHex("03410000")));
        QTest::newRow("worked example") << encoded->stream << encoded->length
                                        << QByteArray::fromHex("0002034100") << qsizetype(4);
        // The length decides, not the buffer's size: of the 11 bytes none is taken, and only the
        // closing 0 is sent.
        QTest::newRow("empty stream")
            << QByteArray(11, '\0') << qsizetype(0) << QByteArray(1, '\0') << qsizetype(0);
        QTest::newRow("never encoded")
            << QByteArray() << qsizetype(0) << QByteArray(1, '\0') << qsizetype(0);
        // The closing 0 is added even where the buffer ends with the stream, so nothing past its
        // end may be relied on.
        QTest::newRow("buffer without its trailer")
            << QByteArray::fromHex("0205") << qsizetype(2) << QByteArray::fromHex("020500")
            << qsizetype(2);
    }
    void compressedBytesAreTheStreamAndOneZero() {
        QFETCH(QByteArray, buffer);
        QFETCH(qsizetype, length);
        QFETCH(QByteArray, bytes);
        QFETCH(qsizetype, total);
        // The picture is passed along, but none of its pixels may appear in a compressed download.
        const DownloadData data = downloadData(threeRows(), true, buffer, length);
        QCOMPARE(data.bytes, bytes);
        QCOMPARE(data.total, total);
    }

    // The bar counts as the design has it (the stream alone, for a
    // compressed download); the bytes confirmed count every byte sent, the
    // 0 byte after the stream too, as the EEPROM receives them.
    void progressOfACompressedDownload() {
        const auto encoded = compressImage(storedBitmap(2, 1, 4, QByteArray::fromHex("03410000")));
        const DownloadData data =
            downloadData(BitmapInfo{}, true, encoded->stream, encoded->length);
        QCOMPARE(data.bytes.size(), encoded->sentBytes());
        FakeLink f;
        // One ACK for the address, one DC4 for each of the five bytes, one ACK for the end.
        f.port.answers.assign({ACK, DC4, DC4, DC4, DC4, DC4, ACK});
        QList<int> maximum, values;
        QList<qsizetype> confirmed;
        const DownloadProgress progress{[&](int m) { maximum << m; }, [&](int v) { values << v; },
                                        [&](qsizetype bytes) { confirmed << bytes; }};
        QVERIFY(downloadImage(f.link, data, 0, progress).ok());
        QCOMPARE(maximum, QList<int>{4});
        // The bar gets the number of bytes before the current one, so five bytes give 0 to 4,
        // while the confirmed count below runs from 1 to 5.
        QCOMPARE(values, (QList<int>{0, 1, 2, 3, 4}));
        QCOMPARE(confirmed, (QList<qsizetype>{1, 2, 3, 4, 5}));
    }

    // Each failure point on a scripted port: the one message, and nothing
    // written after the failed check.
    void downloadFailurePoints_data() {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("written");
        // Address 256 goes out low byte first, as 00 01 00.
        const QByteArray address = QByteArray::fromHex("0303020013000100 0303");
        // The data byte 03 is followed by a 00 on the line, so the two bytes 03 41 take three.
        const QByteArray data = QByteArray::fromHex("020011 0300 41");
        QTest::newRow("all answered") << QList<int>{ACK, DC4, DC4, ACK} << QString()
                                      << address + data + QByteArray("\x03\x03");
        QTest::newRow("no ack") << QList<int>{NAK} << "Communication error no ack !" << address;
        // The second byte is already written when its answer fails, but the closing 03 03 must not
        // follow.
        QTest::newRow("no Dc4 at the second byte")
            << QList<int>{ACK, DC4, -1} << "Communication error no Dc4 !" << address + data;
        QTest::newRow("no ack2") << QList<int>{ACK, DC4, DC4, NAK}
                                 << "Communication error no ack2 !"
                                 << address + data + QByteArray("\x03\x03");
    }
    void downloadFailurePoints() {
        QFETCH(QList<int>, answers);
        QFETCH(QString, message);
        QFETCH(QByteArray, written);
        FakeLink f;
        f.port.answers.assign(answers.begin(), answers.end());
        const DownloadData data{QByteArray::fromHex("0341"), 2};
        const OperationResult r = downloadImage(f.link, data, 256);
        QCOMPARE(r.message, message);
        QCOMPARE(r.ok(), message.isEmpty());
        QCOMPARE(f.port.written, written);
        // The port must be closed on every row, after a failure as after success.
        QVERIFY(!f.link.isOpen());
    }

    void transferFailurePoints_data() {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("writtenBytes");
        // The count is the running length after each step: 10 with the display address, 18 with
        // the EEPROM address, 25 with the size bytes, 27 with the end.
        QTest::newRow("all answered") << QList<int>{ACK, ACK, DC4, ACK} << QString() << 27;
        QTest::newRow("display address") << QList<int>{NAK} << "Communication error no ack !" << 10;
        QTest::newRow("EEPROM address")
            << QList<int>{ACK, -1} << "Communication error no ack !" << 18;
        // An ACK does not pass where a DC4 is due; the next row tries the reverse.
        QTest::newRow("size bytes")
            << QList<int>{ACK, ACK, ACK} << "Communication error no DC4!" << 25;
        QTest::newRow("end of block")
            << QList<int>{ACK, ACK, DC4, DC4} << "Communication error no ack !" << 27;
    }
    void transferFailurePoints() {
        QFETCH(QList<int>, answers);
        QFETCH(QString, message);
        QFETCH(int, writtenBytes);
        FakeLink f;
        f.port.answers.assign(answers.begin(), answers.end());
        // The 12 and the 1 go out unchanged as 0c 00 and 01 00, low byte first.
        const OperationResult r = transferBlock(f.link, 0, 256, 12, 1, false);
        QCOMPARE(r.message, message);
        const QByteArray all = QByteArray::fromHex("0303 0200120000000303 0200130001000303"
                                                   "0200140c000100 0303");
        // Three of the failure points share one message, so the length of what was written is what
        // tells them apart.
        QCOMPARE(f.port.written, all.left(writtenBytes));
        QVERIFY(!f.link.isOpen());
    }

    // While another operation holds the link nothing is opened or written.
    void refusedWhileAnotherOperationRuns() {
        FakeLink f;
        // It needs a name: an unnamed object would be gone at the end of this line, before the
        // calls below.
        const LinkOperation other(f.link);
        QCOMPARE(downloadImage(f.link, {QByteArray("a"), 1}, 0).status, OperationResult::Refused);
        QCOMPARE(transferBlock(f.link, 0, 0, 0, 0, true).status, OperationResult::Refused);
        QVERIFY(f.port.opens.isEmpty());
        QVERIFY(f.port.written.isEmpty());
    }
};

// Nothing here opens a window, so the test runs with a core application and needs no display.
QTEST_GUILESS_MAIN(TestDownload)
#include "tst_download.moc"
