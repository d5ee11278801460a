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

    QTemporaryDir dir_;
    QString driver_;
    QString host_;
    // What the driver sends for the screen when every reply comes.
    QByteArray screenBytes_;

    // The emulator with the example's EEPROM and panel, the display
    // cleared, a snapshot after every frame that changes it.
    bool startSim(SimProcess& sim, const QStringList& more = {}) {
        const QString eeprom = sim.filePath(QStringLiteral("eeprom.bin"));
        if (!QFile::copy(dir_.filePath(QStringLiteral("eeprom.bin")), eeprom))
            return false;
        return sim.start(QStringList{"--eeprom", eeprom, "--registers", examplePanel, "--snapshot",
                                     sim.filePath(QStringLiteral("panel.png"))} +
                         more);
    }

    Run runHost(const SimProcess& sim, const QStringList& args) {
        QProcess process;
        process.start(host_, QStringList{sim.portPath()} + args);
        return finished(process);
    }

    // orvik show NAME --layout for each of `shows`, on the emulator's port.
    bool show(const SimProcess& sim, const QList<QStringList>& shows) {
        for (const QStringList& args : shows) {
            const Run r = runOrvik(QStringList{"show"} + args +
                                   QStringList{"--layout", exampleLayout, "--port", sim.portPath(),
                                               "--baud", "19200"});
            if (r.exitCode != 0) {
                qWarning() << args << r.err;
                return false;
            }
        }
        return true;
    }

private slots:
    // The example's EEPROM image and driver exported by the built program,
    // and the host program compiled from them as C99, strictly, with the
    // sanitizers; then what orvik show does with the same pictures.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        driver_ = dir_.filePath(QStringLiteral("driver"));
        host_ = dir_.filePath(QStringLiteral("host"));
        const Run exported =
            runOrvik({"layout", "export", exampleLayout, "--image",
                      dir_.filePath(QStringLiteral("eeprom.bin")), "--driver", driver_});
        QVERIFY2(exported.exitCode == 0, qPrintable(exported.err));
        QCOMPARE(QDir(driver_).entryList(QDir::Files),
                 QStringList({"orvik.c", "orvik.h", "orvik_layout.c", "orvik_layout.h"}));
        const Run built = runProgram(
            QStringLiteral(ORVIK_CC),
            {"-std=c99", "-Wall", "-Wextra", "-Werror", "-pedantic", "-g",
             "-fsanitize=address,undefined", "-fno-sanitize-recover=undefined", "-I", driver_,
             driver_ + "/orvik.c", driver_ + "/orvik_layout.c", ORVIK_HOST_SOURCE, "-o", host_});
        QVERIFY2(built.exitCode == 0 && built.out.isEmpty(), qPrintable(built.out));
    }

    // The driver's files compile as C++ as well, with every warning.
    void compilesAsCpp() {
        const Run r = runProgram(QStringLiteral(ORVIK_CXX),
                                 {"-x", "c++", "-std=c++17", "-Wall", "-Wextra", "-Werror",
                                  "-pedantic", "-fsyntax-only", "-I", driver_, driver_ + "/orvik.c",
                                  driver_ + "/orvik_layout.c"});
        QVERIFY2(r.exitCode == 0 && r.out.isEmpty(), qPrintable(r.out));
    }

    // The screen "main" through the driver: the bytes orvik show sends for
    // each placed picture in the layout's order, and the same panel, which
    // is the layout's preview.
    void screenAsShown() {
        SimProcess shown;
        QVERIFY2(startSim(shown), qPrintable(shown.errors()));
        QVERIFY(
            show(shown, {{"background"}, {"logo"}, {"icon_play"}, {"icon_pause"}, {"icon_stop"}}));
        SimProcess sim;
        QVERIFY2(startSim(sim), qPrintable(sim.errors()));
        const Run r = runHost(sim, {"screen", "main"});
        QCOMPARE(r.out, QStringLiteral("ORVIK_OK\n"));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(received(sim).toHex(' '), received(shown).toHex(' '));
        QCOMPARE(snapshotOf(sim), snapshotOf(shown));
        const Checked<Layout> layout = readLayoutFile(exampleLayout);
        const Planning planning = planLayout(*layout, *layoutPanelFormat(*layout, std::nullopt));
        QCOMPARE(snapshotOf(sim), planPanelImage(*planning.plan));
    }

    // A picture at its place or elsewhere; places the panel cannot take
    // refused with nothing sent before the next call.
    void picturesAsShown_data() {
        QTest::addColumn<QList<QStringList>>("calls");
        QTest::addColumn<QStringList>("outputs");
        QTest::addColumn<QList<QStringList>>("shows");
        QTest::newRow("at its place") << QList<QStringList>{{"picture", "logo"}}
                                      << QStringList{"ORVIK_OK"} << QList<QStringList>{{"logo"}};
        QTest::newRow("elsewhere")
            << QList<QStringList>{{"picture-at", "icon_stop", "0", "0"}} << QStringList{"ORVIK_OK"}
            << QList<QStringList>{{"icon_stop", "--at", "0,0"}};
        QTest::newRow("at the bottom right corner")
            << QList<QStringList>{{"picture-at", "icon_play", "272", "192"}}
            << QStringList{"ORVIK_OK"} << QList<QStringList>{{"icon_play", "--at", "272,192"}};
        QTest::newRow("refused places")
            << QList<QStringList>{{"picture-at", "icon_stop", "1", "0"},
                                  {"picture-at", "icon_stop", "274", "0"},
                                  {"picture-at", "icon_stop", "0", "193"},
                                  {"picture", "logo"}}
            << QStringList{"ORVIK_OFF_BYTE_BOUNDARY: nothing was sent",
                           "ORVIK_OFF_PANEL: nothing was sent", "ORVIK_OFF_PANEL: nothing was sent",
                           "ORVIK_OK"}
            << QList<QStringList>{{"logo"}};
    }

    void picturesAsShown() {
        QFETCH(QList<QStringList>, calls);
        QFETCH(QStringList, outputs);
        QFETCH(QList<QStringList>, shows);
        SimProcess shown;
        QVERIFY2(startSim(shown), qPrintable(shown.errors()));
        QVERIFY(show(shown, shows));
        SimProcess sim;
        QVERIFY2(startSim(sim), qPrintable(sim.errors()));
        for (qsizetype i = 0; i < calls.size(); ++i) {
            const Run r = runHost(sim, calls.at(i));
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
            QVERIFY2(startSim(clean), qPrintable(clean.errors()));
            QCOMPARE(runHost(clean, {"screen", "main"}).exitCode, 0);
            screenBytes_ = received(clean);
        }
        SimProcess sim;
        QStringList faults;
        for (const QString& f : fault)
            faults << QStringLiteral("--fault") << f;
        QVERIFY2(startSim(sim, faults), qPrintable(sim.errors()));
        const Run r = runHost(sim, {"--timeout", "1500", "screen", "main"});
        QCOMPARE(r.out, output + QLatin1Char('\n'));
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(received(sim).toHex(' '), screenBytes_.left(wire).toHex(' '));
    }
};

QTEST_GUILESS_MAIN(TestDriverSim)
#include "tst_driver_sim.moc"
