// SPDX-License-Identifier: GPL-3.0-or-later
// The emulator's command line and the faults it can play.

#include "app/Options.h"

#include <QStringList>
#include <QTest>

#include <string>
#include <vector>

using namespace orvik::sim;

namespace {

// The faults in a few words, to compare with a table's expectation.
QString describe(const Faults& f) {
    QStringList parts;
    // A reply number mapped to a value is shown as a wrong reply, and one mapped to nothing as a
    // dropped one. The parts come out by kind of fault, replies before commands before the rest,
    // so an expected text must follow this order and not that of the command line.
    for (const auto& [n, value] : f.replies)
        parts << (value ? QStringLiteral("wrong %1=%2").arg(n).arg(*value)
                        : QStringLiteral("drop %1").arg(n));
    for (int c : f.nakCommands)
        parts << QStringLiteral("nak %1").arg(c);
    if (f.silent)
        parts << QStringLiteral("silent");
    // Zero stands for "not set" here and for the delay, so a stored zero would not show in the
    // text.
    if (f.unplugAfter)
        parts << QStringLiteral("unplug %1").arg(f.unplugAfter);
    if (f.delayMicroseconds)
        parts << QStringLiteral("delay %1").arg(f.delayMicroseconds);
    if (f.anyBaud)
        parts << QStringLiteral("anybaud");
    return parts.join(QStringLiteral("; "));
}

// Splits only at spaces and drops empty pieces. There is no quoting, so a test line cannot hold an
// argument with a space in it, nor an empty one.
std::vector<std::string> argsOf(const QString& line) {
    std::vector<std::string> args;
    for (const QString& a : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        args.push_back(a.toStdString());
    return args;
}

} // namespace

// Qt Test runs the private slots in the order declared; a slot whose name ends in _data is not a
// test itself but fills the table for the slot it is named after.
class OptionsTest : public QObject {
    Q_OBJECT

private slots:
    void faults_data();
    void faults();
    void options();
    void badOptions_data();
    void badOptions();
};

void OptionsTest::faults_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("effect"); // empty: refused
    QTest::newRow("drop") << "drop:3"
                          << "drop 3";
    QTest::newRow("wrong") << "wrong:2:21"
                           << "wrong 2=21";
    // 0x15 is 21, so the effect is the same text as in the decimal row above.
    QTest::newRow("wrong, hex value") << "wrong:2:0x15"
                                      << "wrong 2=21";
    QTest::newRow("nak") << "nak:19"
                         << "nak 19";
    QTest::newRow("silent") << "silent"
                            << "silent";
    QTest::newRow("unplug") << "unplug:10"
                            << "unplug 10";
    QTest::newRow("delay") << "delay:500"
                           << "delay 500";
    QTest::newRow("anybaud") << "anybaud"
                             << "anybaud";

    QTest::newRow("drop without N") << "drop"
                                    << "";
    QTest::newRow("drop 0, replies count from 1") << "drop:0"
                                                  << "";
    QTest::newRow("drop of a word") << "drop:x"
                                    << "";
    QTest::newRow("drop with junk") << "drop:3x"
                                    << "";
    QTest::newRow("wrong without V") << "wrong:1"
                                     << "";
    // One past the largest byte value, 255.
    QTest::newRow("wrong V too big") << "wrong:1:256"
                                     << "";
    QTest::newRow("nak above a byte") << "nak:256"
                                      << "";
    QTest::newRow("negative delay") << "delay:-1"
                                    << "";
    QTest::newRow("silent with a number") << "silent:1"
                                          << "";
    QTest::newRow("unknown") << "loud"
                             << "";
    QTest::newRow("empty") << ""
                           << "";
}

// The effect column decides all three checks. For "drop:0" it is empty, so addFault must return
// false, leave the fresh Faults with nothing to describe, and set an error; for "drop:3" it must
// return true, give "drop 3" and leave the error empty.
void OptionsTest::faults() {
    QFETCH(QString, fault);
    QFETCH(QString, effect);
    Faults f;
    std::string error;
    const bool ok = addFault(fault.toStdString(), f, error);
    QCOMPARE(ok, !effect.isEmpty());
    QCOMPARE(describe(f), effect);
    QCOMPARE(error.empty(), ok);
}

void OptionsTest::options() {
    std::string error;
    // The line mixes "--name value" with "--name=value", and gives --fault three times to check
    // that the faults add up instead of the last one winning.
    const auto o = parseOptions(
        argsOf("--baud 115200 --link /tmp/l --fault drop:1 --fault nak:18 --fault=nak:20 "
               "--eeprom-size=64 --window --line-timing --eeprom e.bin --trace t.jsonl "
               "--snapshot s.png --dump d --registers r.hex --window-at right"),
        error);
    // A failed check returns from the test, so the result is not dereferenced below when parsing
    // was refused.
    QVERIFY2(o, error.c_str());
    QCOMPARE(o->baud, 115200);
    QCOMPARE(o->link, std::string("/tmp/l"));
    QCOMPARE(describe(o->faults), QStringLiteral("drop 1; nak 18; nak 20"));
    QCOMPARE(o->eepromSize, std::size_t{64});
    QVERIFY(o->window);
    QVERIFY(o->lineTiming);
    QCOMPARE(o->eepromFile, std::string("e.bin"));
    QCOMPARE(o->tracePath, std::string("t.jsonl"));
    QCOMPARE(o->snapshotPath, std::string("s.png"));
    QCOMPARE(o->dumpDir, std::string("d"));
    QCOMPARE(o->registersFile, std::string("r.hex"));
    QCOMPARE(o->windowAt, std::string("right"));

    const auto defaults = parseOptions({}, error);
    QVERIFY(defaults);
    QCOMPARE(defaults->baud, 0); // not given: the registers' speed, 19200 by default
    QCOMPARE(defaults->eepromSize, std::size_t{131072});
    QVERIFY(!defaults->window);
    QVERIFY(!defaults->version);
    const auto version = parseOptions(argsOf("--version"), error);
    QVERIFY(version && version->version);
}

void OptionsTest::badOptions_data() {
    QTest::addColumn<QString>("args");
    QTest::newRow("speed the module cannot run at") << "--baud 12345";
    QTest::newRow("speed missing") << "--baud";
    QTest::newRow("no EEPROM") << "--eeprom-size 0";
    // 24 bits address 2^24 = 16777216 bytes; this is one more.
    QTest::newRow("EEPROM past 24-bit addresses") << "--eeprom-size 16777217";
    QTest::newRow("unknown option") << "--frobnicate";
    QTest::newRow("flag with a value") << "--window=1";
    QTest::newRow("--version with a value") << "--version=2";
    QTest::newRow("bad fault") << "--fault bogus";
    QTest::newRow("link missing") << "--link";
    // Unlike the missing values above, this reaches the parser as the single argument "--trace=",
    // with an empty value after the sign.
    QTest::newRow("empty trace path") << "--trace=";
    QTest::newRow("window at no edge") << "--window-at top";
}

void OptionsTest::badOptions() {
    QFETCH(QString, args);
    std::string error;
    QVERIFY(!parseOptions(argsOf(args), error));
    // The string starts empty for each row, so any text in it comes from this refusal.
    QVERIFY(!error.empty());
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(OptionsTest)
#include "tst_options.moc"
