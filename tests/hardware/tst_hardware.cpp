// SPDX-License-Identifier: GPL-3.0-or-later
// The built orvik program against a real module, on the port that
// ORVIK_TEST_PORT names: the search, a small download raw and run-length
// encoded with its transfer onto the display, a register round trip that
// puts back what it found, and text. Without such a port every test is
// skipped, with the reason.
//
// It writes 512 bytes of EEPROM at ORVIK_TEST_EEPROM (default 0x1FE00, near
// the end of a 128 KiB EEPROM, away from the power-up picture at 0) and draws
// on the display.
#include "support/BmpFile.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace orvik::test;

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run runOrvik(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral(ORVIK_PATH), args);
    Run r;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = process.exitCode();
    r.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(process.readAllStandardError());
    return r;
}

QString described(const Run& r) {
    return QStringLiteral("exit %1, stdout \"%2\", stderr \"%3\"")
        .arg(r.exitCode)
        .arg(r.out, r.err);
}

bool isCharacterDevice(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISCHR(status.st_mode);
}

} // namespace

class TestHardware : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        port_ = qEnvironmentVariable("ORVIK_TEST_PORT");
        if (port_.isEmpty())
            QSKIP("ORVIK_TEST_PORT is not set: no real module to test against");
        if (!isCharacterDevice(port_))
            QSKIP(qPrintable(QStringLiteral("ORVIK_TEST_PORT=%1 is no serial device").arg(port_)));
        const Run found = runOrvik({"probe", "--port", port_});
        if (found.exitCode != 0)
            QSKIP(qPrintable(
                QStringLiteral("no module answered on %1: %2").arg(port_, found.err.trimmed())));
        baud_ = found.out.trimmed();
        bool ok = false;
        eeprom_ =
            qEnvironmentVariable("ORVIK_TEST_EEPROM", QStringLiteral("0x1FE00")).toUInt(&ok, 0);
        QVERIFY2(ok, "ORVIK_TEST_EEPROM is no number");
        qInfo("module on %s at %s baud", qPrintable(port_), qPrintable(baud_));
    }

    // The search names each speed it tries and the one that answered, and a
    // probe at that speed alone finds the module again.
    void search() {
        const Run verbose = runOrvik({"probe", "--port", port_, "--verbose"});
        QVERIFY2(verbose.exitCode == 0, qPrintable(described(verbose)));
        QCOMPARE(verbose.out.trimmed(), baud_);
        QVERIFY2(verbose.err.endsWith(QStringLiteral("Found ORVIK on %1 Baud\n").arg(baud_)),
                 qPrintable(verbose.err));
        const Run atSpeed = runOrvik({"probe", "--port", port_, "--baud", baud_});
        QVERIFY2(atSpeed.exitCode == 0, qPrintable(described(atSpeed)));
        QCOMPARE(atSpeed.out.trimmed(), baud_);
    }

    // A 32 x 16 picture at 8 bits, downloaded and copied onto the display at
    // its top left.
    void downloadAndTransfer_data() {
        QTest::addColumn<bool>("compressed");
        QTest::newRow("raw") << false;
        QTest::newRow("run-length encoded") << true;
    }
    void downloadAndTransfer() {
        QFETCH(bool, compressed);
        QTemporaryDir dir;
        const int width = 32;
        const int height = 16;
        QByteArray stored; // bottom row first; 32 bytes need no padding
        for (int r = height - 1; r >= 0; --r) {
            QByteArray row(width / 2, char(0xE0)); // a run, then a gradient
            for (int c = width / 2; c < width; ++c)
                row.append(char(c * 8 + r));
            stored += row;
        }
        const QString path = dir.filePath(QStringLiteral("test.bmp"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bmpFile(width, height, 8, stored));
        file.close();
        QStringList args{"send",   path,        "--eeprom", QString::number(eeprom_),
                         "--show", "--display", "0",        "--port",
                         port_,    "--baud",    baud_};
        if (compressed)
            args << QStringLiteral("--compressed");
        const Run sent = runOrvik(args);
        QVERIFY2(sent.exitCode == 0, qPrintable(described(sent)));
    }

    // The 81 registers read, one colour component changed by 16 and written,
    // read back changed, then what was found written back and read again.
    void registerRoundTrip() {
        QTemporaryDir dir;
        const QString found = dir.filePath(QStringLiteral("found.hex"));
        const Run read = runOrvik({"registers", "read", found, "--port", port_, "--baud", baud_});
        QVERIFY2(read.exitCode == 0, qPrintable(described(read)));
        QFile foundFile(found);
        QVERIFY(foundFile.open(QIODevice::ReadOnly));
        const QByteArray original = foundFile.readAll();
        QCOMPARE(original.size(), 162);

        // Colour 15's blue, register 71: only its upper four bits count.
        const int at = 71 * 2;
        const int value = original.mid(at, 2).toInt(nullptr, 16);
        QByteArray changed = original;
        changed.replace(
            at, 2, QByteArray::number((value ^ 0x10) & 0xF0, 16).rightJustified(2, '0').toUpper());
        const auto writeAndReadBack = [&](const QByteArray& content, const QString& name) {
            const QString path = dir.filePath(name);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
            file.close();
            const Run write =
                runOrvik({"registers", "write", path, "--port", port_, "--baud", baud_});
            QVERIFY2(write.exitCode == 0, qPrintable(described(write)));
            const Run back = runOrvik({"registers", "read", "--port", port_, "--baud", baud_});
            QVERIFY2(back.exitCode == 0, qPrintable(described(back)));
            QCOMPARE(back.out.trimmed().toLatin1(), content);
        };
        writeAndReadBack(changed, QStringLiteral("changed.hex"));
        writeAndReadBack(original, QStringLiteral("restored.hex"));
    }

    // Text in the module's text mode, yellow on blue, at the fourth row.
    void text() {
        const Run written = runOrvik({"text", "ORVIK hardware test", "--x", "0", "--y", "3", "--fg",
                                      "14", "--bg", "1", "--port", port_, "--baud", baud_});
        QVERIFY2(written.exitCode == 0, qPrintable(described(written)));
        QCOMPARE(written.err, QString());
    }

private:
    QString port_;
    QString baud_;
    unsigned eeprom_ = 0;
};

QTEST_GUILESS_MAIN(TestHardware)
#include "tst_hardware.moc"
