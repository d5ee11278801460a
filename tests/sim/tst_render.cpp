// SPDX-License-Identifier: GPL-3.0-or-later
// The panel rendering at every depth, and the console fonts text is drawn with.

#include "core/ConsoleFont.h"
#include "core/Registers.h"
#include "render/PanelImage.h"

#include <QTest>

#include <string>
#include <vector>

using namespace orvik::sim;

using Bytes = std::vector<std::uint8_t>;
// Test data columns hold their values by Qt metatype, so Bytes is declared for addColumn and
// QFETCH. The macro specializes a global template and has to stand outside the anonymous
// namespace.
Q_DECLARE_METATYPE(Bytes)

namespace {

// A panel 16 pixels wide and 2 lines high at the given depth (register 1
// bits 7-6), with the default colour table.
RegisterFile smallPanel(int depthBits) {
    // Registers not set below keep their defaults; the depth tests rely on this for the colour
    // table.
    RegisterFile r = defaultRegisters();
    // Replaces the whole register, so the low six bits become 0. depthBits runs from 0 to 3: 3 <<
    // 6 is 0xC0, while 4 << 6 is 256 and the cast would make it 0.
    r[reg::kMode1] = static_cast<std::uint8_t>(depthBits << 6);
    r[reg::kHorizontalSize] = 1;
    // A value of 1 with a high byte of 0 stands for two lines, as a horizontal size of 1 stands
    // for 16 pixels; depths() checks both.
    r[reg::kVerticalSizeLow] = 1;
    r[reg::kVerticalSizeHigh] = 0;
    return r;
}

std::string fontPath(const char* name) {
    return std::string(kConsoleFontDir) + "/" + name;
}

} // namespace

class RenderTest : public QObject {
    Q_OBJECT

private slots:
    void depths_data();
    void depths();
    void linePitch();
    void colourTableUsesUpperFourBits();
    void pastDisplayMemoryIsBlack();

    void fontsLoad();
    void windows1252_data();
    void windows1252();
    void fontCoverage_data();
    void fontCoverage();
    void badFonts_data();
    void badFonts();
    void unicodeTableLookup();
};

void RenderTest::depths_data() {
    QTest::addColumn<int>("depthBits");
    QTest::addColumn<Bytes>("bytes");
    QTest::addColumn<QList<QRgb>>("pixels"); // the first pixels of line 0

    const QRgb black = qRgb(0, 0, 0), blue = qRgb(0, 0, 0xAA), green = qRgb(0, 0xAA, 0),
               cyan = qRgb(0, 0xAA, 0xAA), magenta = qRgb(0xAA, 0, 0xAA),
               lightGreen = qRgb(0x55, 0xFF, 0x55), white = qRgb(0xFF, 0xFF, 0xFF);
    // The leftmost pixel sits in the highest bit: 0xA0 is 1010 0000, so the first five pixels take
    // table entries 1, 0, 1, 0, 0.
    QTest::newRow("1 bit") << 0 << Bytes{0xA0} << QList<QRgb>{blue, black, blue, black, black};
    // 0xE4 splits into 11 10 01 00, which are entries 3, 2, 1 and 0.
    QTest::newRow("2 bits") << 1 << Bytes{0xE4} << QList<QRgb>{cyan, green, blue, black};
    // The high nibble is drawn first: 0x5A gives entries 5 and 10, 0xF0 gives 15 and 0.
    QTest::newRow("4 bits") << 2 << Bytes{0x5A, 0xF0}
                            << QList<QRgb>{magenta, lightGreen, white, black};
    // The byte holds the colour itself. 0x92 is 100 100 10: red and green at 4 of 7 give 4 * 255 /
    // 7 = 145, rounded down, and blue at 2 of 3 gives 170.
    QTest::newRow("8 bits, red 3 green 3 blue 2")
        << 3 << Bytes{0xE0, 0x1C, 0x03, 0x92, 0xFF}
        << QList<QRgb>{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(145, 145, 170),
                       white};
}

void RenderTest::depths() {
    QFETCH(int, depthBits);
    QFETCH(Bytes, bytes);
    QFETCH(QList<QRgb>, pixels);
    const RegisterFile r = smallPanel(depthBits);
    // The deepest panel needs 16 * 2 = 32 bytes, so 64 cover each depth. A row's bytes must fit in
    // them, because std::copy does not grow its target.
    Bytes display(64, 0);
    std::copy(bytes.begin(), bytes.end(), display.begin());
    const QImage image = renderPanel(panelGeometry(r), r, display);
    QCOMPARE(image.size(), QSize(16, 2));
    for (int x = 0; x < pixels.size(); ++x)
        QCOMPARE(image.pixel(x, 0), pixels[x]);
}

