// SPDX-License-Identifier: GPL-3.0-or-later
// Layouts of several pictures: the layout file and its problems, the
// planner's packing, places and refusals, and what a plan is handed on as
// (the EEPROM image, the map, the C header, the panel it leaves).
#include "image/Layout.h"
#include "image/LayoutRecord.h"
#include "image/LayoutSending.h"
#include "image/RunLength.h"
#include "support/Files.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

using namespace orvik;
using namespace orvik::test;

namespace {

// A panel whose 16 colours are greys from black (value 0) to white.
PanelFormat greyPanel(int width, int height, int bitsPerPixel) {
    // The remaining fields keep the values of defaultPanelFormat(). The tests rely on the four set
    // here: size, depth and the colour table.
    PanelFormat panel = defaultPanelFormat();
    panel.width = width;
    panel.height = height;
    panel.bitsPerPixel = bitsPerPixel;
    // The factor 17 is 0x11, so each grey repeats its hexadecimal digit: value 8 is 0x88, the
    // colour bar.png is filled with, and value 15 is 0xFF. Black and white are therefore exact
    // table entries.
    for (int i = 0; i < ColourCount; ++i)
        panel.table[std::size_t(i)] = qRgb(i * 17, i * 17, i * 17);
    return panel;
}

// Colours with hardly two equal neighbours: its run-length stream is
// longer than its raw rows.
QImage noise(int width, int height) {
    // The start value is fixed, so every run gets the same picture. Sizes and addresses expected
    // further down depend on this picture staying raw under "auto".
    QImage image(width, height, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic wraps at 2^32 by definition, which is the generator's modulus. A
            // signed state would overflow, which is undefined.
            state = state * 1103515245u + 12345u;
            // The top eight bits are taken because the low bits of a generator with a power-of-two
            // modulus repeat after short periods. Those would bring back patterns that a
            // run-length stream could shorten.
            const int grey = int(state >> 24);
            image.setPixel(x, y, qRgb(grey, grey, grey));
        }
    return image;
}

QImage flat(int width, int height, QRgb colour) {
    // Format_RGB32 has no alpha, so the fill colour is the whole content and no background colour
    // shows through.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QJsonObject picture(const QString& name, const QString& file, const QJsonObject& more = {}) {
    // The extra fields are copied first, so the name and file arguments win over entries of the
    // same key in more.
    QJsonObject o = more;
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("file"), file);
    return o;
}

} // namespace

// The tests share one temporary folder, filled by initTestCase before the first of them runs. Most
// build a layout as JSON, pass it through the real parser with layoutOf and plan it with planOf,
// then check the plan or what is made from it. Slots ending in _data supply the rows for the slot
// of the same name.
class TestLayout : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // At 4 bits a pixel a row of 64 pixels takes 32 bytes. That is the 32 in every display address
    // expected below: a block at x, y starts at y * 32 + x / 2.
    const PanelFormat panel = greyPanel(64, 48, 4);

    // Pictures named by a bare file name are looked up beside the layout, so a layout under this
    // path finds the files initTestCase wrote. The layout itself need not exist on disk for that;
    // fileOnDisk is the test that writes it.
    QString layoutPath() const { return dir.filePath(QStringLiteral("layout.json")); }

    // Builds the JSON text and parses it instead of filling a Layout by hand, so the planning
    // tests also depend on the parser accepting their fields. The pictures argument replaces a
    // "pictures" entry in top.
    Layout layoutOf(const QJsonArray& pictures, const QJsonObject& top = {}) const {
        QJsonObject o = top;
        o.insert(QStringLiteral("pictures"), pictures);
        const Checked<Layout> layout = parseLayout(QJsonDocument(o).toJson(), layoutPath());
        // QVERIFY leaves the calling function with a plain return, so it cannot be used in one
        // that returns a value. The problem is logged and an empty Layout returned, and the
        // caller's own checks then fail with the reason in the log.
        if (!layout)
            qWarning("%s", qPrintable(layout.problem));
        return layout ? *layout : Layout();
    }

    // Parses and plans in one step, reading the picture files from the shared folder. A null on
    // means the 64 x 48 panel at 4 bits; refusals passes its own panel to vary the depth.
    Planning planOf(const QJsonArray& pictures, const QJsonObject& top = {},
                    const PanelFormat* on = nullptr) const {
        return planLayout(layoutOf(pictures, top), on ? *on : panel);
    }

