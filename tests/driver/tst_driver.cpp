// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware driver's files for a plan: the layout's tables and screens,
// the notice in every file, and what the generator refuses.
#include "driver/FirmwareDriver.h"
#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orvik;
using namespace orvik::test;

namespace {

// Builds one plan entry. The display address is stored only when a place is given, so the 0 passed
// for an unplaced picture such as "spare" is dropped and its display stays unset.
PlannedPicture picture(const QString& name, std::uint32_t eeprom, int width, int height,
                       bool compressed, std::optional<QPoint> at, std::uint32_t display) {
    PlannedPicture p;
    p.name = name;
    p.eeprom = eeprom;
    p.width = width;
    p.height = height;
    // At 4 bits two pixels share a byte, so 64 pixels make 32 bytes. An odd width would lose half
    // a byte here; the widths used below are all even.
    p.blockWidthBytes = width / 2;
    p.compressed = compressed;
    p.at = at;
    if (at)
        p.display = display;
    return p;
}

// A 64 x 16 panel at 4 bits: two placed pictures around an unplaced one.
LayoutPlan examplePlan() {
    LayoutPlan plan;
    plan.panel.width = 64;
    plan.panel.height = 16;
    plan.panel.bitsPerPixel = 4;
    plan.eepromSize = 4096;
    plan.used = 300;
    // The display address of a placed picture has to agree with its position. A line is 64 / 2 =
    // 32 bytes, so Icon_2 at (8, 2) begins at 2 * 32 + 8 / 2 = 68.
    plan.pictures = {picture("back", 0, 64, 16, false, QPoint(0, 0), 0),
                     picture("spare", 512, 8, 8, true, std::nullopt, 0),
                     picture("Icon_2", 0x3000, 16, 4, true, QPoint(8, 2), 68)};
    return plan;
}

// A name that is not in the list gives an empty array, so a check that the file contains some text
// fails for a missing file as well.
QByteArray fileNamed(const QList<DriverFile>& files, const QString& name) {
    for (const DriverFile& f : files)
        if (f.name == name)
            return f.content;
    return {};
}

} // namespace

class TestDriver : public QObject {
    Q_OBJECT

private slots:
    // Each picture a row in the layout's order, its id its index; the
    // screen "main" the placed ones in that order; the panel's numbers.
    void layoutTables() {
        const auto files = firmwareDriverFiles(examplePlan(), QStringLiteral("/x/my layout.json"));
        QVERIFY2(files, qPrintable(files.problem));
        const QByteArray header = fileNamed(*files, "orvik_layout.h");
        const QByteArray source = fileNamed(*files, "orvik_layout.c");
        // The expected pieces run over line ends and closing braces, so an extra or reordered
        // enumerator breaks the match. The pitch of 32 follows from 64 pixels at 4 bits, and the
        // source is named without its folder "/x/".
        for (const char* line :
             {"    ORVIK_PICTURE_BACK = 0,\n    ORVIK_PICTURE_SPARE = 1,\n"
              "    ORVIK_PICTURE_ICON_2 = 2,\n} orvik_picture_id;",
              "#define ORVIK_PICTURE_COUNT 3u", "    ORVIK_SCREEN_MAIN = 0,\n} orvik_screen_id;",
              "#define ORVIK_SCREEN_COUNT 1u", "#define ORVIK_PANEL_WIDTH 64U",
              "#define ORVIK_PANEL_HEIGHT 16U", "#define ORVIK_PANEL_BITS_PER_PIXEL 4U",
              "#define ORVIK_PANEL_PITCH 32U", "#define ORVIK_EEPROM_SIZE 4096UL",
              "#define ORVIK_EEPROM_USED 300UL", "from my layout.json."})
            QVERIFY2(header.contains(line), line);
        // After the width and height come the block's last byte and last line, each one less than
        // the count: 64 x 16 gives 31 and 15, and 16 x 4 gives 7 and 3. Then follow the compressed
        // and placed flags, the position and the display address.
        for (const char* line :
             {"    {\"back\", 0ul, 64u, 16u, 31u, 15u, 0, 1, 0u, 0u, 0ul},\n"
              "    {\"spare\", 512ul, 8u, 8u, 3u, 7u, 1, 0, 0u, 0u, 0ul},\n"
              "    {\"Icon_2\", 12288ul, 16u, 4u, 7u, 3u, 1, 1, 8u, 2u, 68ul},\n};",
              "static const orvik_picture_id orvik_screen_main[] = {\n"
              "    ORVIK_PICTURE_BACK,\n    ORVIK_PICTURE_ICON_2};",
              "    {\"main\", orvik_screen_main, 2u},\n};"})
            QVERIFY2(source.contains(line), line);
        for (const DriverFile& f : *files)
            QVERIFY2(!f.content.contains('@'), qPrintable(f.name)); // every field filled
    }