void RenderTest::linePitch() {
    // 4 bits per pixel: 16 pixels are 8 bytes a line.
    const RegisterFile r = smallPanel(2);
    Bytes display(64, 0);
    display[7] = 0x0F;
    display[8] = 0xF0;
    const QImage image = renderPanel(panelGeometry(r), r, display);
    QCOMPARE(image.pixel(15, 0), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(0, 1), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(1, 1), qRgb(0, 0, 0));
}

void RenderTest::colourTableUsesUpperFourBits() {
    RegisterFile r = smallPanel(0);
    // Each entry takes three bytes, so entry 1 starts at offset 3. The upper nibble is doubled to
    // fill the byte: 0x5F gives 0x55, 0x0F gives 0x00 and 0xC3 gives 0xCC.
    r[reg::kColourTable + 3] = 0x5F; // colour 1: red, green, blue
    r[reg::kColourTable + 4] = 0x0F;
    r[reg::kColourTable + 5] = 0xC3;
    const Bytes display(64, 0xFF);
    const QImage image = renderPanel(panelGeometry(r), r, display);
    QCOMPARE(image.pixel(0, 0), qRgb(0x55, 0x00, 0xCC));
}

void RenderTest::pastDisplayMemoryIsBlack() {
    const RegisterFile r = smallPanel(3);
    const Bytes display(3, 0xFF);
    const QImage image = renderPanel(panelGeometry(r), r, display);
    QCOMPARE(image.pixel(2, 0), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(3, 0), qRgb(0, 0, 0));
    QCOMPARE(image.pixel(0, 1), qRgb(0, 0, 0));
}

void RenderTest::fontsLoad() {
    std::string error;
    const auto small = ConsoleFont::load(fontPath(kFont8x8), &error);
    QVERIFY2(small, error.c_str());
    QCOMPARE(small->height(), 8);
    const auto tall = ConsoleFont::load(fontPath(kFont8x16), &error);
    QVERIFY2(tall, error.c_str());
    QCOMPARE(tall->height(), 16);
    // The error argument may be left out; a missing file still gives an empty result.
    QVERIFY(!ConsoleFont::load(fontPath("no-such-font.psf.gz")));
}

void RenderTest::windows1252_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("unicode");
    QTest::newRow("A") << 0x41 << 0x41;
    QTest::newRow("euro") << 0x80 << 0x20AC;
    // Codes without a character map to U+FFFD, the replacement character.
    QTest::newRow("undefined 81") << 0x81 << 0xFFFD;
    QTest::newRow("undefined 9D") << 0x9D << 0xFFFD;
    QTest::newRow("S caron") << 0x8A << 0x160;
    QTest::newRow("Y diaeresis") << 0x9F << 0x178;
    QTest::newRow("no-break space") << 0xA0 << 0xA0;
    QTest::newRow("e acute") << 0xE9 << 0xE9;
    QTest::newRow("y diaeresis") << 0xFF << 0xFF;
    // Not every control code maps to itself: 30 and 127 stand for symbols a console font can draw.
    QTest::newRow("30 is an up triangle") << 30 << 0x25B2;
    QTest::newRow("127 is a house") << 127 << 0x2302;
}

void RenderTest::windows1252() {
    QFETCH(int, code);
    QFETCH(int, unicode);
    QCOMPARE(int(windows1252ToUnicode(static_cast<std::uint8_t>(code))), unicode);
}

// The printable Windows-1252 codes that a font can only draw as its
// replacement glyph (the glyph of the undefined code 81).
void RenderTest::fontCoverage_data() {
    QTest::addColumn<QString>("file");
    // In ascending order, as fontCoverage() collects the codes. 0x81 is in each list because its
    // glyph is compared with itself.
    QTest::addColumn<QList<int>>("missing");
    QTest::newRow("8x8") << QString(kFont8x8)
                         << QList<int>{0x81, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8D, 0x8F, 0x90, 0x9D};
    QTest::newRow("8x16") << QString(kFont8x16) << QList<int>{0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D};
}

