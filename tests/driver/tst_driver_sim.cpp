// SPDX-License-Identifier: GPL-3.0-or-later
// The driver that layout export --driver writes for the example layout,
// compiled by cc with a POSIX port (tests/driver/host.c) and run against
// the module emulator over its pseudo-terminal: the bytes on the wire and
// the panel are those of orvik show for the same pictures, a refused place
// sends nothing, and a fault of the line comes back as the error it names.
#include "image/Layout.h"
#include "support/Files.h"
#include "support/OrvikRun.h"
#include "support/SimProcess.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace orvik;
using namespace orvik::test;

namespace {

const QString examples = QStringLiteral(ORVIK_EXAMPLES);
const QString exampleLayout = examples + QStringLiteral("/layout.json");
const QString examplePanel = examples + QStringLiteral("/panel-4bit.hex");

// A program run to its end: exit code and both outputs together.
Run runProgram(const QString& program, const QStringList& args, int timeoutMs = 120000) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    return finished(process, timeoutMs);
}

QImage snapshotOf(const SimProcess& sim) {
    return QImage(sim.filePath(QStringLiteral("panel.png"))).convertToFormat(QImage::Format_RGB32);
}

QByteArray received(const SimProcess& sim) {
    return simReceived(sim.trace()).bytes;
}

} // namespace

class TestDriverSim : public QObject {
    Q_OBJECT

    // A layout exported with --image and --driver, and the host program
    // built from its driver.
    struct Exported {
        QString layout;
        QString folder;
        QString driver() const { return folder + QStringLiteral("/driver"); }
        QString host() const { return folder + QStringLiteral("/host"); }
        QString eeprom() const { return folder + QStringLiteral("/eeprom.bin"); }
    };

    QTemporaryDir dir_;
    // The example; and a layout of two pictures on the example's panel, the
    // first with no place.
    Exported example_;
    Exported spare_;
    // What the driver sends for the example's screen when every reply
    // comes.
    QByteArray screenBytes_;

    const Exported& exported(const QString& name) const {
        return name == QLatin1String("spare") ? spare_ : example_;
    }

