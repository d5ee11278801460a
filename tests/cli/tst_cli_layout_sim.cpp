// SPDX-License-Identifier: GPL-3.0-or-later
// Layouts sent to the module emulator by the built program: the EEPROM
// afterwards is the exported image, the panel is the planned one, the
// power-up registers are set; show puts a stored picture elsewhere with
// exactly the frames it should; and what cannot be stored is refused with
// nothing on the wire.
#include "image/Layout.h"
#include "image/LayoutRecord.h"
#include "image/LayoutSending.h"
#include "registers/RegisterFile.h"
#include "support/BmpFile.h"
#include "support/Files.h"
#include "support/OrvikRun.h"
#include "support/Probes.h"
#include "support/SimProcess.h"

#include <QDir>
#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace orvik;
using namespace orvik::test;

namespace {

const QString examples = QStringLiteral(ORVIK_EXAMPLES);
const QString exampleLayout = examples + QStringLiteral("/layout.json");
const QString examplePanel = examples + QStringLiteral("/panel-4bit.hex");

LayoutPlan examplePlan() {
    const Checked<Layout> layout = readLayoutFile(exampleLayout);
    const Checked<PanelFormat> panel = layoutPanelFormat(*layout, std::nullopt);
    return *planLayout(*layout, *panel).plan;
}

// The example layout and its files copied into `dir`, so that the record
// of its sends is written there: the copy's layout file.
QString exampleCopy(const QTemporaryDir& dir) {
    for (const QString& name : QDir(examples).entryList(QDir::Files))
        if (!QFile::copy(examples + '/' + name, dir.filePath(name)))
            return {};
    return dir.filePath(QStringLiteral("layout.json"));
}

// The record of a send of the whole layout at `layout`, as if it had been
// sent before: a send of some of its pictures is then let through.
bool recordWholeSend(const QString& layout) {
    QList<SentPicture> record;
    for (const PlannedPicture& p : examplePlan().pictures)
        record << sentPicture(p);
    return writeBytes(sentRecordPath(layout), sentRecordContent(record));
}

const PlannedPicture& pictureNamed(const LayoutPlan& plan, const QString& name) {
    return *std::find_if(plan.pictures.begin(), plan.pictures.end(),
                         [&](const PlannedPicture& p) { return p.name == name; });
}

// Colours with hardly two equal neighbours: a picture whose bytes change
// with the dithering.
QImage noise(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    quint32 state = quint32(width * 7919 + height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            image.setPixel(x, y,
                           qRgb(int(state >> 24), int(state >> 16) & 0xFF, int(state >> 8) & 0xFF));
        }
    return image;
}

// What `layout send` says on standard error when it is no terminal: a line
// for each picture sent, the bytes the plan gives it, and one for them all;
// the times as they came.
void verifySentLines(const QString& err, const LayoutPlan& plan, const QStringList& names) {
    const QStringList lines = err.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), names.size() + 2); // and the empty text after the last line end
    QCOMPARE(lines.last(), QString());
    const QString time = QStringLiteral("\\d+:\\d\\d");
    qint64 total = 0;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const PlannedPicture& p = pictureNamed(plan, names.at(i));
        total += p.bytes;
        const QRegularExpression line(
            QStringLiteral("^orvik: \"%1\": %2 bytes sent to EEPROM %3 in %4$")
                .arg(p.name, QLocale().toString(p.bytes))
                .arg(p.eeprom)
                .arg(time));
        QVERIFY2(line.match(lines.at(i)).hasMatch(), qPrintable(err));
    }
    const QRegularExpression summary(QStringLiteral("^orvik: %1 pictures, %2 bytes sent in %3$")
                                         .arg(names.size())
                                         .arg(QLocale().toString(total), time));
    QVERIFY2(summary.match(lines.at(names.size())).hasMatch(), qPrintable(err));
}

