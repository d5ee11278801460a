// SPDX-License-Identifier: GPL-3.0-or-later
// The register file both ways, and the check that every register text is a
// byte before anything is sent or saved.
#include "registers/RegisterFile.h"
#include "registers/RegisterSet.h"
#include "support/Files.h"
#include "support/SaveTargets.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvik;
using orvik::test::addSaveTargetRows;
using orvik::test::fileBytes;
using orvik::test::writeBytes;

namespace {

// Gives a whole register set with the same text in each box. Callers then overwrite one or two
// entries, so whatever differs in the result comes from those.
RegisterTexts allTexts(const QString& text) {
    RegisterTexts texts;
    texts.fill(text);
    return texts;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with a partner ending in _data runs once
// per row. The tests follow one chain: box texts become file digits through registerFileContent,
// digits become texts again through registerTextsFromFile, and registerValues turns texts into
// bytes. The load and save tests then put the file system around that content.
class TestRegisterFile : public QObject {
    Q_OBJECT
private slots:
    // The way back need not give the typed text: a field is two digits wide, and loading drops its
    // leading zero. So "0A" is stored as 0A and comes back as "A", while "00" keeps one digit and
    // comes back as "0". Letters keep their case in both directions.
    void fieldsBothWays_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("loaded");
        QTest::newRow("0") << "0" << QByteArray("00") << "0";
        QTest::newRow("A") << "A" << QByteArray("0A") << "A";
        QTest::newRow("F0") << "F0" << QByteArray("F0") << "F0";
        QTest::newRow("FF") << "FF" << QByteArray("FF") << "FF";
        QTest::newRow("1A") << "1A" << QByteArray("1A") << "1A";
        QTest::newRow("lower case keeps its case") << "a" << QByteArray("0a") << "a";
        QTest::newRow("a leading zero is not doubled") << "0A" << QByteArray("0A") << "A";
        QTest::newRow("two zeros") << "00" << QByteArray("00") << "0";
        QTest::newRow("many leading zeros") << "000f0" << QByteArray("f0") << "f0";
        QTest::newRow("blanks around") << " 7 " << QByteArray("07") << "7";
    }
    void fieldsBothWays() {
        QFETCH(QString, text);
        QFETCH(QByteArray, field);
        // These are the first and last index of each group: 0 to 23, 24 to 71 with the colours,
        // and 72 to 80. An offset wrong by one at a group's edge would show here.
        QFETCH(QString, loaded);
        // The text in each of the three groups, the other registers 0.
        for (const int index : {0, 23, 24, 71, 72, 80}) {
            RegisterTexts texts = allTexts(QStringLiteral("0"));
            texts[index] = text;
            const Checked<QByteArray> content = registerFileContent(texts);
            // A Checked is true when it holds a value; otherwise its problem says why, and that
            // text is printed if the check fails.
            QVERIFY2(content, qPrintable(content.problem));
            QCOMPARE(content->size(), RegisterFileSize);
            // Register i takes the two digits from offset 2 * i, so register 23 stands at 46 and
            // register 80 at 160, the last pair of the 162.
            QCOMPARE(content->mid(2 * index, 2), field);
            // Taking the tested pair out of a copy must leave 80 pairs of 00, which shows that the
            // text did not spill into a neighbour's field.
            QCOMPARE(QByteArray(*content).remove(2 * index, 2),
                     QByteArray("00").repeated(RegisterCount - 1));
            const Checked<RegisterTexts> back = registerTextsFromFile(*content);
            QVERIFY2(back, qPrintable(back.problem));
            for (int i = 0; i < RegisterCount; ++i)
                QCOMPARE((*back)[i], i == index ? loaded : QStringLiteral("0"));
        }
    }

    void contentIsInIndexOrder() {
        RegisterTexts texts;
        // Each register gets its own index as its value, from 0 up to 50 in hexadecimal, so two
        // registers that changed places could not go unnoticed.
        for (int i = 0; i < RegisterCount; ++i)
            texts[i] = QString::number(i, 16).toUpper();
        const Checked<QByteArray> content = registerFileContent(texts);
        QVERIFY(content);
        QByteArray expected;
        // The expected digits are built without the register code: index 10 gives "A", padded on
        // the left to "0A". Upper case matters because the content keeps the case of the texts.
        for (int i = 0; i < RegisterCount; ++i)
            expected += QByteArray::number(i, 16).toUpper().rightJustified(2, '0');
        QCOMPARE(*content, expected);
    }

    void onlyTheFirst162BytesCount() {
        // The tail starts with letters that are no hexadecimal digits, so a reader that checked
        // beyond offset 161 would refuse this content.
        const QByteArray content = QByteArray("1A").repeated(RegisterCount) + "GG\r\nxyz";
        const Checked<RegisterTexts> texts = registerTextsFromFile(content);
        QVERIFY2(texts, qPrintable(texts.problem));
        QCOMPARE((*texts)[80], QStringLiteral("1A"));
    }

    void badFilesAreRefusedByOffset_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("problem");
        const QByteArray good = QByteArray("00").repeated(RegisterCount);
        QTest::newRow("empty") << QByteArray()
                               << "it holds 0 bytes, and a register file holds 162 hexadecimal "
                                  "digits";
        QTest::newRow("one byte short")
            << good.left(161)
            << "it holds 161 bytes, and a register file holds 162 hexadecimal digits";
        // Offsets count from 0 in digits, not registers: 17 is the second digit of register 8. A
        // letter is quoted in the message, while a line end or a blank is given as its code.
        QTest::newRow("a letter beyond F") << QByteArray(good).replace(17, 1, "G")
                                           << "the byte at offset 17 (\"G\") is not a "
                                              "hexadecimal digit";
        QTest::newRow("a line end in the fields") << QByteArray(good).replace(160, 1, "\n")
                                                  << "the byte at offset 160 (0x0a) is not a "
                                                     "hexadecimal digit";
        // Blanks around a typed text are dropped, but in a file a blank is an error like any other
        // wrong byte.
        QTest::newRow("a blank") << QByteArray(good).replace(0, 1, " ")
                                 << "the byte at offset 0 (0x20) is not a hexadecimal digit";
    }
    void badFilesAreRefusedByOffset() {
        QFETCH(QByteArray, content);
        QFETCH(QString, problem);
        const Checked<RegisterTexts> texts = registerTextsFromFile(content);
        QVERIFY(!texts);
        QCOMPARE(texts.problem, problem);
    }