void RenderTest::fontCoverage() {
    QFETCH(QString, file);
    QFETCH(QList<int>, missing);
    const auto font = ConsoleFont::load(fontPath(file.toUtf8().constData()));
    QVERIFY(font);
    // 0x81 maps to U+FFFD, so this is the glyph drawn for whatever the font lacks.
    const auto replacement = font->glyph(0x81);
    QList<int> drawnAsReplacement;
    // The counter is an int because a std::uint8_t would wrap to 0 before reaching 256.
    for (int code = 32; code < 256; ++code) {
        const auto g = font->glyph(static_cast<std::uint8_t>(code));
        if (std::equal(g.begin(), g.end(), replacement.begin(), replacement.end()))
            drawnAsReplacement.append(code);
    }
    QCOMPARE(drawnAsReplacement, missing);
}

void RenderTest::badFonts_data() {
    QTest::addColumn<Bytes>("data");
    QTest::newRow("empty") << Bytes{};
    QTest::newRow("not a font") << Bytes{'h', 'e', 'l', 'l', 'o'};
    QTest::newRow("version 1, glyphs cut short") << Bytes{0x36, 0x04, 0x00, 0x08, 1, 2, 3};
    // Long enough for the header and 256 glyphs of 8 bytes, so the zero height is what has to be
    // refused, not the length.
    Bytes flat(4 + 256 * 8, 0);
    flat[0] = 0x36;
    flat[1] = 0x04;
    QTest::newRow("version 1, height 0") << flat;
    Bytes wide{0x72, 0xB5, 0x4A, 0x86, 0, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0, 1,
               0,    0,    0,    2,    0, 0, 0, 2, 0,  0, 0, 9, 0, 0, 0, 0, 0};
    QTest::newRow("version 2, 9 pixels wide") << wide;
    Bytes truncated = wide;
    // Brings the width back to 8, leaving the glyph count as the defect under test.
    truncated[28] = 8;
    truncated[16] = 200; // 200 glyphs announced, one there
    QTest::newRow("version 2, glyphs cut short") << truncated;
}

void RenderTest::badFonts() {
    QFETCH(Bytes, data);
    data.resize(data.size()); // a distinct buffer for ASan to watch
    std::string error;
    // A refusal must also give a reason, so the message is checked as well as the empty result.
    QVERIFY(!ConsoleFont::fromPsf(data, &error));
    QVERIFY(!error.empty());
}

void RenderTest::unicodeTableLookup() {
    // Version 2, three glyphs of 8x2: glyph 0 is '?', glyph 1 is 'A' and
    // U+20AC, glyph 2 is only part of a sequence and so reachable by none.
    Bytes font{0x72, 0xB5, 0x4A, 0x86, 0, 0, 0, 0, 32, 0, 0, 0, 1, 0, 0, 0,
               3,    0,    0,    0,    2, 0, 0, 0, 2,  0, 0, 0, 8, 0, 0, 0};
    // Two bytes a glyph, each pair different, so a lookup that lands on the wrong glyph shows in
    // the comparison.
    const Bytes glyphs{0x00, 0x00, 0x18, 0x24, 0x7E, 0x81};
    font.insert(font.end(), glyphs.begin(), glyphs.end());
    // 0xFF ends a glyph's entry and 0xFE opens a sequence. E2 82 AC is U+20AC in UTF-8, the
    // character that code 0x80 maps to.
    const Bytes table{'?', 0xFF, 'A', 0xE2, 0x82, 0xAC, 0xFF, 0xFE, 'B', 'C', 0xFF};
    font.insert(font.end(), table.begin(), table.end());

    const auto parsed = ConsoleFont::fromPsf(font);
    QVERIFY(parsed);
    QCOMPARE(parsed->height(), 2);
    auto glyphOf = [&](std::uint8_t code) {
        const auto g = parsed->glyph(code);
        return Bytes(g.begin(), g.end());
    };
    QCOMPARE(glyphOf('A'), (Bytes{0x18, 0x24}));
    QCOMPARE(glyphOf(0x80), (Bytes{0x18, 0x24})); // the euro sign
    QCOMPARE(glyphOf('B'), (Bytes{0x00, 0x00}));  // not in the table: '?'
    QCOMPARE(glyphOf('?'), (Bytes{0x00, 0x00}));
}

// Drawing into a QImage needs no window system, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(RenderTest)
#include "tst_render.moc"
