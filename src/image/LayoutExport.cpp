// SPDX-License-Identifier: GPL-3.0-or-later
// A plan handed on: the EEPROM image for a programmer, the map as JSON, the
// C header for a product's firmware, and the panel as the plan leaves it.
#include "image/Layout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace orvik {

namespace {

// Turns a finished LayoutPlan into what leaves the program: EEPROM bytes, JSON map, C header and
// panel preview, each made by its own function from the plan alone. The functions keep no state
// between calls and report no failure; they rely on the plan's addresses, sizes and names having
// been checked when it was packed. The image takes each picture's stored bytes, while the preview
// takes its raw rows, whatever form is stored. Addresses in the header have at least six hex
// digits, 0x12AB becoming 0x0012ABUL.
QString hexAddress(std::uint32_t address) {
    return QStringLiteral("0x%1UL").arg(
        QString::number(address, 16).toUpper().rightJustified(6, QLatin1Char('0')));
}

} // namespace

QByteArray eepromImage(const LayoutPlan& plan) {
    QByteArray image(plan.eepromSize, char(0xFF));
    // Each replacement takes out as many bytes as it puts in, so the image keeps its length as
    // long as every picture ends within it. 100 bytes at 0x20 overwrite 0x20 to 0x83.
    for (const PlannedPicture& p : plan.pictures)
        image.replace(p.eeprom, p.stored.size(), p.stored);
    return image;
}