// The same lines by the pictures' names alone, where the test has no plan
// at hand: one for each picture sent, in order, and the closing one.
void verifySentNames(const QString& err, const QStringList& names) {
    QStringList lines = err.split(QLatin1Char('\n'));
    QCOMPARE(lines.takeLast(), QString());
    QCOMPARE(lines.size(), names.size() + 1);
    for (qsizetype i = 0; i < names.size(); ++i)
        QVERIFY2(lines.at(i).startsWith(QStringLiteral("orvik: \"%1\": ").arg(names.at(i))) &&
                     lines.at(i).contains(QStringLiteral(" bytes sent to EEPROM ")),
                 qPrintable(err));
    QVERIFY2(lines.last().startsWith(QStringLiteral("orvik: %1 picture").arg(names.size())),
             qPrintable(err));
}

QImage snapshotOf(const SimProcess& sim) {
    return QImage(sim.filePath(QStringLiteral("panel.png"))).convertToFormat(QImage::Format_RGB32);
}

// The frames the emulator decoded, as command and parameters.
QList<QPair<int, QJsonArray>> framesOf(const QList<QJsonObject>& trace) {
    QList<QPair<int, QJsonArray>> frames;
    for (const QJsonObject& line : trace)
        if (line.value(QStringLiteral("t")).toString() == QLatin1String("frame"))
            frames << qMakePair(line.value(QStringLiteral("command")).toInt(),
                                line.value(QStringLiteral("params")).toArray());
    return frames;
}

QJsonArray bytes24(std::uint32_t address) {
    return {int(address & 0xFF), int((address >> 8) & 0xFF), int(address >> 16)};
}

QJsonArray bytes16x2(int first, int second) {
    return {first & 0xFF, first >> 8, second & 0xFF, second >> 8};
}

// The three frames of a block transfer.
QList<QPair<int, QJsonArray>> blockTransfer(std::uint32_t display, std::uint32_t eeprom,
                                            int widthBytes, int height, bool compressed) {
    return {qMakePair(18, bytes24(display)), qMakePair(19, bytes24(eeprom)),
            qMakePair(compressed ? 28 : 20, bytes16x2(widthBytes - 1, height - 1))};
}

} // namespace

class TestCliLayoutSim : public QObject {
    Q_OBJECT

private slots:
    // The example sent and shown: the emulator's EEPROM is the exported
    // image, its panel the planned panel, and the power-up picture's block
    // is in registers 72 to 75, the other registers as they were.
    void sendShowsTheExample() {
        QTemporaryDir dir;
        SimProcess sim;
        QVERIFY2(sim.start({"--registers", examplePanel, "--snapshot", sim.filePath("panel.png"),
                            "--dump", sim.filePath(QString())}),
                 qPrintable(sim.errors()));
        // 46,787 bytes, each acknowledged: well under a minute, longer on a busy
        // machine.
        const QString layout = exampleCopy(dir);
        QVERIFY(!layout.isEmpty());
        const Run r = runOrvik({"layout", "send", layout, "--show", "--port", sim.portPath()},
                               QProcessEnvironment::systemEnvironment(), 240000);
        const LayoutPlan plan = examplePlan();
        verifySentLines(r.err, plan,
                        {"background", "logo", "icon_play", "icon_pause", "icon_stop"});
        QVERIFY2(r.err.contains(QStringLiteral(" 5 pictures, %1 bytes sent in ")
                                    .arg(QLocale().toString(plan.used))),
                 qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("The module shows \"background\" at power-up: registers 72 "
                                       "to 75 set to a block of 160 bytes by 240 rows from EEPROM "
                                       "address 0.\n"));
        QCOMPARE(r.exitCode, 0);
        const Run image =
            runOrvik({"layout", "export", layout, "--image", dir.filePath("eeprom.bin")});
        QCOMPARE(image.exitCode, 0);
        QCOMPARE(sim.stop(), 0);
        const QByteArray eeprom = fileBytes(sim.filePath("eeprom.bin"));
        QCOMPARE(eeprom.size(), 131072);
        QVERIFY(eeprom == fileBytes(dir.filePath("eeprom.bin")));
        QCOMPARE(snapshotOf(sim), planPanelImage(plan));

        RegisterValues expected = *registerValues(*loadRegisterFile(examplePanel), {});
        setPowerUpBlock(expected, pictureNamed(plan, "background"));
        const RegisterValues after =
            *registerValues(*loadRegisterFile(sim.filePath("registers.hex")), {});
        for (int i = 0; i < RegisterCount; ++i)
            if (!isColourRegister(i)) // a read keeps only a colour's upper four bits
                QCOMPARE(after[std::size_t(i)], expected[std::size_t(i)]);
        QCOMPARE(after[72], std::uint8_t(159));
        QCOMPARE(after[74], std::uint8_t(239));
    }