    // C has no empty arrays: a layout with nothing placed has a screen
    // "main" of no pictures and no list.
    void nothingPlaced() {
        LayoutPlan plan = examplePlan();
        // The higher index goes first, since removing "back" first would move Icon_2 to index 1
        // and leave nothing at 2. Only the unplaced "spare" remains.
        plan.pictures.removeAt(2);
        plan.pictures.removeAt(0);
        const auto files = firmwareDriverFiles(plan, QStringLiteral("l.json"));
        QVERIFY(files);
        const QByteArray source = fileNamed(*files, "orvik_layout.c");
        QVERIFY(source.contains("    {\"main\", NULL, 0u},\n};"));
        // The list's name must be gone altogether, both its definition and its use in the screen's
        // row.
        QVERIFY(!source.contains("orvik_screen_main"));
    }

    // Every file may go into any firmware: the permissive notice, and a
    // layout's name that could end the comment shown harmless.
    void noticeInEveryFile() {
        // The part up to the slash is dropped, which takes the "*" with it, and the two characters
        // written as \xc3 and \xa9 each become a "?".
        const auto files = firmwareDriverFiles(examplePlan(), QStringLiteral("a*/b\xc3\xa9.json"));
        QVERIFY(files);
        QCOMPARE(files->size(), 4);
        for (const DriverFile& f : *files) {
            QVERIFY2(f.content.startsWith("/* SPDX-License-Identifier: MIT-0\n"),
                     qPrintable(f.name));
            QVERIFY2(f.content.contains("Permission is hereby granted, free of charge"),
                     qPrintable(f.name));
            // A comment end smuggled in through the layout's name would make the closing marks
            // outnumber the opening ones.
            QCOMPARE(f.content.count("*/"), f.content.count("/*"));
        }
        QVERIFY(fileNamed(*files, "orvik_layout.h").contains("from b??.json."));
    }

    // The setup is either "file", for a plain file at "out", or "folder NAME", for a folder of
    // that name inside "out". The %1 in a message stands for the path handed to the writer.
    void refusals_data() {
        QTest::addColumn<QString>("setup"); // what stands at the driver's folder
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");
        QTest::newRow("a file") << "file"
                                << "out"
                                << "Cannot write the driver into %1: it is a file, not a folder.";
        QTest::newRow("under a file")
            << "file"
            << "out/driver"
            << "Cannot write the driver into %1: the folder cannot be made.";
        // Here "out" itself is a usable folder, so the failure comes only when one of the files is
        // saved, and the message names that file.
        QTest::newRow("a folder in a file's place")
            << "folder orvik_layout.c"
            << "out"
            << "Cannot save %1/orvik_layout.c: it is a directory.";
    }

    void refusals() {
        QFETCH(QString, setup);
        QFETCH(QString, folder);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out"));
        // Taking the setup from its second word on turns "folder orvik_layout.c" into the folder's
        // name, and mkpath makes "out" on the way to it.
        if (setup == QLatin1String("file"))
            QVERIFY(writeBytes(out, "x"));
        else
            QVERIFY(QDir().mkpath(out + QLatin1Char('/') + setup.section(QLatin1Char(' '), 1)));
        const QString path = dir.filePath(folder);
        QCOMPARE(writeFirmwareDriver(examplePlan(), QStringLiteral("l.json"), path),
                 message.arg(path));
        // A refusal must leave the file that stood in the way with its content unchanged.
        if (setup == QLatin1String("file"))
            QCOMPARE(fileBytes(out), QByteArray("x"));
    }

    void noPictures() {
        QTemporaryDir dir;
        LayoutPlan plan = examplePlan();
        plan.pictures.clear();
        const QString out = dir.filePath(QStringLiteral("out"));
        QCOMPARE(writeFirmwareDriver(plan, QStringLiteral("l.json"), out),
                 QStringLiteral("Cannot write the driver into %1: the layout has no pictures, so "
                                "a driver would have nothing to show.")
                     .arg(out));
        // The refusal has to come before the folder is made, so that nothing is left behind on
        // disk.
        QVERIFY(!QFileInfo::exists(out));
    }

    // Written into a folder made for it, over files there before.
    void written() {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("a/b"));
        QVERIFY(QDir().mkpath(out));
        // One of the driver's own files is there already with other content, which the write must
        // replace in full.
        QVERIFY(writeBytes(out + QStringLiteral("/orvik.c"), "old"));
        // An empty string is the writer's sign of success; otherwise it returns the message to
        // show.
        QCOMPARE(writeFirmwareDriver(examplePlan(), QStringLiteral("l.json"), out), QString());
        const auto files = firmwareDriverFiles(examplePlan(), QStringLiteral("l.json"));
        // The paths and the files are paired by index below, so the two lists must have the same
        // length as well as the same order.
        QCOMPARE(firmwareDriverPaths(out).size(), files->size());
        for (qsizetype i = 0; i < files->size(); ++i)
            QCOMPARE(fileBytes(firmwareDriverPaths(out).at(i)), files->at(i).content);
        // With no folder chosen there are no paths, rather than bare file names that would resolve
        // against the current folder.
        QCOMPARE(firmwareDriverPaths(QString()), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestDriver)
#include "tst_driver.moc"