QByteArray mapJson(const LayoutPlan& plan) {
    QJsonArray pictures;
    for (const PlannedPicture& p : plan.pictures) {
        // QJsonObject keeps its keys sorted, so the file's order is alphabetical and not the order
        // here. The address is widened to qint64 because QJsonValue has no constructor for
        // unsigned numbers.
        QJsonObject o{
            {QStringLiteral("name"), p.name},
            {QStringLiteral("eeprom"), qint64(p.eeprom)},
            {QStringLiteral("bytes"), p.bytes},
            {QStringLiteral("store"),
             p.compressed ? QStringLiteral("compressed") : QStringLiteral("raw")},
            {QStringLiteral("width"), p.width},
            {QStringLiteral("height"), p.height},
            {QStringLiteral("blockWidthBytes"), p.blockWidthBytes},
        };
        // Both keys appear or neither: a reader of the map can take one as the sign of the other.
        if (p.at && p.display) {
            o.insert(QStringLiteral("at"), QJsonArray{p.at->x(), p.at->y()});
            o.insert(QStringLiteral("display"), qint64(*p.display));
        }
        if (p.powerUp)
            o.insert(QStringLiteral("powerUp"), true);
        pictures.append(o);
    }
    const QJsonObject top{
        {QStringLiteral("eepromSize"), plan.eepromSize},
        {QStringLiteral("used"), plan.used},
        {QStringLiteral("panel"),
         QJsonObject{{QStringLiteral("width"), plan.panel.width},
                     {QStringLiteral("height"), plan.panel.height},
                     {QStringLiteral("bitsPerPixel"), plan.panel.bitsPerPixel}}},
        {QStringLiteral("pictures"), pictures},
    };
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

QString headerGuard(const QString& fileName) {
    QString guard;
    // Upper case is made first, so that lower-case letters pass the A to Z test: "out/my-icons.h"
    // gives MY_ICONS_H.
    for (const QChar c : fileName.section(QLatin1Char('/'), -1).toUpper())
        guard += (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                         (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                     ? c
                     : QLatin1Char('_');
    // A macro's name cannot begin with a digit, and an empty name gives no macro at all: "2x.h"
    // becomes ORVIK_2X_H, and an empty name ends as ORVIK__H after the step below.
    if (guard.isEmpty() || guard.front().isDigit() || guard.front() == QLatin1Char('_'))
        guard.prepend(QStringLiteral("ORVIK_"));
    // Every define of the header starts with ORVIK_ and none ends in _H: a
    // guard that starts so ends so, and is never one of them
    // ("orvik_a_eeprom" would be the EEPROM address of a picture "a").
    if (guard.startsWith(QLatin1String("ORVIK_")) && !guard.endsWith(QLatin1String("_H")))
        guard += QStringLiteral("_H");
    return guard;
}

QByteArray firmwareHeader(const LayoutPlan& plan, const QString& source, const QString& guard) {
    // Only ASCII goes into the header: a name is a C identifier, and the
    // source file's name is shown without what is not ASCII.
    QString from;
    for (const QChar c : source.section(QLatin1Char('/'), -1))
        from +=
            c.unicode() >= 32 && c.unicode() < 127 && c != QLatin1Char('*') ? c : QLatin1Char('?');
    const QString g = guard.isEmpty() ? QStringLiteral("ORVIK_LAYOUT_H") : guard;
    QString text;
    // All eight values go in with one arg call, which fills the places in a single pass: a %2
    // inside the file's name stays as text. Chained calls would replace it with the next value.
    text += QStringLiteral(
                "/* The pictures in the ORVIK module's EEPROM, as orvik layout export planned\n"
                " * them from %1 for a %2 x %3 panel at %4 bits a pixel.\n"
                " *\n"
                " * To show a picture, send: set display address (command 18) with its\n"
                " * display address (the pixel x, y is at y * %5 + x * %4 / 8), set EEPROM\n"
                " * address (command 19) with NAME_EEPROM, then show block (command 20), or\n"
                " * show compressed block (command 28) when NAME_COMPRESSED is 1, with\n"
                " * NAME_WIDTH_LESS1 and NAME_HEIGHT_LESS1: the block's width in bytes and\n"
                " * its height in rows, each less 1, low byte first. */\n"
                "#ifndef %6\n"
                "#define %6\n\n"
                "#define ORVIK_EEPROM_SIZE %7UL\n"
                "#define ORVIK_EEPROM_USED %8UL\n"
                "#define ORVIK_PANEL_PITCH %5U /* bytes a display line */\n")
                .arg(from, QString::number(plan.panel.width), QString::number(plan.panel.height),
                     QString::number(plan.panel.bitsPerPixel),
                     QString::number(qint64(plan.panel.width) * plan.panel.bitsPerPixel / 8), g,
                     QString::number(plan.eepromSize), QString::number(plan.used));
    for (const PlannedPicture& p : plan.pictures) {
        // Prefix and capitals give the stem of all the picture's defines: "logo" leads to
        // ORVIK_LOGO_EEPROM and its fellows.
        const QString name = QStringLiteral("ORVIK_") + p.name.toUpper();
        text += QStringLiteral("\n/* %1: %2 x %3 pixels, %4 bytes %5%6%7 */\n")
                    .arg(p.name)
                    .arg(p.width)
                    .arg(p.height)
                    .arg(p.bytes)
                    .arg(p.compressed ? QStringLiteral("compressed") : QStringLiteral("raw"))
                    .arg(p.at ? QStringLiteral(", shown at %1, %2").arg(p.at->x()).arg(p.at->y())
                              : QString())
                    .arg(p.powerUp ? QStringLiteral(", shown at power-up") : QString());
        const auto define = [&](const QString& field, const QString& value) {
            text += QStringLiteral("#define %1_%2 %3\n").arg(name, field, value);
        };
        define(QStringLiteral("EEPROM"), hexAddress(p.eeprom));
        define(QStringLiteral("BYTES"), QStringLiteral("%1UL").arg(p.bytes));
        // A picture of 24 x 16 pixels at 4 bits has 12 bytes a row, so the two defines are 11U and
        // 15U. Both sizes must be at least 1, or the value would be negative.
        define(QStringLiteral("WIDTH_LESS1"), QStringLiteral("%1U").arg(p.blockWidthBytes - 1));
        define(QStringLiteral("HEIGHT_LESS1"), QStringLiteral("%1U").arg(p.height - 1));
        define(QStringLiteral("COMPRESSED"),
               p.compressed ? QStringLiteral("1") : QStringLiteral("0"));
        // Without a place there is no DISPLAY define, so firmware that uses it fails to compile
        // instead of drawing at address 0.
        if (p.display)
            define(QStringLiteral("DISPLAY"), hexAddress(*p.display));
    }
    text += QStringLiteral("\n#endif /* %1 */\n").arg(g);
    return text.toLatin1();
}

QImage planPanelImage(const LayoutPlan& plan) {
    const PanelFormat& panel = plan.panel;
    const int depth = panel.bitsPerPixel;
    // Bytes a display line: 320 pixels at 4 bits give 160. The division is exact only when the
    // width fills whole bytes.
    const qsizetype pitch = qsizetype(panel.width) * depth / 8;
    QByteArray memory(pitch * panel.height, '\0');
    for (const PlannedPicture& p : plan.pictures) {
        if (!p.display)
            continue;
        // The raw rows serve for compressed pictures too, so nothing is unpacked here. Where
        // pictures overlap, the later one in file order stays on top.
        const QByteArray& rows = p.raw;
        for (int r = 0; r < p.height; ++r) {
            const qsizetype at = qsizetype(*p.display) + r * pitch;
            // A row is cut at the end of display memory, down to length 0 when it starts beyond
            // it. Without the cut, replace would lengthen the buffer.
            const qsizetype length =
                std::min<qsizetype>(p.blockWidthBytes, std::max<qsizetype>(memory.size() - at, 0));
            memory.replace(at, length, rows.constData() + qsizetype(r) * p.blockWidthBytes, length);
        }
    }
    // Display memory read as the panel reads it: pixels packed most
    // significant first.
    PanelPicture shown{panel, panel.width, panel.height, QByteArray()};
    // One byte a pixel, filled completely by the loop below. The pointer to it is taken after this
    // resize, which may move the data.
    shown.values.resize(qsizetype(panel.width) * panel.height);
    const int perByte = 8 / depth;
    const int mask = (1 << depth) - 1;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(memory.constData());
    auto* values = reinterpret_cast<std::uint8_t*>(shown.values.data());
    for (int y = 0; y < panel.height; ++y)
        for (int x = 0; x < panel.width; ++x) {
            // The leftmost pixel sits in the highest bits. At 4 bits, byte 0x3C gives 3 at shift
            // 4, then 12 at shift 0; at 2 bits, x = 5 is in byte 1 at shift 4; at 8 bits the shift
            // stays 0.
            const int shift = depth * (perByte - 1 - x % perByte);
            *values++ = std::uint8_t((bytes[y * pitch + x / perByte] >> shift) & mask);
        }
    return panelImage(shown);
}

void setPowerUpBlock(RegisterValues& registers, const PlannedPicture& picture) {
    // 320 bytes a row give 319, 0x013F: register 72 gets 0x3F and register 73 gets 0x01. Two
    // registers hold 16 bits, so neither size may pass 65536.
    const int width = picture.blockWidthBytes - 1;
    const int height = picture.height - 1;
    registers[72] = std::uint8_t(width & 0xFF);
    registers[73] = std::uint8_t(width >> 8);
    registers[74] = std::uint8_t(height & 0xFF);
    registers[75] = std::uint8_t(height >> 8);
}

} // namespace orvik
