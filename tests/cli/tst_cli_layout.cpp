// SPDX-License-Identifier: GPL-3.0-or-later
// orvik layout plan and export, the built program end to end without a
// module: the map printed, every reason a layout cannot be planned, the
// files written (each equal to the planner's own), and the example's header
// as committed.
#include "driver/FirmwareDriver.h"
#include "image/Layout.h"
#include "support/Files.h"
#include "support/OrvikRun.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace orvik;
using namespace orvik::test;

namespace {

const QString nowhere = QStringLiteral("/tmp/orvik-no-port-here");
const QString examples = QStringLiteral(ORVIK_EXAMPLES);

// The plan the core makes of the layout file, for the panel it names.
std::optional<LayoutPlan> planOf(const QString& path) {
    const Checked<Layout> layout = readLayoutFile(path);
    if (!layout)
        return std::nullopt;
    const Checked<PanelFormat> panel = layoutPanelFormat(*layout, std::nullopt);
    return panel ? planLayout(*layout, *panel).plan : std::nullopt;
}

} // namespace

class TestCliLayout : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString path(const QString& name) const { return dir.filePath(name); }

    // A layout in the test's folder, for the 320 x 240 panel at 4 bits.
    QString writeLayout(const QJsonArray& pictures, const QString& name = "layout.json") const {
        const QJsonObject top{{"panel", "panel.hex"}, {"pictures", pictures}};
        return writeBytes(path(name), QJsonDocument(top).toJson()) ? path(name) : QString();
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        QVERIFY(QFile::copy(examples + "/panel-4bit.hex", path("panel.hex")));
        QImage bar(320, 4, QImage::Format_RGB32);
        bar.fill(qRgb(255, 255, 255));
        QVERIFY(bar.save(path("bar.png")));
        QImage icon(16, 8, QImage::Format_RGB32);
        icon.fill(qRgb(0, 0, 0));
        QVERIFY(icon.save(path("icon.png")));
    }

    // The map as a table, every number the plan's, and the EEPROM used
    // and free; no port is touched.
    void planPrintsTheMap() {
        const QString layout = writeLayout(
            {QJsonObject{{"name", "bar"}, {"file", "bar.png"}, {"powerUp", true}},
             QJsonObject{{"name", "icon"}, {"file", "icon.png"}, {"at", QJsonArray{2, 3}}},
             QJsonObject{{"name", "spare"}, {"file", "icon.png"}, {"store", "raw"}}});
        const Run r = runOrvik({"layout", "plan", layout, "--port", nowhere});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out,
                 QStringLiteral(
                     "%1: 3 pictures for 320 x 240, 4 bits a pixel (16 colours) (the register "
                     "file %2)\n"
                     "name            eeprom  bytes  store       pixels  block   at  display\n"
                     "bar (power-up)       0    640  raw          320x4  160x4    -        -\n"
                     "icon               640      3  compressed    16x8    8x8  2,3      481\n"
                     "spare              643     64  raw           16x8    8x8    -        -\n"
                     "EEPROM: 707 of 131,072 bytes used, 130,365 free\n")
                     .arg(layout, path("panel.hex")));
    }

    // A layout that cannot be planned exits 4 with every reason, one a
    // line, after the plan as far as it went on standard output: each
    // converted picture's size and store, "no room" where the EEPROM ran
    // out, and the bytes needed against the EEPROM's. A layout file with a
    // syntax error names the line and prints no table.
    void planRefusalsExitFour_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("out"); // %1: the layout, %2: the folder
        QTest::addColumn<QString>("err");
        const QString head = "%1: 2 pictures for 320 x 240, 4 bits a pixel (16 colours) (the "
                             "register file %2/panel.hex)\n";
        QTest::newRow("reasons")
            << QByteArray(R"({"panel": "panel.hex", "pictures": [
                  {"name": "icon", "file": "icon.png", "at": [3, 0]},
                  {"name": "icon", "file": "missing.png"}]})")
            << head + "name  eeprom  bytes  store       pixels  block   at  display\n"
                      "icon       -      3  compressed    16x8    8x8  3,0        -\n"
                      "icon       -      -  -                -      -    -        -\n"
                      "EEPROM: 3 of 131,072 bytes needed, 131,069 free\n"
            << "orvik: %1 cannot be planned:\n"
               "  pictures 1 and 2 are both named \"icon\"\n"
               "  picture \"icon\": x 3 is off a byte boundary: at 4 bits a pixel a block starts "
               "every 2 pixels; the nearest are x 2 and x 4\n"
               "  picture \"icon\": Cannot read %2/missing.png: no such file\n";
        QTest::newRow("no room")
            << QByteArray(R"({"panel": "panel.hex", "eepromSize": 1000, "pictures": [
                  {"name": "top", "file": "bar.png", "store": "raw", "at": [0, 0]},
                  {"name": "bottom", "file": "bar.png", "store": "raw"}]})")
            << head + "name     eeprom  bytes  store  pixels  block   at  display\n"
                      "top           0    640  raw     320x4  160x4  0,0        0\n"
                      "bottom  no room    640  raw     320x4  160x4    -        -\n"
                      "EEPROM: 1,280 of 1,000 bytes needed, 280 over\n"
            << "orvik: %1 cannot be planned:\n"
               "  picture \"bottom\": 640 bytes do not fit: the largest free space left in the "
               "EEPROM is 360 bytes, 280 bytes short\n"
               "  the pictures take 1,280 bytes in all, 280 bytes more than the EEPROM's 1,000 "
               "bytes\n";
        QTest::newRow("syntax")
            << QByteArray("{\n  \"pictures\": [\n    {\"name\": \"a\" \"file\": \"a.png\"}\n  ]\n}")
            << QString() << "orvik: Cannot read %1: line 3, column 19: unterminated object\n";
        QTest::newRow("panel missing")
            << QByteArray(R"({"panel": "none.hex", "pictures": []})") << QString()
            << "orvik: %1: \"panel\": Cannot load %2/none.hex: no such file.\n";
    }
    void planRefusalsExitFour() {
        QFETCH(QByteArray, json);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QVERIFY(writeBytes(path("bad.json"), json));
        const Run r = runOrvik({"layout", "plan", path("bad.json"), "--port", nowhere});
        QCOMPARE(r.out, out.replace("%1", path("bad.json")).replace("%2", dir.path()));
        QCOMPARE(r.err, err.replace("%1", path("bad.json")).replace("%2", dir.path()));
        QCOMPARE(r.exitCode, 4);
    }

    // The map, the EEPROM image and the header are the planner's, byte for
    // byte; an output that would overwrite the layout or another output is
    // refused before anything is written.
    void exportWritesWhatThePlannerMakes() {
        const QString layout = writeLayout(
            {QJsonObject{{"name", "bar"}, {"file", "bar.png"}, {"eeprom", 1000}},
             QJsonObject{{"name", "icon"}, {"file", "icon.png"}, {"at", QJsonArray{2, 3}}}},
            "export.json");
        const Run r = runOrvik({"layout", "export", layout, "--map", path("map.json"), "--image",
                                path("eeprom.bin"), "--header", path("pictures.h"), "--driver",
                                path("firmware/display")});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        const auto plan = planOf(layout);
        QVERIFY(plan);
        QCOMPARE(fileBytes(path("map.json")), mapJson(*plan));
        QCOMPARE(fileBytes(path("eeprom.bin")), eepromImage(*plan));
        QCOMPARE(fileBytes(path("pictures.h")), firmwareHeader(*plan, layout, "PICTURES_H"));
        const auto driver = firmwareDriverFiles(*plan, layout);
        QVERIFY(driver);
        for (const DriverFile& f : *driver)
            QCOMPARE(fileBytes(path("firmware/display/") + f.name), f.content);

        const QByteArray before = fileBytes(layout);
        const Run over = runOrvik({"layout", "export", layout, "--map", layout});
        QCOMPARE(over.exitCode, 4);
        QCOMPARE(over.err, QStringLiteral("orvik: Cannot save %1: it is the layout being exported; "
                                          "nothing was written.\n")
                               .arg(layout));
        QCOMPARE(fileBytes(layout), before);
        const Run twice = runOrvik({"layout", "export", layout, "--map", path("twice"), "--header",
                                    dir.path() + "/./twice"});
        QCOMPARE(twice.exitCode, 4);
        QVERIFY2(twice.err.endsWith("it is given for two outputs; nothing was written.\n"),
                 qPrintable(twice.err));
        QVERIFY(!QFileInfo::exists(path("twice")));
        const Run header = runOrvik({"layout", "export", layout, "--header",
                                     path("fw/orvik_layout.h"), "--driver", path("fw")});
        QCOMPARE(header.err, QStringLiteral("orvik: Cannot save %1: it is given for two outputs; "
                                            "nothing was written.\n")
                                 .arg(path("fw") + "/orvik_layout.h"));
        QVERIFY(!QFileInfo::exists(path("fw")));
        const Run unsaved = runOrvik({"layout", "export", layout, "--image", path("no/e.bin")});
        QCOMPARE(unsaved.exitCode, 4);
        QVERIFY2(
            unsaved.err.startsWith(QStringLiteral("orvik: Cannot save %1: ").arg(path("no/e.bin"))),
            qPrintable(unsaved.err));
    }

    // An output that is a file the export reads, by its name or through a
    // link, is refused before anything is written, and the file is left
    // as it was: the export would otherwise replace its own input.
    void exportRefusesItsInputs_data() {
        QTest::addColumn<QStringList>("outputs"); // %d: the test's folder
        QTest::addColumn<QString>("saved");       // the output refused
        QTest::addColumn<QString>("what");
        QTest::newRow("the image over a picture")
            << QStringList{"--image", "%d/icon.png"} << "%d/icon.png"
            << "the picture \"icon\" of the layout";
        QTest::newRow("the image through a link to a picture")
            << QStringList{"--map", "%d/map.json", "--image", "%d/link-to-bar.png"}
            << "%d/link-to-bar.png"
            << "the picture \"bar\" of the layout";
        QTest::newRow("the map over the panel's register file")
            << QStringList{"--map", "%d/panel.hex"} << "%d/panel.hex"
            << "the layout's panel register file";
        QTest::newRow("the header over --registers")
            << QStringList{"--header", "%d/other.hex", "--registers", "%d/other.hex"}
            << "%d/other.hex"
            << "the register file given with --registers";
        QTest::newRow("the driver over --registers")
            << QStringList{"--driver", "%d", "--registers", "%d/orvik.h"} << "%d/orvik.h"
            << "the register file given with --registers";
        QTest::newRow("the map over the layout, by another name")
            << QStringList{"--map", "%d/./inputs.json"} << "%d/./inputs.json"
            << "the layout being exported";
    }
    void exportRefusesItsInputs() {
        QFETCH(QStringList, outputs);
        QFETCH(QString, saved);
        QFETCH(QString, what);
        const QString layout = writeLayout(
            {QJsonObject{{"name", "bar"}, {"file", "bar.png"}},
             QJsonObject{{"name", "icon"}, {"file", "icon.png"}, {"at", QJsonArray{2, 3}}}},
            "inputs.json");
        QFile::remove(path("link-to-bar.png"));
        QVERIFY(QFile::link(path("bar.png"), path("link-to-bar.png")));
        QVERIFY(QFile::copy(path("panel.hex"), path("other.hex")) ||
                QFileInfo::exists(path("other.hex")));
        QVERIFY(QFile::copy(path("panel.hex"), path("orvik.h")) ||
                QFileInfo::exists(path("orvik.h")));
        QFile::remove(path("map.json"));
        const QStringList inputs{
            layout,         path("bar.png"), path("icon.png"), path("panel.hex"), path("other.hex"),
            path("orvik.h")};
        QList<QByteArray> before;
        for (const QString& input : inputs)
            before << fileBytes(input);
        for (QString& o : outputs)
            o.replace("%d", dir.path());
        const Run r = runOrvik(QStringList{"layout", "export", layout} + outputs);
        QCOMPARE(r.exitCode, 4);
        QCOMPARE(r.err, QStringLiteral("orvik: Cannot save %1: it is %2; nothing was written.\n")
                            .arg(saved.replace("%d", dir.path()), what));
        for (qsizetype i = 0; i < inputs.size(); ++i)
            QVERIFY2(fileBytes(inputs.at(i)) == before.at(i), qPrintable(inputs.at(i)));
        QVERIFY(!QFileInfo::exists(path("map.json")));
    }

    // "-" is standard output, not a file of that name in the current
    // folder; the header then has the default guard. Only one output can
    // go there.
    void exportToStandardOutput() {
        const QString layout =
            writeLayout({QJsonObject{{"name", "icon"}, {"file", "icon.png"}}}, "stdout.json");
        const Run r = runThroughShell("\"$0\" layout export \"$1\" --header -", layout, dir.path());
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        const auto plan = planOf(layout);
        QVERIFY(plan);
        QCOMPARE(r.out.toLatin1(), firmwareHeader(*plan, layout, QString()));
        QVERIFY(!QFileInfo::exists(path("-")));
        const Run twice =
            runThroughShell("\"$0\" layout export \"$1\" --header - --map -", layout, dir.path());
        QCOMPARE(twice.exitCode, 4);
        QCOMPARE(twice.out, QString());
        QVERIFY2(twice.err.endsWith("it is given for two outputs; nothing was written.\n"),
                 qPrintable(twice.err));
    }

    // The header committed beside the example is what export makes of it.
    void exampleHeaderIsCurrent() {
        const Run r =
            runOrvik({"layout", "export", examples + "/layout.json", "--header", path("layout.h")});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(fileBytes(path("layout.h")), fileBytes(examples + "/layout.h"));
    }
};

QTEST_GUILESS_MAIN(TestCliLayout)
#include "tst_cli_layout.moc"
