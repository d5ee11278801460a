// SPDX-License-Identifier: GPL-3.0-or-later
// A signal while a layout is planned, the built program end to end: the
// run says that nothing was written, and nothing was.
#include "support/Files.h"
#include "support/OrvikRun.h"
#include "support/ProcessStatus.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace orvik::test;

namespace {

// A picture of noise, slow to convert and dither.
bool writeNoise(const QString& path, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525U + 1013904223U;
            image.setPixel(x, y, state >> 8);
        }
    return image.save(path);
}

// A layout of `count` pictures of the same file, each converted on its own:
// seconds of planning under the sanitizers, the signal being heard between
// two pictures.
QByteArray slowLayout(int count) {
    QByteArray pictures;
    for (int i = 0; i < count; ++i)
        pictures += QStringLiteral(R"(%1{"name": "p%2", "file": "noise.png", "size": "320x240"})")
                        .arg(i ? QStringLiteral(",\n") : QString())
                        .arg(i)
                        .toUtf8();
    return R"({"panel": ")" + QByteArray(ORVIK_EXAMPLES) +
           R"(/panel-4bit.hex", "eepromSize": 16777216, "pictures": [)" + pictures + "]}";
}

} // namespace

class TestCliInterrupt : public QObject {
    Q_OBJECT

private slots:
    // Ctrl-C or SIGTERM while `layout plan` or `layout export` plans: exit
    // 128 + the signal's number, "nothing was written", and no output.
    void planningInterrupted_data() {
        QTest::addColumn<QStringList>("command"); // the layout's and the outputs' names
        QTest::addColumn<int>("signal");
        QTest::newRow("layout plan, Ctrl-C")
            << QStringList{"layout", "plan", "layout.json"} << int(SIGINT);
        QTest::newRow("layout export, SIGTERM")
            << QStringList{"layout",  "export",     "layout.json", "--map",   "map.json",
                           "--image", "eeprom.bin", "--header",    "eeprom.h"}
            << int(SIGTERM);
    }
    void planningInterrupted() {
        QFETCH(QStringList, command);
        QFETCH(int, signal);
        QTemporaryDir dir;
        QVERIFY(writeNoise(dir.filePath("noise.png"), 640, 480));
        QVERIFY(writeBytes(dir.filePath("layout.json"), slowLayout(64)));
        QProcess process;
        process.setWorkingDirectory(dir.path());
        startOrvik(process, command);
        QVERIFY(process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(catches(process.processId(), signal), 20000);
        QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
        const Run r = finished(process);
        QCOMPARE(r.err, QStringLiteral("orvik: interrupted; nothing was written\n"));
        QCOMPARE(r.exitCode, 128 + signal);
        QCOMPARE(r.out, QString());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 (QStringList{"layout.json", "noise.png"}));
    }
};

QTEST_MAIN(TestCliInterrupt)
#include "tst_cli_interrupt.moc"
