// SPDX-License-Identifier: GPL-3.0-or-later
// A test picture downloaded into the emulator the way the utility does it
// (run-length encoded, into EEPROM, then shown with a compressed block), a
// caption written in text mode, and the panel checked pixel by pixel. With
// ORVIK_SIM_PICTURE=file.png the panel, scaled 2x as the window shows it, is
// also kept in that file.

#include "HostPort.h"
#include "SimWire.h"
#include "core/Registers.h"
#include "support/SimProcess.h"

#include <QFile>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTest>

using namespace simtest;
using namespace orvik::sim;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kCaptionRow = 28; // in 8x8 cells: the last 16 lines

QImage testCard() {
    QImage card(kWidth, kHeight, QImage::Format_RGB32);
    card.fill(QColor(0x20, 0x24, 0x40));
    QPainter p(&card);
    p.setRenderHint(QPainter::Antialiasing);

    // Colour bars.
    const QColor bars[] = {Qt::white,   Qt::yellow, Qt::cyan, Qt::green,
                           Qt::magenta, Qt::red,    Qt::blue, Qt::black};
    for (int i = 0; i < 8; ++i)
        p.fillRect(i * 40, 0, 40, 56, bars[i]);

    // A sunset behind a circle with a cross, and the name across it.
    QLinearGradient sky(0, 60, 0, 176);
    sky.setColorAt(0, QColor(0x30, 0x40, 0xC0));
    sky.setColorAt(0.7, QColor(0xFF, 0x80, 0x20));
    sky.setColorAt(1, QColor(0xFF, 0xE0, 0x40));
    p.fillRect(0, 60, kWidth, 116, sky);
    p.setPen(QPen(Qt::white, 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPoint(160, 118), 54, 54);
    p.setPen(QPen(Qt::white, 1));
    p.drawLine(160, 60, 160, 175);
    p.drawLine(60, 118, 260, 118);
    QFont font(QStringLiteral("DejaVu Sans"), 34, QFont::Bold);
    font.setPixelSize(44);
    QPainterPath name;
    name.addText(0, 0, font, QStringLiteral("ORVIK"));
    const QRectF box = name.boundingRect();
    name.translate(160 - box.center().x(), 118 - box.center().y());
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(Qt::white);
    p.drawPath(name);

    // Ramps: grey, red, green, blue, in the steps an 8-bit pixel has.
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < 8; ++i) {
        const int v = i * 255 / 7;
        p.fillRect(i * 40, 180, 40, 10, QColor(v, v, v));
        p.fillRect(i * 40, 190, 40, 10, QColor(v, 0, 0));
        p.fillRect(i * 40, 200, 40, 10, QColor(0, v, 0));
    }
    for (int i = 0; i < 4; ++i)
        p.fillRect(i * 80, 210, 80, 10, QColor(0, 0, i * 255 / 3));
    p.fillRect(0, 8 * kCaptionRow - 4, kWidth, kHeight, Qt::black);
    return card;
}

// The picture as display bytes: one byte a pixel, red 3, green 3, blue 2 bits.
Bytes pixelBytes(const QImage& card) {
    Bytes bytes;
    for (int y = 0; y < card.height(); ++y)
        for (int x = 0; x < card.width(); ++x) {
            const QRgb c = card.pixel(x, y);
            bytes.push_back(static_cast<std::uint8_t>((qRed(c) & 0xE0) | ((qGreen(c) & 0xE0) >> 3) |
                                                      (qBlue(c) >> 6)));
        }
    return bytes;
}

// Run-length stream: runs of 2 to 255 equal bytes, literals of up to 254.
Bytes runLength(const Bytes& data) {
    Bytes out;
    std::size_t k = 0;
    while (k < data.size()) {
        std::size_t run = 1;
        while (k + run < data.size() && run < 255 && data[k + run] == data[k])
            ++run;
        if (run >= 2) {
            out.push_back(static_cast<std::uint8_t>(run));
            out.push_back(data[k]);
            k += run;
            continue;
        }
        std::size_t n = 0;
        while (k + n < data.size() && n < 254 &&
               !(k + n + 1 < data.size() && data[k + n + 1] == data[k + n]))
            ++n;
        out.push_back(0);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(k),
                   data.begin() + static_cast<std::ptrdiff_t>(k + n));
        k += n;
    }
    out.push_back(0);
    return out;
}

} // namespace

class PictureTest : public QObject {
    Q_OBJECT

private slots:
    void downloadedPictureOnThePanel();
};

void PictureTest::downloadedPictureOnThePanel() {
    const QImage card = testCard();
    const Bytes picture = pixelBytes(card);
    const Bytes stream = runLength(picture);
    QVERIFY(stream.size() < picture.size() / 2);

    SimProcess sim;
    const QString snapshot = sim.filePath("panel.png");
    QVERIFY(sim.start({"--snapshot", snapshot}));
    HostPort host;
    QVERIFY(host.open(sim.portPath(), 19200));

    const QString download = downloadExchange(0x1000, stream);
    QCOMPARE(host.play(download), download);
    host.close();
    QVERIFY(host.open(sim.portPath(), 19200));
    const QString show = "03 03 " + bytesText(frame(0, 18, address24(0))) + "[06] " +
                         bytesText(frame(0, 19, address24(0x1000))) + "[06] 02 00 1C " +
                         bytesText(blockSize(kWidth, kHeight)) + "[14] 03 03[06]";
    QCOMPARE(host.play(show), show);

    // The caption, yellow on black in 8x16 characters.
    const QByteArray caption = " orvik-sim  320 x 240  8 bits/pixel";
    QString text = "03 03 " + bytesText(frame(0, 26, {1, 14, 0})) + "[06] " +
                   bytesText(frame(0, 25, {0, kCaptionRow})) + "[06] 02 00 18";
    for (char c : caption)
        text += " " + hex(static_cast<std::uint8_t>(c)) + "[14]";
    text += " 03 03[06]";
    QCOMPARE(host.play(text), text);

    const QImage panel(snapshot);
    QCOMPARE(panel.size(), QSize(kWidth, kHeight));
    for (int y = 0; y < 8 * kCaptionRow; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgb c = colourOf332(picture[static_cast<std::size_t>(y * kWidth + x)]);
            if (panel.pixel(x, y) != qRgb(c.r, c.g, c.b))
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 differs").arg(x).arg(y)));
        }
    const Rgb yellow = colourOf332(tableColour332(defaultRegisters(), 14));
    int captionInk = 0;
    for (int y = 8 * kCaptionRow; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            captionInk += panel.pixel(x, y) == qRgb(yellow.r, yellow.g, yellow.b);
    QVERIFY(captionInk > 200);
    QCOMPARE(sim.stop(), 0);

    const QString keep = qEnvironmentVariable("ORVIK_SIM_PICTURE");
    if (!keep.isEmpty()) {
        QFile::remove(keep);
        QVERIFY(panel.scaled(panel.size() * 2).save(keep, "PNG"));
    }
}

QTEST_MAIN(PictureTest)
#include "tst_picture.moc"