    // --only sends the pictures named, each at the address the whole plan
    // gives it; the rest of the EEPROM and the power-up registers are left
    // alone; nothing is shown without --show.
    void onlyTheNamedPictures() {
        QTemporaryDir dir;
        const QString layout = exampleCopy(dir);
        QVERIFY(recordWholeSend(layout));
        SimProcess sim;
        QVERIFY2(sim.start({"--registers", examplePanel, "--dump", sim.filePath(QString())}),
                 qPrintable(sim.errors()));
        const Run r = runOrvik({"layout", "send", layout, "--only", "icon_stop", "--only", "logo",
                                "--baud", "19200", "--port", sim.portPath()});
        const LayoutPlan plan = examplePlan();
        verifySentLines(r.err, plan, {"logo", "icon_stop"});
        QCOMPARE(r.out, QString());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(sim.stop(), 0);
        QByteArray expected(131072, char(0xFF));
        for (const QString& name : QStringList{"logo", "icon_stop"}) {
            const PlannedPicture& p = pictureNamed(plan, name);
            expected.replace(p.eeprom, p.bytes, p.stored);
        }
        QVERIFY(fileBytes(sim.filePath("eeprom.bin")) == expected);
        const QList<QPair<int, QJsonArray>> frames = framesOf(sim.trace());
        QVERIFY(std::none_of(frames.begin(), frames.end(),
                             [](const auto& f) { return f.first == 18 || f.first == 22; }));
        QCOMPARE(fileBytes(sim.filePath("registers.hex")).mid(144, 4), QByteArray("FFFF"));
    }