    // Exported by the built program, and the host program compiled from
    // the driver as C99, strictly, with the sanitizers; the header export
    // included first, as a firmware may include both.
    static void exportAndBuild(const Exported& e) {
        QVERIFY(QDir().mkpath(e.folder));
        const Run r = runOrvik({"layout", "export", e.layout, "--image", e.eeprom(), "--driver",
                                e.driver(), "--header", e.folder + "/layout.h"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(QDir(e.driver()).entryList(QDir::Files),
                 QStringList({"orvik.c", "orvik.h", "orvik_layout.c", "orvik_layout.h"}));
        const Run built = runProgram(
            QStringLiteral(ORVIK_CC),
            {"-std=c99", "-Wall", "-Wextra", "-Werror", "-pedantic", "-g",
             "-fsanitize=address,undefined", "-fno-sanitize-recover=undefined", "-include",
             e.folder + "/layout.h", "-I", e.driver(), e.driver() + "/orvik.c",
             e.driver() + "/orvik_layout.c", ORVIK_HOST_SOURCE, "-o", e.host()});
        QVERIFY2(built.exitCode == 0 && built.out.isEmpty(), qPrintable(built.out));
    }

    // The emulator with the layout's EEPROM and the example's panel, the
    // display cleared, a snapshot after every frame that changes it.
    static bool startSim(SimProcess& sim, const Exported& e, const QStringList& more = {}) {
        const QString eeprom = sim.filePath(QStringLiteral("eeprom.bin"));
        if (!QFile::copy(e.eeprom(), eeprom))
            return false;
        return sim.start(QStringList{"--eeprom", eeprom, "--registers", examplePanel, "--snapshot",
                                     sim.filePath(QStringLiteral("panel.png"))} +
                         more);
    }

    static Run runHost(const SimProcess& sim, const Exported& e, const QStringList& args) {
        QProcess process;
        process.start(e.host(), QStringList{sim.portPath()} + args);
        return finished(process);
    }

    // orvik show NAME --layout for each of `shows`, on the emulator's port.
    static bool show(const SimProcess& sim, const Exported& e, const QList<QStringList>& shows) {
        for (const QStringList& args : shows) {
            const Run r = runOrvik(
                QStringList{"show"} + args +
                QStringList{"--layout", e.layout, "--port", sim.portPath(), "--baud", "19200"});
            if (r.exitCode != 0) {
                qWarning() << args << r.err;
                return false;
            }
        }
        return true;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        example_ = {exampleLayout, dir_.filePath(QStringLiteral("example"))};
        spare_ = {dir_.filePath(QStringLiteral("spare.json")),
                  dir_.filePath(QStringLiteral("spare"))};
        const QByteArray spare =
            QStringLiteral("{\"panel\": \"%1/panel-4bit.hex\", \"pictures\": [\n"
                           "  {\"name\": \"spare\", \"file\": \"%1/icon-stop.png\"},\n"
                           "  {\"name\": \"mark\", \"file\": \"%1/icon-play.png\", "
                           "\"at\": [8, 8]}]}\n")
                .arg(examples)
                .toUtf8();
        QVERIFY(writeBytes(spare_.layout, spare));
        exportAndBuild(example_);
        exportAndBuild(spare_);
    }

    // The driver's files compile as C++ as well, with every warning.
    void compilesAsCpp() {
        const Run r =
            runProgram(QStringLiteral(ORVIK_CXX),
                       {"-x", "c++", "-std=c++17", "-Wall", "-Wextra", "-Werror", "-pedantic",
                        "-fsyntax-only", "-I", example_.driver(), example_.driver() + "/orvik.c",
                        example_.driver() + "/orvik_layout.c"});
        QVERIFY2(r.exitCode == 0 && r.out.isEmpty(), qPrintable(r.out));
    }

    // The screen "main" through the driver: the bytes orvik show sends for
    // each placed picture in the layout's order, and the same panel, which
    // is the layout's preview.
    void screenAsShown() {
        SimProcess shown;
        QVERIFY2(startSim(shown, example_), qPrintable(shown.errors()));
        QVERIFY(show(shown, example_,
                     {{"background"}, {"logo"}, {"icon_play"}, {"icon_pause"}, {"icon_stop"}}));
        SimProcess sim;
        QVERIFY2(startSim(sim, example_), qPrintable(sim.errors()));
        const Run r = runHost(sim, example_, {"screen", "main"});
        QCOMPARE(r.out, QStringLiteral("ORVIK_OK\n"));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(received(sim).toHex(' '), received(shown).toHex(' '));
        QCOMPARE(snapshotOf(sim), snapshotOf(shown));
        const Checked<Layout> layout = readLayoutFile(exampleLayout);
        const Planning planning = planLayout(*layout, *layoutPanelFormat(*layout, std::nullopt));
        QCOMPARE(snapshotOf(sim), planPanelImage(*planning.plan));
    }

    // A picture at its place or elsewhere; places the panel cannot take,
    // and a picture with no place, refused with nothing sent before the
    // next call; a screen of the placed pictures alone.
    void picturesAsShown_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QList<QStringList>>("calls");
        QTest::addColumn<QStringList>("outputs");
        QTest::addColumn<QList<QStringList>>("shows");
        QTest::newRow("at its place") << "example" << QList<QStringList>{{"picture", "logo"}}
                                      << QStringList{"ORVIK_OK"} << QList<QStringList>{{"logo"}};
        QTest::newRow("elsewhere")
            << "example" << QList<QStringList>{{"picture-at", "icon_stop", "0", "0"}}
            << QStringList{"ORVIK_OK"} << QList<QStringList>{{"icon_stop", "--at", "0,0"}};
        QTest::newRow("at the bottom right corner")
            << "example" << QList<QStringList>{{"picture-at", "icon_play", "272", "192"}}
            << QStringList{"ORVIK_OK"} << QList<QStringList>{{"icon_play", "--at", "272,192"}};
        QTest::newRow("refused places")
            << "example"
            << QList<QStringList>{{"picture-at", "icon_stop", "1", "0"},
                                  {"picture-at", "icon_stop", "274", "0"},
                                  {"picture-at", "icon_stop", "0", "193"},
                                  {"picture", "logo"}}
            << QStringList{"ORVIK_OFF_BYTE_BOUNDARY: nothing was sent",
                           "ORVIK_OFF_PANEL: nothing was sent", "ORVIK_OFF_PANEL: nothing was sent",
                           "ORVIK_OK"}
            << QList<QStringList>{{"logo"}};
        QTest::newRow("no place, then placed")
            << "spare"
            << QList<QStringList>{{"picture", "spare"}, {"picture-at", "spare", "16", "0"}}
            << QStringList{"ORVIK_NOT_PLACED: nothing was sent", "ORVIK_OK"}
            << QList<QStringList>{{"spare", "--at", "16,0"}};
        QTest::newRow("a screen of the placed picture")
            << "spare" << QList<QStringList>{{"screen", "main"}} << QStringList{"ORVIK_OK"}
            << QList<QStringList>{{"mark"}};
    }

    void picturesAsShown() {
        QFETCH(QString, layout);
        QFETCH(QList<QStringList>, calls);
        QFETCH(QStringList, outputs);
        QFETCH(QList<QStringList>, shows);
        const Exported& e = exported(layout);
        SimProcess shown;
        QVERIFY2(startSim(shown, e), qPrintable(shown.errors()));
        QVERIFY(show(shown, e, shows));
        SimProcess sim;
        QVERIFY2(startSim(sim, e), qPrintable(sim.errors()));
        for (qsizetype i = 0; i < calls.size(); ++i) {
            const Run r = runHost(sim, e, calls.at(i));
            QCOMPARE(r.out, outputs.at(i) + QLatin1Char('\n'));
            QCOMPARE(r.exitCode, outputs.at(i) == QLatin1String("ORVIK_OK") ? 0 : 1);
        }
        QCOMPARE(received(sim).toHex(' '), received(shown).toHex(' '));
        QCOMPARE(snapshotOf(sim), snapshotOf(shown));
    }

    // A fault of the line named by the driver, and the bytes up to where
    // the frame broke off: the first picture is raw (show block), the
    // second compressed; each takes 27 bytes.
    void faultsNamed_data() {
        QTest::addColumn<QStringList>("fault");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("wire");
        QTest::newRow("first ACK dropped")
            << QStringList{"drop:1"} << "ORVIK_NO_REPLY: set display address: no ACK came in time"
            << 10;
        QTest::newRow("DC4 dropped")
            << QStringList{"drop:3"} << "ORVIK_NO_REPLY: show block: no DC4 came in time" << 25;
        QTest::newRow("show block refused")
            << QStringList{"nak:20"} << "ORVIK_NAK: show block: NAK where ACK was awaited" << 27;
        QTest::newRow("show compressed block refused")
            << QStringList{"nak:28"}
            << "ORVIK_NAK: show compressed block: NAK where ACK was awaited" << 54;
        QTest::newRow("NAK for the EEPROM address")
            << QStringList{"wrong:2:21"}
            << "ORVIK_NAK: set EEPROM address: NAK where ACK was awaited" << 18;
        QTest::newRow("wrong reply")
            << QStringList{"wrong:4:9"}
            << "ORVIK_WRONG_REPLY: show block: reply 9 where ACK was awaited" << 27;
        QTest::newRow("silent") << QStringList{"silent"}
                                << "ORVIK_NO_REPLY: set display address: no ACK came in time" << 10;
    }

    void faultsNamed() {
        QFETCH(QStringList, fault);
        QFETCH(QString, output);
        QFETCH(int, wire);
        if (screenBytes_.isEmpty()) {
            SimProcess clean;
            QVERIFY2(startSim(clean, example_), qPrintable(clean.errors()));
            QCOMPARE(runHost(clean, example_, {"screen", "main"}).exitCode, 0);
            screenBytes_ = received(clean);
        }
        SimProcess sim;
        QStringList faults;
        for (const QString& f : fault)
            faults << QStringLiteral("--fault") << f;
        QVERIFY2(startSim(sim, example_, faults), qPrintable(sim.errors()));
        const Run r = runHost(sim, example_, {"--timeout", "1500", "screen", "main"});
        QCOMPARE(r.out, output + QLatin1Char('\n'));
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(received(sim).toHex(' '), screenBytes_.left(wire).toHex(' '));
    }
};

QTEST_GUILESS_MAIN(TestDriverSim)
#include "tst_driver_sim.moc"