    // The name of the box follows from the index. Colours start at 24 with red, green and blue in
    // turn, so 40 is 16 places on: colour 5, second component, its green box. For the two-byte
    // entries tested here, 72 is a low byte and 77 a high byte.
    void textsThatAreNoByteAreRefusedByTheirBox_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("box");
        QTest::newRow("empty") << 0 << ""
                               << "box \"Reg 01 Mode 0\"";
        QTest::newRow("designed text") << 23 << "Text1"
                                       << "box \"Reg 28 Swivel mode line byte count \"";
        QTest::newRow("G5 as a colour") << 40 << "G5"
                                        << "Green box of \"Colour 05\"";
        // Hexadecimal 100 is 256, the first value too large for a byte.
        QTest::newRow("above a byte") << 26 << "100"
                                      << "Blue box of \"Colour 00\"";
        QTest::newRow("low byte") << 72 << "Text3"
                                  << "low byte box of \"Power up block width in bytes-1. Set to "
                                     "FFFF to disable.\"";
        QTest::newRow("high byte") << 77 << "-1"
                                   << "high byte box of \"PIC software version (checksum "
                                      "used).\"";
        // A blank inside the text is refused, although blanks around it are accepted.
        QTest::newRow("single") << 80 << "1 0"
                                << "box \"ORVIK address: 0=common address.\"";
    }
    void textsThatAreNoByteAreRefusedByTheirBox() {
        QFETCH(int, index);
        QFETCH(QString, text);
        QFETCH(QString, box);
        RegisterTexts texts = allTexts(QStringLiteral("FF"));
        // A second bad text right after the first shows that the search stops at the lowest index.
        // Index 80 has no successor, and the condition keeps the write inside the array.
        texts[index] = text;
        // Only the first bad text is named.
        if (index + 1 < RegisterCount)
            texts[index + 1] = QStringLiteral("XYZ");
        const QString message = QStringLiteral("The %1 holds \"%2\", which is not a byte in "
                                               "hexadecimal (0 to FF). ")
                                    .arg(box, text);
        // Saving and converting to bytes share the sentence that names the box and differ in the
        // ending: registerFileContent adds its own, registerValues appends the one its caller
        // passes.
        const Checked<QByteArray> content = registerFileContent(texts);
        QVERIFY(!content);
        QCOMPARE(content.problem, message + QStringLiteral("Nothing was saved."));
        const Checked<RegisterValues> values = registerValues(texts, QStringLiteral("Stop."));
        QVERIFY(!values);
        QCOMPARE(values.problem, message + QStringLiteral("Stop."));
    }

    // Loading by path: what the file system says comes first, then the
    // content's own check.
    void loadingAPath_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("problem"); // empty: loads
        const QByteArray good = QByteArray("0A").repeated(RegisterCount);
        QTest::newRow("a file") << "file" << good + "trailing" << QString();
        QTest::newRow("missing") << "missing" << QByteArray() << "no such file";
        QTest::newRow("a directory") << "directory" << QByteArray() << "it is a directory";
        QTest::newRow("a pipe") << "pipe" << QByteArray() << "it is not a plain file";
        QTest::newRow("short") << "file" << good.left(10)
                               << "it holds 10 bytes, and a register file holds 162 "
                                  "hexadecimal digits";
        QTest::newRow("not hexadecimal")
            << "file" << QByteArray(good).replace(99, 1, "x")
            << "the byte at offset 99 (\"x\") is not a hexadecimal digit";
        // Root may read a file whatever its permission bits say, so the row would fail there and
        // is left out.
        if (::geteuid() != 0)
            QTest::newRow("unreadable") << "unreadable" << good << "Permission denied";
    }
    void loadingAPath() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("regs.hex"));
        if (kind == QLatin1String("file") || kind == QLatin1String("unreadable"))
            QVERIFY(writeBytes(path, content));
        // The content has to be written first; after this the owner may write the file but not
        // read it.
        if (kind == QLatin1String("unreadable"))
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        if (kind == QLatin1String("directory"))
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("regs.hex")));
        // Opening a pipe for reading normally waits for a writer, and there is none here, so a
        // load that simply opened the path could hang the test.
        if (kind == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

        const Checked<RegisterTexts> texts = loadRegisterFile(path);
        // The problem is compared before the value, so a failure shows the message received. It
        // must be empty exactly when the texts were loaded.
        QCOMPARE(texts.problem, problem);
        QCOMPARE(bool(texts), problem.isEmpty());
        if (texts)
            for (const QString& text : *texts)
                QCOMPARE(text, QStringLiteral("A"));
    }

    // A save replaces the whole file, a longer old one included; one that
    // cannot be done says why and leaves what was there.
    void savingAPath() {
        QTemporaryDir dir;
        const QByteArray content = QByteArray("F0").repeated(RegisterCount);
        const QString path = dir.filePath(QStringLiteral("regs.hex"));
        QCOMPARE(saveRegisterFile(path, content), QString());
        QCOMPARE(fileBytes(path), content);

        // The old file holds 400 bytes and the new content 162. Writing over it without cutting it
        // off would leave 238 old bytes at the end.
        QVERIFY(writeBytes(path, QByteArray(400, '1')));
        QCOMPARE(saveRegisterFile(path, content), QString());
        QCOMPARE(fileBytes(path), content);

        const QString inMissing = dir.filePath(QStringLiteral("missing/regs.hex"));
        QVERIFY(!saveRegisterFile(inMissing, content).isEmpty());
        QVERIFY(!QFileInfo::exists(inMissing));

        const QString directory = dir.filePath(QStringLiteral("sub.hex"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub.hex")));
        QVERIFY(!saveRegisterFile(directory, content).isEmpty());
        QVERIFY(QFileInfo(directory).isDir());
        // The refused saves must not leave a stray file beside the good one. The directory sub.hex
        // is not counted, and hidden names are not listed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"regs.hex"});
    }

    // What a save may be handed: only a plain file is replaced, a link is
    // written through, and what must not become a plain file is refused.
    void savingATarget_data() { addSaveTargetRows(); }
    void savingATarget() {
        QFETCH(QString, kind);
        QFETCH(bool, saved);
        QTemporaryDir dir;
        ORVIK_SAVE_TARGET(target, dir.path(), kind, QStringLiteral("regs.hex"));
        const QByteArray content = QByteArray("F0").repeated(RegisterCount);
        const QString problem = saveRegisterFile(target.path(), content);
        // Three outcomes are told apart: a save without a problem, a refusal for a planted link,
        // and a refusal for anything else that is no plain file. For a planted link the wording
        // depends on whether the path is the link itself or leads through one to a folder.
        if (saved)
            QCOMPARE(problem, QString());
        else if (kind.startsWith(QLatin1String("planted")))
            QCOMPARE(problem, QStringLiteral("it %1 a symbolic link that another user made in a "
                                             "folder shared by all, which the system does not "
                                             "follow")
                                  .arg(kind.contains(QLatin1String("to a folder"))
                                           ? QStringLiteral("leads through")
                                           : QStringLiteral("is")));
        else
            QCOMPARE(problem, QStringLiteral("it is not a plain file"));
        // The message alone does not show what happened on disk, so the target is checked too,
        // with the expected outcome and content; an empty answer means it is as it should be.
        const QString wrong = target.check(saved, content);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    void valuesAreTheBytesOfTheTexts() {
        RegisterTexts texts;
        // Three times the index stays within a byte: the last register gets 240, or "f0", where a
        // factor of 4 would reach 320. The digits are lower case here, so both cases are read
        // across the tests.
        for (int i = 0; i < RegisterCount; ++i)
            texts[i] = QString::number(i * 3, 16);
        const Checked<RegisterValues> values = registerValues(texts, QString());
        QVERIFY(values);
        for (int i = 0; i < RegisterCount; ++i)
            QCOMPARE(int((*values)[i]), i * 3);
    }
};

// Nothing here needs a window, so the tests run on a core application without a display.
QTEST_GUILESS_MAIN(TestRegisterFile)
#include "tst_register_file.moc"