    // A send of some pictures never spoils the others: with no record of a
    // send, or when a picture that grew would move the ones after it (whose
    // old bytes it would overwrite), it is refused with nothing on the
    // wire, naming each picture and both its addresses. Once the whole
    // layout is sent, a picture changed in place is sent alone, and the
    // EEPROM is the plan's, byte for byte.
    void onlyNeverSpoilsTheOthers() {
        QTemporaryDir dir;
        QVERIFY(QFile::copy(examplePanel, dir.filePath("panel.hex")));
        QVERIFY(noise(32, 16).save(dir.filePath("logo.png")));
        QVERIFY(noise(16, 16).save(dir.filePath("a.png")));
        QVERIFY(noise(16, 16).save(dir.filePath("b.png")));
        const QString layout = dir.filePath("layout.json");
        const auto writeLayout = [&](const QString& logo) {
            return writeBytes(layout, QStringLiteral(R"({"panel": "panel.hex", "pictures": [
                    {"name": "logo", "file": "logo.png", "store": "raw", %1},
                    {"name": "a", "file": "a.png", "store": "raw"},
                    {"name": "b", "file": "b.png", "store": "raw"}]})")
                                          .arg(logo)
                                          .toUtf8());
        };
        SimProcess sim;
        QVERIFY2(sim.start({"--dump", sim.filePath(QString())}), qPrintable(sim.errors()));
        const auto send = [&](const QStringList& only) {
            QStringList args{"layout", "send", layout, "--baud", "19200", "--port", sim.portPath()};
            for (const QString& name : only)
                args << "--only" << name;
            return runOrvik(args);
        };
        // Nothing on the wire: the next probe is all the emulator gets.
        const auto verifyNothingSent = [&](const QByteArray& before) {
            QCOMPARE(runOrvik({"probe", "--baud", "19200", "--port", sim.portPath()}).exitCode, 0);
            QVERIFY(sim.waitForTrace([&](const QList<QJsonObject>& t) {
                return simReceived(t).bytes.size() >= before.size() + probeBytes.size();
            }));
            QCOMPARE(simReceived(sim.trace()).bytes, before + probeBytes);
        };

        QVERIFY(writeLayout(R"("size": "32x16")"));
        const Run unrecorded = send({"a"});
        QCOMPARE(unrecorded.exitCode, 4);
        QCOMPARE(unrecorded.err,
                 QStringLiteral("orvik: %1 cannot be sent; nothing was sent:\n"
                                "  the pictures not sent cannot be checked: there is no record of "
                                "a send of the layout (%2 does not exist); send the whole layout "
                                "once\n")
                     .arg(layout, dir.filePath("layout.sent.json")));
        verifyNothingSent({});

        const Run whole = send({});
        verifySentNames(whole.err, {"logo", "a", "b"});
        QCOMPARE(whole.exitCode, 0);

        // The logo grows from 256 to 400 bytes: a and b would move.
        QVERIFY(writeLayout(R"("size": "40x20")"));
        QByteArray received = simReceived(sim.trace()).bytes;
        const Run grown = send({"logo"});
        QCOMPARE(grown.exitCode, 4);
        QCOMPARE(grown.err, QStringLiteral("orvik: %1 cannot be sent; nothing was sent:\n"
                                           "  picture \"a\" would move: it is at EEPROM address "
                                           "256, the plan puts it at 400\n"
                                           "  picture \"b\" would move: it is at EEPROM address "
                                           "384, the plan puts it at 528\n"
                                           "  send those pictures too, or the whole layout\n")
                                .arg(layout));
        verifyNothingSent(received);

        const Run all = send({"logo", "a", "b"});
        verifySentNames(all.err, {"logo", "a", "b"});
        QCOMPARE(all.exitCode, 0);
        // Changed in place, the same size: sent alone.
        QVERIFY(writeLayout(R"("size": "40x20", "dither": "none")"));
        const Run inPlace = send({"logo"});
        verifySentNames(inPlace.err, {"logo"});
        QCOMPARE(inPlace.exitCode, 0);
        // A picture changed but not sent is refused too.
        QVERIFY(writeLayout(R"("size": "40x20", "dither": "ordered")"));
        received = simReceived(sim.trace()).bytes;
        const Run stale = send({"a"});
        QCOMPARE(stale.exitCode, 4);
        QVERIFY2(stale.err.contains("  picture \"logo\" has changed since it was sent to EEPROM "
                                    "address 0\n"),
                 qPrintable(stale.err));
        verifyNothingSent(received);

        QVERIFY(writeLayout(R"("size": "40x20", "dither": "none")"));
        QCOMPARE(sim.stop(), 0);
        const Checked<Layout> last = readLayoutFile(layout);
        const Planning plan = planLayout(*last, *layoutPanelFormat(*last, std::nullopt));
        QVERIFY(plan);
        QCOMPARE(plan.plan->pictures.at(1).eeprom, 400u);
        QVERIFY(fileBytes(sim.filePath("eeprom.bin")) == eepromImage(*plan.plan));
    }

    // One progress line for the whole layout: every state counts against
    // the total of all the pictures sent, and the line ends once.
    void oneProgressLine() {
        if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
            QSKIP("script (util-linux) is needed to give the program a terminal");
        QTemporaryDir dir;
        const QString layout = exampleCopy(dir);
        QVERIFY(recordWholeSend(layout));
        SimProcess sim;
        QVERIFY2(sim.start({"--registers", examplePanel}), qPrintable(sim.errors()));
        QProcess process;
        process.setProcessEnvironment(withoutDisplay(QProcessEnvironment::systemEnvironment()));
        const QString command =
            QStringLiteral("'%1' layout send '%2' --only icon_play --only icon_stop --baud 19200 "
                           "--port '%3' >/dev/null")
                .arg(QStringLiteral(ORVIK_PATH), layout, sim.portPath());
        process.start(QStringLiteral("script"), {"-qefc", command, "/dev/null"});
        QVERIFY(process.waitForFinished(120000));
        QCOMPARE(process.exitCode(), 0);
        // The total is the plan's bytes of the two, each stream's closing 0 too.
        const LayoutPlan plan = examplePlan();
        const qint64 total = downloadTotal(*chosenPictures(plan, {"icon_play", "icon_stop"}));
        QCOMPARE(total, qint64(pictureNamed(plan, "icon_play").bytes +
                               pictureNamed(plan, "icon_stop").bytes));
        const QString shown = QString::fromLocal8Bit(process.readAllStandardOutput());
        // Each state starts with a carriage return; the terminal writes the
        // line's end as CR LF.
        QStringList states = shown.split(QLatin1Char('\r'), Qt::SkipEmptyParts);
        states.removeIf([](const QString& state) { return state.trimmed().isEmpty(); });
        QVERIFY2(!states.isEmpty(), qPrintable(shown));
        for (const QString& state : states)
            QVERIFY2(state.contains(QStringLiteral(" / %1 bytes ").arg(total)), qPrintable(shown));
        QVERIFY2(states.last().startsWith(QStringLiteral("%1 / %1 bytes  100%  ").arg(total)),
                 qPrintable(shown));
        QCOMPARE(shown.count(QLatin1Char('\n')), 1);
        QVERIFY2(shown.endsWith(QLatin1Char('\n')), qPrintable(shown));
    }

    // A stored picture shown elsewhere, by its name and by its address:
    // the three frames of a block transfer each, and the panel shows the
    // pictures there. Nothing is downloaded.
    void showAtAnotherPlace() {
        const LayoutPlan plan = examplePlan();
        SimProcess sim;
        const QString eeprom = sim.filePath("eeprom.bin");
        QVERIFY(writeBytes(eeprom, eepromImage(plan)));
        QVERIFY2(sim.start({"--registers", examplePanel, "--eeprom", eeprom, "--snapshot",
                            sim.filePath("panel.png")}),
                 qPrintable(sim.errors()));
        const Run byName = runOrvik({"show", "icon_stop", "--layout", exampleLayout, "--at", "0,0",
                                     "--baud", "19200", "--port", sim.portPath()});
        QCOMPARE(byName.err, QString());
        QCOMPARE(byName.exitCode, 0);
        const PlannedPicture& logo = pictureNamed(plan, "logo");
        const Run byAddress = runOrvik({"show", "--eeprom", QString::number(logo.eeprom), "--size",
                                        "160x80", "--compressed", "--at", "160,160", "--registers",
                                        examplePanel, "--baud", "19200", "--port", sim.portPath()});
        QCOMPARE(byAddress.err, QString());
        QCOMPARE(byAddress.exitCode, 0);
        QVERIFY(
            sim.waitForTrace([](const QList<QJsonObject>& t) { return framesOf(t).size() >= 6; }));

        const PlannedPicture& stop = pictureNamed(plan, "icon_stop");
        QCOMPARE(framesOf(sim.trace()),
                 blockTransfer(0, stop.eeprom, 24, 48, stop.compressed) +
                     blockTransfer(160 * 160 + 160 * 4 / 8, logo.eeprom, 80, 80, true));
        LayoutPlan shown = plan;
        shown.pictures = {stop, logo};
        shown.pictures[0].display = 0;
        shown.pictures[1].display = 160 * 160 + 80;
        QVERIFY(sim.waitForTrace(
            [&](const QList<QJsonObject>&) { return snapshotOf(sim) == planPanelImage(shown); }));
        QCOMPARE(sim.stop(), 0);
        QCOMPARE(fileBytes(eeprom), eepromImage(plan));
    }

    // What cannot be stored or shown is refused before the port is opened:
    // the probe sent afterwards is the first thing the emulator receives.
    void refusalsSendNothing_data() {
        QTest::addColumn<QStringList>("arguments"); // %d: a folder with the files
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says"); // the start of standard error
        QTest::newRow("past the EEPROM's end")
            << QStringList{"send", "%d/icon.bmp", "--eeprom", "130000"} << 4
            << "orvik: The picture's 2304 bytes from EEPROM address 130000 would pass the end of "
               "the 131072-byte EEPROM by 1232 bytes; nothing was sent.\n";
        QTest::newRow("past a smaller EEPROM's end")
            << QStringList{"send", "%d/icon.bmp", "--eeprom", "2000", "--eeprom-size", "4096"} << 4
            << "orvik: The picture's 2304 bytes from EEPROM address 2000 would pass the end "
               "of the 4096-byte EEPROM by 208 bytes;";
        QTest::newRow("past the end by the stream's closing byte")
            << QStringList{"send", "%d/icon.bmp",   "--compressed", "--eeprom",
                           "4076", "--eeprom-size", "4096"}
            << 4
            << "orvik: The picture's 21 bytes from EEPROM address 4076 would pass the end of "
               "the 4096-byte EEPROM by 1 byte;";
        QTest::newRow("at past the panel")
            << QStringList{"send", "%d/icon.bmp", "--show", "--at", "300,0"} << 2
            << "orvik: --at: 48 x 48 pixels at 300,0 on the 320 x 240 panel passes its right "
               "edge by 28 pixels\n";
        QTest::newRow("a layout that cannot be planned")
            << QStringList{"layout", "send", "%d/big.json"} << 4
            << "orvik: %d/big.json cannot be planned; nothing was sent:\n"
               "  picture \"b\": 2,304 bytes do not fit";
        QTest::newRow("show off a byte")
            << QStringList{"show", "--eeprom", "0",           "--size",    "48x48",
                           "--at", "3,0",      "--registers", examplePanel}
            << 2 << "orvik: --at: x 3 is off a byte boundary";
        QTest::newRow("show past the EEPROM's end")
            << QStringList{"show", "--eeprom", "16777215", "--size", "8x8", "--at", "0,0"} << 2
            << "orvik: The block's 64 bytes from EEPROM address 16777215 would pass the end of "
               "the 131072-byte EEPROM by 16646207 bytes; nothing was sent.\n";
        QTest::newRow("show past a smaller EEPROM's end")
            << QStringList{"show", "--eeprom", "4090",          "--size", "8x8",
                           "--at", "0,0",      "--eeprom-size", "4096"}
            << 2
            << "orvik: The block's 64 bytes from EEPROM address 4090 would pass the end of the "
               "4096-byte EEPROM by 58 bytes; nothing was sent.\n";
        QTest::newRow("show of a stream past the EEPROM's end")
            << QStringList{"show", "--eeprom", "4096",         "--size",        "8x8",
                           "--at", "0,0",      "--compressed", "--eeprom-size", "4096"}
            << 2
            << "orvik: EEPROM address 4096 is past the end of the 4096-byte EEPROM; nothing "
               "was sent.\n";
        QTest::newRow("show of a name the layout has not")
            << QStringList{"show", "icon", "--layout", exampleLayout} << 2
            << "orvik: the layout has no picture named \"icon\"";
    }
    void refusalsSendNothing() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        QTemporaryDir dir;
        // A 48 x 48 picture at 8 bits, one colour: 2,304 bytes raw.
        QVERIFY(writeBytes(dir.filePath("icon.bmp"),
                           bmpFile(48, 48, 8, QByteArray(48 * 48, char(0x41)))));
        QVERIFY(writeBytes(dir.filePath("big.json"),
                           R"({"eepromSize": 4096,
                               "panel": {"width": 320, "height": 240, "bitsPerPixel": 8},
                               "pictures": [
                               {"name": "a", "file": "icon.bmp", "store": "raw"},
                               {"name": "b", "file": "icon.bmp", "store": "raw"}]})"));
        for (QString& a : arguments)
            a.replace("%d", dir.path());
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errors()));
        const Run r = runOrvik(arguments + QStringList{"--port", sim.portPath()});
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.startsWith(says.replace("%d", dir.path())), qPrintable(r.err));
        QCOMPARE(runOrvik({"probe", "--baud", "19200", "--port", sim.portPath()}).exitCode, 0);
        QVERIFY(sawProbes(sim, 1));
        QCOMPARE(simReceived(sim.trace()).bytes, probeBytes);
    }

    // A module whose EEPROM is smaller than the layout's refuses the first
    // address past its end: the message says that the EEPROM may be
    // smaller than the layout was planned for.
    void smallerEepromNamedInTheFailure() {
        QTemporaryDir dir;
        QVERIFY(writeBytes(dir.filePath("icon.bmp"),
                           bmpFile(16, 16, 8, QByteArray(16 * 16, char(0x41)))));
        QVERIFY(writeBytes(dir.filePath("past.json"),
                           R"({"pictures": [
                               {"name": "first", "file": "icon.bmp", "store": "raw"},
                               {"name": "past", "file": "icon.bmp", "store": "raw",
                                "eeprom": 5000}]})"));
        SimProcess sim;
        QVERIFY2(sim.start({"--eeprom-size", "4096"}), qPrintable(sim.errors()));
        const Run r = runOrvik({"layout", "send", dir.filePath("past.json"), "--registers",
                                examplePanel, "--baud", "19200", "--port", sim.portPath()});
        QVERIFY2(
            r.err.startsWith(QStringLiteral("orvik: \"first\": 128 bytes sent to EEPROM 0 in ")),
            qPrintable(r.err));
        QVERIFY2(r.err.endsWith(
                     QStringLiteral("\norvik: Communication error no ack ! The module's EEPROM "
                                    "may be smaller than the layout's eepromSize: it did not "
                                    "take EEPROM address 5000, where \"past\" starts.\n")),
                 qPrintable(r.err));
        QCOMPARE(r.exitCode, 1);
    }

    // A picture that ends on the EEPROM's last byte is sent whole.
    void downloadToTheLastByte() {
        QTemporaryDir dir;
        QByteArray pixels;
        for (int i = 0; i < 48 * 48; ++i)
            pixels.append(char(i * 7));
        QVERIFY(writeBytes(dir.filePath("icon.bmp"), bmpFile(48, 48, 8, pixels)));
        SimProcess sim;
        QVERIFY2(sim.start({"--eeprom-size", "4096", "--dump", sim.filePath(QString())}),
                 qPrintable(sim.errors()));
        const Run r = runOrvik({"send", dir.filePath("icon.bmp"), "--eeprom", "1792",
                                "--eeprom-size", "4096", "--port", sim.portPath()});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(sim.stop(), 0);
        const QByteArray eeprom = fileBytes(sim.filePath("eeprom.bin"));
        QCOMPARE(eeprom.size(), 4096);
        QCOMPARE(eeprom.left(1792), QByteArray(1792, char(0xFF)));
        QCOMPARE(eeprom.mid(1792), sendingOrder(*readBitmap(dir.filePath("icon.bmp"))));
    }
};

QTEST_GUILESS_MAIN(TestCliLayoutSim)
#include "tst_cli_layout_sim.moc"