private slots:
    // Qt Test runs this slot before all the others, and a failure here stops them from running.
    // The sizes are chosen for the 4-bit panel, and the expected addresses follow from them.
    void initTestCase() {
        QVERIFY(dir.isValid());
        // 16 pixels at 4 bits are 8 bytes a row, so 8 rows make 64 raw bytes. PNG is lossless, so
        // the noise is read back pixel for pixel.
        QVERIFY(noise(16, 8).save(dir.filePath(QStringLiteral("noise.png"))));
        // The same 64 raw bytes as noise.png, but all equal, so under "auto" this one becomes a
        // stream of 3 bytes.
        QVERIFY(flat(16, 8, qRgb(255, 255, 255)).save(dir.filePath(QStringLiteral("flat.png"))));
        // Three pixels at 4 bits are a byte and a half, so each row is padded to two bytes.
        // panelAsThePlanLeavesIt looks at that padding.
        QVERIFY(flat(3, 8, qRgb(255, 255, 255)).save(dir.filePath(QStringLiteral("narrow.png"))));
        // As wide as the panel, which a power-up picture has to be. Raw it takes 32 * 4 = 128
        // bytes, and its single colour would compress well, so being kept raw is a real choice.
        QVERIFY(flat(64, 4, qRgb(0x88, 0x88, 0x88)).save(dir.filePath(QStringLiteral("bar.png"))));
        // The name promises a PNG and the content is plain text, so the file opens but cannot be
        // decoded. The "unreadable file" row needs that difference from a missing file.
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("text.png")), "no picture\n"));
    }

    // Every field survives writing and reading back; fields at their
    // defaults are left out of the file; paths are taken from the layout's
    // folder.
    void fileRoundTrip() {
        const QByteArray json = R"({
            "panel": "panel-4bit.hex", "eepromSize": 65536,
            "pictures": [
              { "name": "background", "file": "bg.jpg", "size": "320x240", "fit": "cover",
                "dither": "ordered", "background": "FF8000", "store": "raw", "eeprom": 4096,
                "at": [8, 16], "powerUp": true },
              { "name": "icon", "file": "/abs/icon.png" } ] })";
        // The folder some/where need not exist: the content is passed in, and the path serves to
        // resolve file names and to word problems.
        const Checked<Layout> layout = parseLayout(json, QStringLiteral("some/where/layout.json"));
        QVERIFY2(layout, qPrintable(layout.problem));
        QCOMPARE(layout->eepromSize, 65536);
        QCOMPARE(layout->pictures.size(), 2);
        const LayoutPicture& bg = layout->pictures.at(0);
        QCOMPARE(bg.conversion.size, QSize(320, 240));
        QCOMPARE(bg.conversion.fit, Fit::Cover);
        QCOMPARE(bg.conversion.dither, Dither::Ordered);
        QCOMPARE(bg.conversion.background, qRgb(0xFF, 0x80, 0x00));
        QCOMPARE(bg.store, Store::Raw);
        // Comparing with a filled optional fails both for another value and for a field that was
        // not taken over at all.
        QCOMPARE(bg.eeprom, std::optional<std::uint32_t>(4096));
        QCOMPARE(bg.at, std::optional<QPoint>(QPoint(8, 16)));
        QVERIFY(bg.powerUp);
        // The whole struct is compared, so a picture that gives just a name and a file must have
        // every other field at its default.
        QCOMPARE(layout->pictures.at(1),
                 (LayoutPicture{"icon", "/abs/icon.png", {}, Store::Auto, {}, {}, false}));
        QCOMPARE(layout->resolved(bg.file), QStringLiteral("some/where/bg.jpg"));
        QCOMPARE(layout->resolved(layout->pictures.at(1).file), QStringLiteral("/abs/icon.png"));
        QCOMPARE(layout->resolved(layout->panel), QStringLiteral("some/where/panel-4bit.hex"));

        // The text is parsed again under the same path, so a difference between the two layouts
        // can come only from what was written.
        const QByteArray written = layoutFileContent(*layout);
        QCOMPARE(*parseLayout(written, layout->path), *layout);
        const QJsonObject icon =
            QJsonDocument::fromJson(written).object()["pictures"].toArray().at(1).toObject();
        // QJsonObject returns its keys sorted, so "file" stands before "name" here whatever their
        // order in the text.
        QCOMPARE(icon.keys(), (QStringList{"file", "name"}));
    }

    // Every problem of a layout file is named: the file and the line of a
    // syntax error, or the picture and the field; all of them at once.
    void fileProblems_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("says"); // %f: the file's path
        // The typed parameters turn the literals into exactly the column types. Streamed straight
        // into newRow, a plain string literal would be stored as a QString and not match the
        // QByteArray column.
        const auto row = [](const char* tag, const QByteArray& json, const QStringList& says) {
            QTest::newRow(tag) << json << says;
        };
        // Columns count from 1. The second comma is column 18, and the expected position is the
        // one just after it. The expectation stops at the colon, leaving the parser's own wording
        // open.
        row("syntax, with its line", "{\n  \"pictures\": [\n    {\"name\": \"a\",, }\n  ]\n}",
            {"Cannot read %f: line 3, column 19: "});
        row("no object", "[]", {"Cannot read %f: a layout is a JSON object with \"pictures\""});
        row("no pictures", "{}", {"%f: \"pictures\" is missing"});
        row("pictures no list", R"({"pictures": {}})",
            {"%f: \"pictures\" takes a list of pictures, not an object"});
        // A picture without a usable name is identified by its position, counted from 1, and the
        // offending value is quoted.
        row("picture no object", R"({"pictures": [3]})",
            {"%f: picture 1 is 3, not an object with \"name\" and \"file\""});
        // The upper limit is 2^24 bytes, so the last address is 16777215. That is why "eeprom"
        // below ends one lower than "eepromSize".
        row("eepromSize 0", R"({"eepromSize": 0, "pictures": []})",
            {"%f: \"eepromSize\" takes a whole number from 1 to 16777216, not 0"});
        row("eepromSize past 16 MiB", R"({"eepromSize": 16777217, "pictures": []})",
            {"not 16777217"});
        row("panel no text", R"({"panel": 1, "pictures": []})",
            {"%f: \"panel\" takes the name of a register file, or the panel's {\"width\", "
             "\"height\", \"bitsPerPixel\", \"colours\"}, not 1"});
        // One panel object with four faults gives four lines: the unknown key first, then the
        // fields in a fixed order. A width of 100 is refused because 100 / 8 is not whole.
        row("panel written out, wrongly",
            R"({"panel": {"width": 100, "height": 0, "bitsPerPixel": 3, "colour": 1},
                "pictures": []})",
            {"%f: \"panel\": unknown key \"colour\"",
             "%f: \"panel\": \"width\" takes a multiple of 8 from 8 to 2048, not 100",
             "%f: \"panel\": \"height\" takes a whole number from 1 to 65536, not 0",
             "%f: \"panel\": \"bitsPerPixel\" takes 1, 2, 4 or 8, not 3"});
        // The colours are required here because a pixel at 4 bits is an index into the table. At 8
        // bits they may be left out, as panelWrittenOut shows.
        row("panel at 4 bits without its colours",
            R"({"panel": {"width": 64, "height": 48, "bitsPerPixel": 4}, "pictures": []})",
            {"%f: \"panel\": \"colours\" takes the 16 colours of the panel's table, each RRGGBB "
             "in hexadecimal, at 4 bits a pixel"});
        row("unknown key", R"({"pictures": [], "eprom": 1})",
            {"%f: unknown key \"eprom\" (the keys are panel, eepromSize, pictures)"});
        // A QJsonObject holds one value per key, so a repeated key can no longer be seen after
        // parsing and has to be found in the text. Column 34 is the opening quote of the second
        // "name".
        row("a key twice",
            "{\"pictures\": [\n  {\"name\": \"a\", \"file\": \"a.png\", \"name\": \"b\"}]}",
            {"%f: line 2, column 34: \"name\" is given twice (a key is given once)"});
        row("a key twice, once written with an escape",
            R"({"eepromSize": 1, "eeprom\u0053ize": 2, "pictures": []})",
            {"%f: line 1, column 19: \"eepromSize\" is given twice"});
        row("no name", R"({"pictures": [{"file": "a.png"}]})",
            {"%f, picture 1: \"name\" is missing"});
        row("no file", R"({"pictures": [{"name": "a"}]})",
            {"%f, picture \"a\": \"file\" is missing"});
        row("size", R"({"pictures": [{"name": "a", "file": "a.png", "size": "20"}]})",
            {"%f, picture \"a\": \"size\" takes WIDTHxHEIGHT in pixels, each from 1 to 32767, "
             "not \"20\""});
        row("fit", R"({"pictures": [{"name": "a", "file": "a.png", "fit": "fill"}]})",
            {"\"fit\" takes contain, cover or stretch, not \"fill\""});
        row("dither", R"({"pictures": [{"name": "a", "file": "a.png", "dither": 1}]})",
            {"\"dither\" takes a text, not 1"});
        // The colour is six hexadecimal digits without a leading sign, so the short form known
        // from web pages is refused too.
        row("background", R"({"pictures": [{"name": "a", "file": "a.png", "background": "#000"}]})",
            {"\"background\" takes a colour as RRGGBB in hexadecimal, not \"#000\""});
        row("store", R"({"pictures": [{"name": "a", "file": "a.png", "store": "rle"}]})",
            {"\"store\" takes raw, compressed or auto, not \"rle\""});
        row("eeprom negative", R"({"pictures": [{"name": "a", "file": "a.png", "eeprom": -1}]})",
            {"%f, picture \"a\": \"eeprom\" takes a whole number from 0 to 16777215, not -1"});
        // JSON has one number type, so a fraction arrives as a valid number and needs its own
        // check. Rounding it would quietly move the picture.
        row("eeprom fraction", R"({"pictures": [{"name": "a", "file": "a.png", "eeprom": 1.5}]})",
            {"not 1.5"});
        // A hexadecimal address can only be written as text in JSON, and text is refused, not
        // converted.
        row("eeprom text", R"({"pictures": [{"name": "a", "file": "a.png", "eeprom": "0x10"}]})",
            {"not \"0x10\""});
        row("at one number", R"({"pictures": [{"name": "a", "file": "a.png", "at": [1]}]})",
            {"\"at\" takes [x, y]: two whole numbers of pixels from 0 to 65535, not [1]"});
        row("at negative", R"({"pictures": [{"name": "a", "file": "a.png", "at": [-1, 0]}]})",
            {"not [-1,0]"});
        row("at text", R"({"pictures": [{"name": "a", "file": "a.png", "at": "1,2"}]})",
            {"not \"1,2\""});
        row("powerUp", R"({"pictures": [{"name": "a", "file": "a.png", "powerUp": "yes"}]})",
            {"\"powerUp\" takes true or false, not \"yes\""});
        row("unknown picture key", R"({"pictures": [{"name": "a", "file": "a.png", "x": 1}]})",
            {"%f, picture \"a\": unknown key \"x\""});
        // Problems come in file order, the top-level fields before the pictures, and checking goes
        // on after each one. Picture "b" gets two lines, one for the missing file and one for the
        // bad store.
        row("every problem",
            R"({"eepromSize": -4, "pictures": [{"name": "a", "file": "a.png", "fit": "x"},
                {"name": "b", "store": "x"}]})",
            {"%f: \"eepromSize\"", "%f, picture \"a\": \"fit\"", "%f, picture \"b\": \"file\"",
             "%f, picture \"b\": \"store\""});
    }
    void fileProblems() {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, says);
        const QString path = QStringLiteral("folder/layout.json");
        const Checked<Layout> layout = parseLayout(json, path);
        QVERIFY(!layout);
        const QStringList lines = layout.problem.split(QLatin1Char('\n'));
        // The counts must agree before the loop indexes lines by the positions of says. This also
        // catches a problem that no row expects.
        QCOMPARE(lines.size(), says.size());
        for (qsizetype i = 0; i < says.size(); ++i) {
            // replace() changes the string in place, so it works on a copy of the list's element.
            // The lines are searched with contains, which lets a row give only the part that
            // matters to it.
            const QString expected = QString(says.at(i)).replace(QStringLiteral("%f"), path);
            QVERIFY2(lines.at(i).contains(expected),
                     qPrintable(QStringLiteral("%1\nlacks: %2").arg(lines.at(i), expected)));
        }
    }

    // A layout file read from disk: a missing one, and one whose panel
    // register file is missing, named as such.
    void fileOnDisk() {
        const QString missing = dir.filePath(QStringLiteral("none.json"));
        QCOMPARE(readLayoutFile(missing).problem,
                 QStringLiteral("Cannot read %1: no such file").arg(missing));
        QVERIFY(writeBytes(layoutPath(), R"({"panel": "none.hex", "pictures": []})"));
        const Checked<Layout> layout = readLayoutFile(layoutPath());
        // A panel file that cannot be loaded is no fault of the layout's text: reading succeeds,
        // and the problem appears when layoutPanelFormat needs the panel.
        QVERIFY2(layout, qPrintable(layout.problem));
        const Checked<PanelFormat> format = layoutPanelFormat(*layout, std::nullopt);
        QVERIFY(!format);
        QVERIFY2(format.problem.startsWith(QStringLiteral("%1: \"panel\": Cannot load %2: ")
                                               .arg(layoutPath(), dir.filePath("none.hex"))),
                 qPrintable(format.problem));
        // A panel given by the user is taken over the layout's.
        QCOMPARE(layoutPanelFormat(*layout, panel)->width, 64);
        // A layout that gives no panel is not planned for a guess.
        Layout none;
        // The path is set by hand because the refusal has to name the layout it is about.
        none.path = layoutPath();
        QCOMPARE(layoutPanelFormat(none, std::nullopt).problem,
                 QStringLiteral("%1 names no panel to plan for: give it \"panel\" (a register "
                                "file, or the panel's width, height and bitsPerPixel), or give "
                                "--registers or --from-module")
                     .arg(layoutPath()));
    }

    // A panel written into the layout is the panel planned for, each
    // colour as the panel shows it (a component's upper four bits), and is
    // written back the same.
    void panelWrittenOut() {
        // Each colour has the digit i above a 5, and arg() fills all three places of %1 at once:
        // for i = 10, 10 * 16 + 5 = 165 gives "a5a5a5". The low digit is there to be dropped.
        QJsonArray colours;
        for (int i = 0; i < ColourCount; ++i)
            colours.append(QStringLiteral("%1%1%1").arg(i * 16 + 5, 2, 16, QLatin1Char('0')));
        const Layout layout = layoutOf(
            {}, {{"panel",
                  QJsonObject{
                      {"width", 64}, {"height", 48}, {"bitsPerPixel", 4}, {"colours", colours}}}});
        const Checked<PanelFormat> format = layoutPanelFormat(layout, std::nullopt);
        QVERIFY2(format, qPrintable(format.problem));
        QCOMPARE(format->width, 64);
        QCOMPARE(format->height, 48);
        QCOMPARE(format->bitsPerPixel, 4);
        // The upper four bits are kept and repeated, so "a5a5a5" becomes AA in each component,
        // which is 10 * 17 in the table of greyPanel. Colours taken over unchanged would fail
        // here.
        QCOMPARE(format->table, panel.table);
        QCOMPARE(format->source, QStringLiteral("the layout %1").arg(layoutPath()));
        QCOMPARE(*parseLayout(layoutFileContent(layout), layoutPath()), layout);
        // At 8 bits a pixel the table is not used, and not written.
        const Layout eight = layoutOf(
            {}, {{"panel", QJsonObject{{"width", 320}, {"height", 240}, {"bitsPerPixel", 8}}}});
        QCOMPARE(layoutPanelFormat(eight, std::nullopt)->bitsPerPixel, 8);
        QVERIFY(!layoutFileContent(eight).contains("colours"));
    }

    // A send of some of the pictures is let through only when every
    // picture it does not send stays exactly as the plan has it, by the
    // record of what was sent: each one that would move, be overwritten,
    // has changed or was never sent is named with its addresses.
    void partialSendChecks_data() {
        QTest::addColumn<QString>("sending");
        QTest::addColumn<qint64>("thirdAt"); // where the record has "third"; -1: not at all
        QTest::addColumn<qint64>("thirdBytes");
        QTest::addColumn<bool>("thirdSame"); // its bytes those of the plan
        QTest::addColumn<QStringList>("problems");
        // The LL suffix matters: the column is declared qint64, and a plain int literal would not
        // match its type. By the plan "third" takes 128 to 191 and "fourth" 192 to 255.
        QTest::newRow("the others in place") << "second" << 128LL << 64LL << true << QStringList();
        QTest::newRow("never sent")
            << "second" << -1LL << 64LL << true
            << QStringList{"picture \"third\" was never sent; the plan puts it at EEPROM address "
                           "128"};
        QTest::newRow("would move")
            << "second" << 200LL << 64LL << true
            << QStringList{"picture \"third\" would move: it is at EEPROM address 200, the plan "
                           "puts it at 128"};
        QTest::newRow("changed") << "second" << 128LL << 64LL << false
                                 << QStringList{"picture \"third\" has changed since it was sent "
                                                "to EEPROM address 128"};
        // The record has 100 bytes from 128, so the last is 227 and the old picture reaches into
        // the 64 bytes "fourth" is about to write. Sending "fourth" would destroy its end, which
        // the address alone does not show.
        QTest::newRow("longer when sent, overwritten")
            << "fourth" << 128LL << 100LL << false
            << QStringList{"picture \"third\" has changed since it was sent to EEPROM address 128",
                           "picture \"third\" at EEPROM address 128 to 227 would be overwritten "
                           "by \"fourth\" at 192 to 255"};
        // A picture that is part of the send needs no record, since it is about to be written
        // anyway.
        QTest::newRow("sent itself") << "third" << -1LL << 64LL << true << QStringList();
    }
    void partialSendChecks() {
        QFETCH(QString, sending);
        QFETCH(qint64, thirdAt);
        QFETCH(qint64, thirdBytes);
        QFETCH(bool, thirdSame);
        QFETCH(QStringList, problems);
        // Four pictures of 64 bytes, stored raw one after the other.
        const Planning planning = planOf({picture("first", "noise.png", {{"store", "raw"}}),
                                          picture("second", "flat.png", {{"store", "raw"}}),
                                          picture("third", "noise.png", {{"store", "raw"}}),
                                          picture("fourth", "flat.png", {{"store", "raw"}})});
        QVERIFY2(planning, qPrintable(planning.problems.join('\n')));
        const LayoutPlan& plan = *planning.plan;
        // Pins the address the rows are written for: two pictures of 64 bytes come first. If
        // packing changed, this line would fail before the row's messages did.
        QCOMPARE(plan.pictures.at(2).eeprom, 128u);
        QList<SentPicture> record;
        for (const PlannedPicture& p : plan.pictures) {
            // The record starts as what a full send of this plan would leave, and then just the
            // entry of "third" is altered. Every problem reported is thus caused by the row.
            SentPicture sent = sentPicture(p);
            if (p.name == QLatin1String("third")) {
                if (thirdAt < 0)
                    continue;
                sent.eeprom = std::uint32_t(thirdAt);
                sent.bytes = thirdBytes;
                // The hash of "second" stands for changed content: it is well formed but belongs
                // to the flat picture, not to the noise.
                if (!thirdSame)
                    sent.sha256 = sentPicture(plan.pictures.at(1)).sha256;
            }
            record << sent;
        }
        const QList<PlannedPicture> chosen = *chosenPictures(plan, {sending});
        QCOMPARE(partialSendProblems(plan, chosen, record), problems);
    }

    // A record that is not what a send writes is refused as damaged, with
    // no value taken from it: a send of some pictures would trust it.
    void damagedRecords_data() {
        QTest::addColumn<QByteArray>("json"); // SHA: a hash of the right length
        QTest::newRow("no JSON") << QByteArray("{\"pictures\": [");
        QTest::newRow("no list") << QByteArray(R"({"pictures": {}})");
        QTest::newRow("no name") << QByteArray(
            R"({"pictures": [{"eeprom": 0, "bytes": 1, "sha256": "SHA"}]})");
        // Each of the remaining rows breaks one field and keeps the others valid, so the refusal
        // can be put down to that field.
        QTest::newRow("negative address") << QByteArray(
            R"({"pictures": [{"name": "a", "eeprom": -1, "bytes": 1, "sha256": "SHA"}]})");
        // 16777216 is 2^24, the first address that needs a 25th bit.
        QTest::newRow("address past 24 bits") << QByteArray(
            R"({"pictures": [{"name": "a", "eeprom": 16777216, "bytes": 1, "sha256": "SHA"}]})");
        QTest::newRow("a fraction of a byte") << QByteArray(
            R"({"pictures": [{"name": "a", "eeprom": 0, "bytes": 1.5, "sha256": "SHA"}]})");
        QTest::newRow("a short hash") << QByteArray(
            R"({"pictures": [{"name": "a", "eeprom": 0, "bytes": 1, "sha256": "ab"}]})");
    }
    void damagedRecords() {
        QFETCH(QByteArray, json);
        const QString path = dir.filePath(QStringLiteral("damaged.sent.json"));
        // A SHA-256 hash is 64 hexadecimal digits, which the run of 'a' supplies. The replacement
        // is case-sensitive, so the key "sha256" stays as it is. The fetched json is a local copy
        // and may be changed.
        QVERIFY(writeBytes(path, json.replace("SHA", QByteArray(64, 'a'))));
        QCOMPARE(readSentRecord(path).problem,
                 QStringLiteral("the record of what was sent, %1, cannot be read: it is damaged")
                     .arg(path));
    }

    // The fixed picture at its address, the others in file order each at
    // the lowest free address it fits, "auto" the smaller form; the stored
    // bytes are exactly orvik convert's; the same layout, the same bytes.
    void packsAroundTheFixedOnes() {
        // The fixed picture takes 100 to 163 before the others are placed. "first" then takes 0 to
        // 63, "second" finds only 36 bytes between 64 and 99 and goes to 164, and "small" with its
        // 3 bytes drops back into that gap at 64.
        const QJsonArray pictures{
            picture("fixed", "noise.png", {{"eeprom", 100}, {"store", "raw"}}),
            picture("first", "noise.png", {{"at", QJsonArray{8, 4}}}),
            picture("second", "noise.png", {{"dither", "none"}}),
            picture("small", "flat.png", {{"at", QJsonArray{0, 40}}}),
        };
        const Planning planning = planOf(pictures, {{"eepromSize", 1024}});
        QVERIFY2(planning, qPrintable(planning.problems.join('\n')));
        const LayoutPlan& plan = *planning.plan;
        QCOMPARE(plan.pictures.size(), 4);
        // The plan is const, so std::tie yields const references to its elements. The four names
        // are the plan's own pictures, not copies.
        const auto& [fixed, first, second, small] =
            std::tie(plan.pictures[0], plan.pictures[1], plan.pictures[2], plan.pictures[3]);
        QCOMPARE(fixed.eeprom, 100u);
        QCOMPARE(first.eeprom, 0u);    // before the fixed one
        QCOMPARE(second.eeprom, 164u); // the gap from 64 to 99 is too small
        QCOMPARE(small.eeprom, 64u);   // but takes the small one
        // "fixed" is raw because the layout says so, the other two because noise makes a stream no
        // smaller than its 64 raw bytes.
        for (const PlannedPicture* p : {&fixed, &first, &second}) {
            QVERIFY(!p->compressed);
            QCOMPARE(p->bytes, 64);
            QCOMPARE(p->width, 16);
            QCOMPARE(p->height, 8);
            QCOMPARE(p->blockWidthBytes, 8);
        }
        QVERIFY(small.compressed);
        QCOMPARE(small.bytes, 3); // 64 equal bytes, then the closing 0
        // The sum of the bytes stored, 195. The free gaps between the pictures are not counted.
        QCOMPARE(plan.used, 64 * 3 + 3);
        // Row 4 starts at 4 * 32 = 128, and 8 pixels at 4 bits are 4 bytes further, so the address
        // is 132.
        QCOMPARE(first.display, std::optional<std::uint32_t>(4 * 32 + 8 * 4 / 8));
        QCOMPARE(small.display, std::optional<std::uint32_t>(40 * 32));
        // A picture without "at" has a place in the EEPROM but none on the panel, so its display
        // address stays unset.
        QVERIFY(!second.display);

        // The bytes orvik convert makes of the same picture with the same choices.
        ConversionOptions none;
        none.dither = Dither::None;
        const QImage source = *readPicture(dir.filePath(QStringLiteral("noise.png")));
        QCOMPARE(first.stored, sendingOrder(panelBitmap(convertPicture(source, panel, {}))));
        QCOMPARE(second.stored, sendingOrder(panelBitmap(convertPicture(source, panel, none))));
        // Both come from the same file and differ only in dithering. If their bytes were equal,
        // the two comparisons above could not tell whether the option was used.
        QVERIFY(first.stored != second.stored);
        const QByteArray flatRows = sendingOrder(panelBitmap(
            convertPicture(*readPicture(dir.filePath(QStringLiteral("flat.png"))), panel, {})));
        // encodeRunLength returns the packets alone. The 0 byte that ends a stored stream is added
        // to them, and it counts in the picture's size and in the space it takes.
        QCOMPARE(small.stored, encodeRunLength(flatRows) + QByteArray(1, '\0'));

        // The EEPROM image: each picture at its address, FF elsewhere.
        const QByteArray image = eepromImage(plan);
        QCOMPARE(image.size(), 1024);
        for (const PlannedPicture& p : plan.pictures)
            QCOMPARE(image.mid(p.eeprom, p.bytes), p.stored);
        // "small" ends at 66 and the fixed picture starts at 100, which leaves 33 free bytes. The
        // next line checks the rest from 228, where "second" ends.
        QCOMPARE(image.mid(67, 33), QByteArray(33, char(0xFF)));
        QCOMPARE(image.mid(228), QByteArray(1024 - 228, char(0xFF)));

        // Planning from scratch must give the same bytes and the same map, so neither may depend
        // on an earlier run or on the order in which conversions finish.
        const Planning again = planOf(pictures, {{"eepromSize", 1024}});
        QCOMPARE(eepromImage(*again.plan), image);
        QCOMPARE(mapJson(*again.plan), mapJson(plan));
    }

    // Every refusal names the picture and the numbers, and every reason is
    // given, not only the first.
    void refusals_data() {
        QTest::addColumn<QJsonArray>("pictures");
        QTest::addColumn<int>("eepromSize");
        QTest::addColumn<int>("depth");
        QTest::addColumn<QStringList>("says");
        const auto at = [](int x, int y) { return QJsonObject{{"at", QJsonArray{x, y}}}; };
        const QJsonObject raw{{"store", "raw"}};
        // "a" takes 64 of the 100 bytes and leaves 36, so "b" is 64 - 36 = 28 short. The total,
        // 128 - 100, is also 28 over, and it is reported as a second problem.
        QTest::newRow("does not fit")
            << QJsonArray{picture("a", "noise.png"), picture("b", "noise.png")} << 100 << 4
            << QStringList{"picture \"b\": 64 bytes do not fit: the largest free space left in "
                           "the EEPROM is 36 bytes, 28 bytes short",
                           "the pictures take 128 bytes in all, 28 bytes more than the EEPROM's "
                           "100 bytes"};
        QTest::newRow("fixed ones overlap")
            << QJsonArray{picture("a", "noise.png", {{"eeprom", 0}}),
                          picture("b", "noise.png", {{"eeprom", 32}})}
            << 1024 << 4
            << QStringList{"picture \"a\" (EEPROM 0 to 63) and picture \"b\" (EEPROM 32 to 95) "
                           "overlap by 32 bytes"};
        // 100 + 64 = 164, which is 36 past the end at 128.
        QTest::newRow("past the EEPROM's end")
            << QJsonArray{picture("a", "noise.png", {{"eeprom", 100}})} << 128 << 4
            << QStringList{"picture \"a\": 64 bytes at EEPROM address 100 pass the EEPROM's end "
                           "(128 bytes) by 36 bytes"};
        QTest::newRow("past the right edge")
            << QJsonArray{picture("a", "noise.png", at(56, 0))} << 1024 << 4
            << QStringList{"picture \"a\": 16 x 8 pixels at 56,0 on the 64 x 48 panel passes "
                           "its right edge by 8 pixels"};
        QTest::newRow("past the bottom edge")
            << QJsonArray{picture("a", "noise.png", at(0, 44))} << 1024 << 4
            << QStringList{"at 0,44 on the 64 x 48 panel passes its bottom edge by 4 pixels"};
        QTest::newRow("wider than the panel")
            << QJsonArray{picture("a", "noise.png", {{"size", "80x8"}})} << 4096 << 4
            << QStringList{"picture \"a\": 80 pixels wide, wider than the panel (64 pixels)"};
        // At 4 bits a byte holds two pixels, and a block can start only at a whole byte. Position
        // 3 lies between the boundaries 2 and 4, and both are offered.
        QTest::newRow("x off a byte at 4 bits")
            << QJsonArray{picture("a", "noise.png", at(3, 0))} << 1024 << 4
            << QStringList{"picture \"a\": x 3 is off a byte boundary: at 4 bits a pixel a "
                           "block starts every 2 pixels; the nearest are x 2 and x 4"};
        // The boundaries beside 49 are 48 and 52, but 52 + 14 = 66 would pass the right edge at
        // 64, so just 48 is suggested. At 49 the picture still ends at 63, so the edge is no
        // second problem.
        QTest::newRow("x off a byte at 2 bits, by the right edge")
            << QJsonArray{picture("a", "noise.png", {{"size", "14x8"}, {"at", QJsonArray{49, 0}}})}
            << 1024 << 2
            << QStringList{"x 49 is off a byte boundary: at 2 bits a pixel a block starts every "
                           "4 pixels; the nearest is x 48"};
        QTest::newRow("x off a byte at 1 bit")
            << QJsonArray{picture("a", "noise.png", at(5, 0))} << 1024 << 1
            << QStringList{"every 8 pixels; the nearest are x 0 and x 8"};
        QTest::newRow("same name")
            << QJsonArray{picture("a", "noise.png"), picture("a", "flat.png")} << 1024 << 4
            << QStringList{"pictures 1 and 2 are both named \"a\""};
        // The C header writes the names in capitals, as in ORVIK_FIXED for "fixed", so these two
        // would define the same macros.
        QTest::newRow("names that differ in case")
            << QJsonArray{picture("icon", "noise.png"), picture("ICON", "flat.png")} << 1024 << 4
            << QStringList{"pictures 1 and 2 differ only in the case of their names (\"icon\", "
                           "\"ICON\")"};
        QTest::newRow("no identifier")
            << QJsonArray{picture("my-icon", "noise.png"), picture("2nd", "flat.png")} << 1024 << 4
            << QStringList{"picture \"my-icon\": the name is no C identifier",
                           "picture \"2nd\": the name is no C identifier"};
        QTest::newRow("missing file") << QJsonArray{picture("a", "none.png")} << 1024 << 4
                                      << QStringList{"picture \"a\": Cannot read %d/none.png: no "
                                                     "such file"};
        QTest::newRow("unreadable file")
            << QJsonArray{picture("a", "text.png")} << 1024 << 4
            << QStringList{"picture \"a\": Cannot read %d/text.png: not a picture"};
        QTest::newRow("power-up compressed")
            << QJsonArray{picture("a", "bar.png", {{"powerUp", true}, {"store", "compressed"}})}
            << 1024 << 4
            << QStringList{"picture \"a\": a power-up picture is stored raw: the module shows "
                           "it without unpacking it (\"store\" is \"compressed\")"};
        QTest::newRow("power-up narrower than the panel")
            << QJsonArray{picture("a", "noise.png", {{"powerUp", true}})} << 1024 << 4
            << QStringList{"picture \"a\": a power-up picture fills the panel's full width, 64 "
                           "pixels; it is 16 pixels wide"};
        QTest::newRow("power-up elsewhere")
            << QJsonArray{picture("a", "bar.png", {{"powerUp", true}, {"eeprom", 64}})} << 1024 << 4
            << QStringList{"picture \"a\": a power-up picture is at EEPROM address 0, not 64"};
        // The two findings are separate: having two power-up pictures at all, and the second one
        // being fixed away from address 0.
        QTest::newRow("two power-up pictures")
            << QJsonArray{picture("a", "bar.png", {{"powerUp", true}}),
                          picture("b", "bar.png", {{"powerUp", true}, {"eeprom", 512}})}
            << 1024 << 4
            << QStringList{"only one picture is shown at power-up, not \"a\", \"b\"",
                           "picture \"b\": a power-up picture is at EEPROM address 0, not 512"};
        // Names are judged first, then the pictures one by one, then the space. The unreadable "a"
        // adds nothing to the 192 bytes. "b b" is counted there but takes no space because of its
        // bad x, so "c" gets the free 64 bytes and "d" is the one that does not fit.
        QTest::newRow("every reason at once")
            << QJsonArray{picture("a", "none.png"), picture("b b", "noise.png", at(1, 0)),
                          picture("c", "noise.png", raw), picture("d", "noise.png", raw)}
            << 100 << 4
            << QStringList{"picture \"b b\": the name is no C identifier",
                           "picture \"a\": Cannot read", "picture \"b b\": x 1 is off",
                           "picture \"d\": 64 bytes do not fit", "the pictures take 192 bytes"};
    }
    void refusals() {
        QFETCH(QJsonArray, pictures);
        QFETCH(int, eepromSize);
        QFETCH(int, depth);
        QFETCH(QStringList, says);
        const PanelFormat on = greyPanel(64, 48, depth);
        const Planning planning = planOf(pictures, {{"eepromSize", eepromSize}}, &on);
        QVERIFY(!planning);
        // Comparing the counts first makes the indexing below valid and fails the row when a
        // further reason turns up.
        QCOMPARE(planning.problems.size(), says.size());
        for (qsizetype i = 0; i < says.size(); ++i) {
            const QString expected = QString(says.at(i)).replace(QStringLiteral("%d"), dir.path());
            QVERIFY2(
                planning.problems.at(i).contains(expected),
                qPrintable(QStringLiteral("%1\nlacks: %2").arg(planning.problems.at(i), expected)));
        }
    }

    // Packing at its edges, on pictures of 64 raw bytes whose streams are
    // as long as the row says (0: none): a layout that fills the EEPROM to
    // its last byte, or a gap to its last byte, fits, and a byte more is
    // refused; fixed pictures that meet do not overlap, and a shared byte
    // does; "auto" keeps a picture raw when its stream is no smaller.
    void packingEdges_data() {
        QTest::addColumn<QJsonArray>("pictures");
        QTest::addColumn<QList<int>>("streams");
        QTest::addColumn<int>("eepromSize");
        QTest::addColumn<QList<int>>("addresses"); // -1: not packed
        QTest::addColumn<QStringList>("stores");
        QTest::addColumn<QStringList>("problems");
        // These pictures leave "store" at "auto" and come with a stream of length 0. That must be
        // read as no stream, not as one smaller than 64 bytes.
        const auto at = [](int address) { return QJsonObject{{"eeprom", address}}; };
        const QJsonObject raw{{"store", "raw"}};
        const QStringList raws{"raw", "raw"};
        QTest::newRow("fills the EEPROM to its last byte")
            << QJsonArray{picture("a", "a.png", raw), picture("b", "b.png", raw)}
            << QList<int>{0, 0} << 128 << QList<int>{0, 64} << raws << QStringList();
        // After "a" there are 127 - 64 = 63 bytes left. "b" stays in the plan with its store
        // chosen but without an address, which the row writes as -1.
        QTest::newRow("a byte more than the EEPROM")
            << QJsonArray{picture("a", "a.png", raw), picture("b", "b.png", raw)}
            << QList<int>{0, 0} << 127 << QList<int>{0, -1} << raws
            << QStringList{"picture \"b\": 64 bytes do not fit: the largest free space left in "
                           "the EEPROM is 63 bytes, 1 byte short",
                           "the pictures take 128 bytes in all, 1 byte more than the EEPROM's "
                           "127 bytes"};
        QTest::newRow("fills a gap to its last byte")
            << QJsonArray{picture("a", "a.png", at(0)), picture("b", "b.png", raw),
                          picture("c", "c.png", at(128))}
            << QList<int>{0, 0, 0} << 192 << QList<int>{0, 64, 128}
            << QStringList{"raw", "raw", "raw"} << QStringList();
        // The gap runs from 64 to 126, which is 63 bytes. "c" ends exactly at the EEPROM's end,
        // 127 + 64 = 191, so there is no other free space.
        QTest::newRow("a gap a byte short")
            << QJsonArray{picture("a", "a.png", at(0)), picture("b", "b.png", raw),
                          picture("c", "c.png", at(127))}
            << QList<int>{0, 0, 0} << 191 << QList<int>{0, -1, 127}
            << QStringList{"raw", "raw", "raw"}
            << QStringList{"picture \"b\": 64 bytes do not fit: the largest free space left in "
                           "the EEPROM is 63 bytes, 1 byte short",
                           "the pictures take 192 bytes in all, 1 byte more than the EEPROM's "
                           "191 bytes"};
        QTest::newRow("fixed pictures that meet")
            << QJsonArray{picture("a", "a.png", at(64)), picture("b", "b.png", at(0))}
            << QList<int>{0, 0} << 128 << QList<int>{64, 0} << raws << QStringList();
        // Byte 63 is the last of "a" and the first of "b". Both keep their addresses in the
        // attempt, unlike a picture that passes the EEPROM's end, which counts as not packed.
        QTest::newRow("fixed pictures sharing a byte")
            << QJsonArray{picture("a", "a.png", at(0)), picture("b", "b.png", at(63))}
            << QList<int>{0, 0} << 1024 << QList<int>{0, 63} << raws
            << QStringList{"picture \"a\" (EEPROM 0 to 63) and picture \"b\" (EEPROM 63 to "
                           "126) overlap by 1 byte"};
        QTest::newRow("fixed at the EEPROM's end")
            << QJsonArray{picture("a", "a.png", at(64))} << QList<int>{0} << 128 << QList<int>{64}
            << QStringList{"raw"} << QStringList();
        QTest::newRow("fixed a byte past the EEPROM's end")
            << QJsonArray{picture("a", "a.png", at(65))} << QList<int>{0} << 128 << QList<int>{-1}
            << QStringList{"raw"}
            << QStringList{"picture \"a\": 64 bytes at EEPROM address 65 pass the EEPROM's end "
                           "(128 bytes) by 1 byte"};
        // On a tie the raw form wins, as the stream would save nothing. The length given here is
        // the stream's full stored length, since packLayout stores it as handed over.
        QTest::newRow("auto, the stream as long as the rows")
            << QJsonArray{picture("a", "a.png")} << QList<int>{64} << 1024 << QList<int>{0}
            << QStringList{"raw"} << QStringList();
        QTest::newRow("auto, the stream a byte shorter")
            << QJsonArray{picture("a", "a.png")} << QList<int>{63} << 1024 << QList<int>{0}
            << QStringList{"compressed"} << QStringList();
    }
    void packingEdges() {
        QFETCH(QJsonArray, pictures);
        QFETCH(QList<int>, streams);
        QFETCH(int, eepromSize);
        QFETCH(QList<int>, addresses);
        QFETCH(QStringList, stores);
        QFETCH(QStringList, problems);
        QList<ConvertedPicture> converted;
        // The conversions are made up and given straight to packLayout, so the sizes can be set to
        // the byte and none of the named files has to exist.
        for (qsizetype i = 0; i < pictures.size(); ++i) {
            ConvertedPicture c;
            c.width = 16;
            c.height = 8;
            // Raw bytes start at 0x10 and stream bytes at 0x20, each plus the picture's index. The
            // comparison at the end of the loop can thus tell both the form and the picture.
            c.raw = QByteArray(64, char(0x10 + i));
            c.stream = QByteArray(streams.at(i), char(0x20 + i));
            converted << c;
        }
        const Planning planning =
            packLayout(layoutOf(pictures, {{"eepromSize", eepromSize}}), panel, converted);
        QCOMPARE(planning.problems, problems);
        QCOMPARE(bool(planning), problems.isEmpty());
        // A refused planning has no plan, but its attempt shows how far packing came. The
        // addresses and stores are therefore checked for refused rows as well.
        const LayoutPlan& plan = planning ? *planning.plan : planning.attempt;
        QCOMPARE(plan.pictures.size(), pictures.size());
        for (qsizetype i = 0; i < pictures.size(); ++i) {
            const PlannedPicture& p = plan.pictures.at(i);
            // The address has a meaning only when the picture was packed, so it is read after that
            // check.
            QCOMPARE(p.packed ? int(p.eeprom) : -1, addresses.at(i));
            QCOMPARE(p.compressed ? QStringLiteral("compressed") : QStringLiteral("raw"),
                     stores.at(i));
            QCOMPARE(p.stored, p.compressed ? converted.at(i).stream : converted.at(i).raw);
        }
    }

    // A download's total is every byte the EEPROM receives: the bytes each
    // picture stores, a stream's closing 0 byte among them; and the message
    // of a sending counts the same.
    void downloadTotalCountsStoredBytes() {
        PlannedPicture raw;
        raw.stored = QByteArray(3, char(0x11));
        raw.bytes = 3;
        PlannedPicture stream;
        // The length is given because the data ends in a 0 byte. Without it QByteArray would stop
        // at that byte and hold three bytes instead of four.
        stream.stored = QByteArray("\x02\x05\x01\x00", 4);
        stream.bytes = 4;
        stream.compressed = true;
        PlannedPicture big;
        big.stored = QByteArray(1234, char(0x22));
        big.bytes = 1234;
        QCOMPARE(downloadTotal({}), 0);
        QCOMPARE(downloadTotal({raw}), 3);
        QCOMPARE(downloadTotal({raw, stream, big}), 1241);
        const QLocale before;
        // The thousands separator in the expected text depends on the locale. The default locale
        // belongs to the whole process, so the earlier one is put back for the tests that follow.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The bytes are 3 + 4 + 1234 = 1241, and 61 seconds read as 1:01.
        QCOMPARE(layoutSentText({raw, stream, big}, 61),
                 QStringLiteral("3 pictures, 1,241 bytes sent in 1:01"));
        QLocale::setDefault(before);
    }

    // A power-up picture is kept raw under "auto", and goes to address 0
    // wherever it stands in the file; its registers are its block.
    void powerUpPicture() {
        // The power-up picture is listed second on purpose. It still gets address 0, and the icon
        // follows at 128, after the splash's 32 * 4 bytes.
        const Planning planning = planOf(
            {picture("icon", "flat.png"), picture("splash", "bar.png", {{"powerUp", true}})});
        QVERIFY2(planning, qPrintable(planning.problems.join('\n')));
        const PlannedPicture& splash = planning.plan->pictures.at(1);
        QCOMPARE(splash.eeprom, 0u);
        QVERIFY(!splash.compressed);
        QCOMPARE(splash.bytes, 32 * 4);
        QCOMPARE(planning.plan->pictures.at(0).eeprom, 128u);
        RegisterValues registers{};
        // The fill value makes untouched registers recognisable: 71 and 76, the neighbours of the
        // four that are set, must still hold it afterwards.
        registers.fill(0xAA);
        setPowerUpBlock(registers, splash);
        QCOMPARE(registers[71], std::uint8_t(0xAA));
        // Both sizes are stored less one, low byte first: 32 bytes a row gives 31, 0 and 4 rows
        // give 3, 0.
        QCOMPARE((std::array{registers[72], registers[73], registers[74], registers[75]}),
                 (std::array<std::uint8_t, 4>{31, 0, 3, 0}));
        QCOMPARE(registers[76], std::uint8_t(0xAA));
    }

    // A conversion cancelled before it began converts nothing, and says so
    // of each picture; one left to run converts each, in file order. The
    // pool's one thread is held until the conversion is cancelled or not.
    void cancelledConversion_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancelled") << true;
        QTest::newRow("left to run") << false;
    }
    void cancelledConversion() {
        QFETCH(bool, cancel);
        const Layout layout = layoutOf({picture("a", "noise.png"), picture("b", "bar.png")});
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        QSemaphore held;
        // This job occupies the pool's single thread, so the conversion queued next cannot begin.
        // Without it, a fast thread might convert a picture before cancel() is reached.
        pool.start([&held] { held.acquire(); });
        QFuture<ConvertedPicture> conversion = startConvertingLayout(layout, panel, &pool);
        if (cancel)
            conversion.cancel();
        // Needed in both cases: the conversion can start only once this job ends, and the pool's
        // destructor waits for its jobs, so a thread left waiting would hang the test.
        held.release();
        conversion.waitForFinished();
        // The number of pictures is passed in because a cancelled future may hold fewer results
        // than that. Each picture still gets an entry, with a problem in place of its content.
        const QList<ConvertedPicture> converted = convertedPictures(conversion, 2);
        QCOMPARE(converted.size(), 2);
        for (const ConvertedPicture& c : converted)
            QCOMPARE(c.problem,
                     cancel ? QStringLiteral("not converted: planning was stopped") : QString());
        // The widths of noise.png and bar.png differ, so this also shows that the results come in
        // file order.
        if (!cancel)
            QCOMPARE((QList<int>{converted.at(0).width, converted.at(1).width}),
                     (QList<int>{16, 64}));
    }

    // The map names every field of every picture.
    void mapFields() {
        const Planning planning = planOf(
            {picture("a", "noise.png", {{"at", QJsonArray{2, 1}}}), picture("b", "flat.png")});
        QVERIFY(planning);
        const QJsonObject map = QJsonDocument::fromJson(mapJson(*planning.plan)).object();
        QCOMPARE(map["eepromSize"].toInteger(), DefaultEepromSize);
        // 64 raw bytes for the noise and 3 for the flat picture's stream.
        QCOMPARE(map["used"].toInteger(), 67);
        const QJsonArray pictures = map["pictures"].toArray();
        // The whole object is compared, so a key added to the map fails here as surely as a
        // missing one. The display address is 1 * 32 + 2 / 2 = 33.
        QCOMPARE(pictures.at(0).toObject(), (QJsonObject{{"name", "a"},
                                                         {"eeprom", 0},
                                                         {"bytes", 64},
                                                         {"store", "raw"},
                                                         {"width", 16},
                                                         {"height", 8},
                                                         {"blockWidthBytes", 8},
                                                         {"at", QJsonArray{2, 1}},
                                                         {"display", 33}}));
        QCOMPARE(pictures.at(1).toObject()["store"].toString(), QStringLiteral("compressed"));
        QVERIFY(!pictures.at(1).toObject().contains("display"));
    }

    // The header compiles as C99 with every warning an error, included
    // twice, whatever its file's name (one that would make its guard a
    // define's name too), and its numbers are the plan's.
    void headerCompilesAndEqualsThePlan_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("guard");
        QTest::newRow("pictures.h") << "pictures.h"
                                    << "PICTURES_H";
        // This name has no extension, yet the guard ends in _H. Without that it would equal the
        // macro holding the address of the picture "fixed", and the header would define the same
        // name twice.
        QTest::newRow("a define's name") << "orvik_fixed_eeprom"
                                         << "ORVIK_FIXED_EEPROM_H";
        QTest::newRow("the size's name") << "orvik_eeprom_size"
                                         << "ORVIK_EEPROM_SIZE_H";
    }
    void headerCompilesAndEqualsThePlan() {
        QFETCH(QString, file);
        QFETCH(QString, guard);
        const QString cc = QStandardPaths::findExecutable(QStringLiteral("cc"));
        // A missing compiler fails the test and does not skip it, so the header cannot go
        // unchecked unnoticed.
        QVERIFY2(!cc.isEmpty(), "a C compiler (cc) is needed");
        const Planning planning =
            planOf({picture("fixed", "noise.png", {{"eeprom", 300}, {"at", QJsonArray{48, 40}}}),
                    picture("splash", "bar.png", {{"powerUp", true}}),
                    picture("small", "flat.png", {{"at", QJsonArray{2, 3}}})});
        QVERIFY2(planning, qPrintable(planning.problems.join('\n')));
        const LayoutPlan& plan = *planning.plan;
        // The folder is dropped, the rest is put in capitals, and characters an identifier cannot
        // hold become underscores. A name starting with a digit gets a prefix, as the next line
        // shows.
        QCOMPARE(headerGuard(QStringLiteral("out/my-pictures.h")), QStringLiteral("MY_PICTURES_H"));
        QCOMPARE(headerGuard(QStringLiteral("1.h")), QStringLiteral("ORVIK_1_H"));
        QCOMPARE(headerGuard(QStringLiteral("out/") + file), guard);
        QVERIFY(writeBytes(dir.filePath(file),
                           firmwareHeader(plan, QStringLiteral("layout.json"), headerGuard(file))));
        // Including the header twice exercises the guard. The printf formats also fix the macros'
        // types: addresses and byte counts are unsigned long, sizes unsigned int, and the
        // compressed flag int. A mismatch is a warning under -Wall and so an error. QString::arg
        // fills %1 and leaves %lu alone.
        QString program =
            QStringLiteral("#include <stdio.h>\n#include \"%1\"\n#include \"%1\"\n"
                           "#define SHOW(N) printf(\"%lu %lu %u %u %d\\n\", N##_EEPROM, N##_BYTES, "
                           "N##_WIDTH_LESS1, N##_HEIGHT_LESS1, N##_COMPRESSED)\n"
                           "int main(void) {\n"
                           "    printf(\"%lu %lu %u\\n\", ORVIK_EEPROM_SIZE, ORVIK_EEPROM_USED, "
                           "ORVIK_PANEL_PITCH);\n"
                           "    SHOW(ORVIK_FIXED); SHOW(ORVIK_SPLASH); SHOW(ORVIK_SMALL);\n"
                           "    printf(\"%lu %lu\\n\", ORVIK_FIXED_DISPLAY, ORVIK_SMALL_DISPLAY);\n"
                           "    return 0;\n}\n")
                .arg(file);
        QVERIFY(writeBytes(dir.filePath("main.c"), program.toUtf8()));
        QProcess compile;
        compile.setWorkingDirectory(dir.path());
        compile.start(
            cc, {"-std=c99", "-Wall", "-Wextra", "-Werror", "-pedantic", "main.c", "-o", "main"});
        QVERIFY(compile.waitForFinished(120000));
        // The compiler's own messages become the failure text, so a broken header can be diagnosed
        // from the test log.
        QVERIFY2(compile.exitCode() == 0, compile.readAllStandardError().constData());
        QProcess run;
        run.start(dir.filePath("main"), QStringList());
        QVERIFY(run.waitForFinished(30000));
        // The 32 is the panel's bytes per row. The lines that follow come in the order of the
        // plan's pictures, which is the order of the SHOW calls in the program.
        QString expected = QStringLiteral("%1 %2 32\n").arg(plan.eepromSize).arg(plan.used);
        for (const PlannedPicture& p : plan.pictures)
            expected += QStringLiteral("%1 %2 %3 %4 %5\n")
                            .arg(p.eeprom)
                            .arg(p.bytes)
                            .arg(p.blockWidthBytes - 1)
                            .arg(p.height - 1)
                            .arg(p.compressed ? 1 : 0);
        // Just the first and the last picture have an "at". The splash has no display address, so
        // dereferencing its optional here would be an error.
        expected += QStringLiteral("%1 %2\n")
                        .arg(*plan.pictures.at(0).display)
                        .arg(*plan.pictures.at(2).display);
        QCOMPARE(QString::fromLatin1(run.readAllStandardOutput()), expected);
        // The output was compared with the plan itself, which would also agree if both were wrong.
        // These two lines tie the plan to numbers worked out by hand: 40 * 32 + 48 / 2 = 1304.
        QCOMPARE(plan.pictures.at(0).eeprom, 300u);
        QCOMPARE(*plan.pictures.at(0).display, 40u * 32 + 24);
    }

    // The panel a plan leaves is display memory as the module fills it:
    // a row's last byte at 4 bits carries the pixel beside an odd-width
    // picture, which becomes value 0; the rest of the panel stays 0.
    void panelAsThePlanLeavesIt() {
        // Two pictures may share a place on the panel, unlike in the EEPROM: the later one in the
        // file is drawn over the earlier. The third has no "at" and must leave no trace.
        const Planning planning = planOf({picture("under", "flat.png", {{"at", QJsonArray{0, 0}}}),
                                          picture("over", "narrow.png", {{"at", QJsonArray{0, 0}}}),
                                          picture("unplaced", "noise.png")});
        QVERIFY2(planning, qPrintable(planning.problems.join('\n')));
        const QImage shown = planPanelImage(*planning.plan);
        QCOMPARE(shown.size(), QSize(64, 48));
        const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
        // The first and the last row of the 8-row pictures are checked. The narrow one writes two
        // bytes a row, pixels 0 to 3, so "under" is visible again from pixel 4 and ends before
        // pixel 16.
        for (int y : {0, 7}) {
            QCOMPARE(shown.pixel(2, y), white); // over
            QCOMPARE(shown.pixel(3, y), black); // over's row padding
            QCOMPARE(shown.pixel(4, y), white); // under
            QCOMPARE(shown.pixel(16, y), black);
        }
        QCOMPARE(shown.pixel(0, 8), black);
    }
};

// QImage needs no GUI application, so the test runs on a core application and without a display.
QTEST_GUILESS_MAIN(TestLayout)
#include "tst_layout.moc"
