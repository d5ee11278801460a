// SPDX-License-Identifier: GPL-3.0-or-later
// The register file window: Save and Load between the register window's
// boxes and .hex files, the overwrite question, refusals, on a scripted
// port that must see nothing after the register window's read.
#include "RegisterScript.h"

#include "registers/RegisterFile.h"
#include "registers/RegisterTexts.h"
#include "registers/gui/RegisterFileWindow.h"
#include "support/Files.h"
#include "support/SaveTargets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace orvik;
using namespace orvik::test;

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The file of the values as a read leaves them in the boxes: two upper-case
// digits a register, the colours masked to their upper four bits.
QByteArray fileOf(const RegisterValues& values) {
    QByteArray content;
    for (int i = 0; i < RegisterCount; ++i) {
        int v = values[std::size_t(i)];
        if (isColourRegister(i))
            v &= 0xF0;
        content += QByteArray::number(v, 16).toUpper().rightJustified(2, '0');
    }
    return content;
}

// The register window with a file window open on a temporary directory.
struct FileRig : ScriptedRegisters {
    FileRig() {
        files = g.session.registerFileWindow.load();
        files->setDirectory(dir.path());
        files->show();
    }
    QTemporaryDir dir;
    RegisterFileWindow* files = nullptr;
    QStringList questions;
    bool answer = false;

    // Questions are recorded apart from messages and answered with `yes`.
    void answerQuestions(bool yes) {
        answer = yes;
        ui::setMessageHandler([this](const QString& text, bool yesNo) {
            (yesNo ? questions : g.messages) << text;
            return answer;
        });
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    void typeName(const QString& name) {
        auto* field = control<QLineEdit>(files, "Text1");
        field->clear();
        QTest::keyClicks(field, name);
    }
    void click(const char* name) {
        QTest::mouseClick(control<QPushButton>(files, name), Qt::LeftButton);
    }
    QStringList listed() const {
        QStringList names;
        auto* list = control<QListWidget>(files, "File1");
        for (int i = 0; i < list->count(); ++i)
            names << list->item(i)->text();
        return names;
    }
    QList<int> barValues() const {
        QList<int> values;
        for (const QScrollBar* bar : window->colourBars)
            values << bar->value();
        return values;
    }
    void nothingSent() const { QCOMPARE(g.port->written.size(), readBytes); }
};

} // namespace

class TestRegisterFileWindow : public QObject {
    Q_OBJECT
private slots:
    // A new window: its captions, an empty name box, only .hex files listed;
    // Cancel unloads it.
    void opensEmptyAndListsOnlyRegisterFiles() {
        FileRig r;
        QVERIFY(r.dir.isValid());
        QCOMPARE(r.files->objectName(), QStringLiteral("Form6"));
        QCOMPARE(r.files->windowTitle(), QStringLiteral("Form6"));
        QCOMPARE(control<QPushButton>(r.files, "Command1")->text(), QStringLiteral("Load"));
        QCOMPARE(control<QPushButton>(r.files, "Command3")->text(), QStringLiteral("Save"));
        QCOMPARE(control<QPushButton>(r.files, "Command2")->text(), QStringLiteral("Cancel"));
        QCOMPARE(control<QLineEdit>(r.files, "Text1")->text(), QString());
        QVERIFY(control<QListWidget>(r.files, "Dir1"));
        QVERIFY(control<QComboBox>(r.files, "Drive1"));
        // Only .hex files are listed.
        QVERIFY(writeFile(r.path("a.hex"), "x"));
        QVERIFY(writeFile(r.path("b.bmp"), "x"));
        r.files->fileLists->refreshFiles();
        QCOMPARE(r.listed(), QStringList{"a.hex"});
        // Cancel unloads it.
        r.click("Command2");
        QVERIFY(!r.g.session.registerFileWindow.loaded());
    }

    // Save writes the boxes as they stand, adds the extension (compared with
    // its letter case), lists the new file and leaves the window open.
    void saveWritesTheBoxesAndStaysOpen() {
        FileRig r;
        control<QLineEdit>(r.window, "Text1(5)")->setText(QStringLiteral("a"));
        QByteArray expected = fileOf(r.values);
        expected.replace(2 * 5, 2, "0a");

        r.typeName(QStringLiteral("regs"));
        QCOMPARE(r.g.session.filePath, r.path("regs"));
        r.click("Command3");
        QVERIFY2(r.g.messages.isEmpty(), qPrintable(r.g.messages.join('\n')));
        QCOMPARE(readFile(r.path("regs.hex")), expected);
        QCOMPARE(control<QLineEdit>(r.files, "Text1")->text(), QStringLiteral("regs.hex"));
        QCOMPARE(r.g.session.filePath, r.path("regs.hex"));
        QVERIFY(r.g.session.registerFileWindow.loaded());
        QCOMPARE(r.listed(), QStringList{"regs.hex"});
        r.nothingSent();

        r.typeName(QStringLiteral("regs.HEX"));
        r.click("Command3");
        QCOMPARE(readFile(r.path("regs.HEX.hex")), expected);
        QStringList listed = r.listed();
        listed.sort();
        QCOMPARE(listed, (QStringList{"regs.HEX.hex", "regs.hex"}));
    }

    // A name that stands for a file on disk asks "File already exists do you
    // want to over write?" once, whether the list shows it or not: No leaves
    // the file as it was, Yes replaces it; the window stays open either way.
    void overwriteIsAsked_data() {
        QTest::addColumn<QString>("existing"); // from the listed folder
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("listed");
        QTest::newRow("listed") << "regs.hex"
                                << "regs.hex" << true;
        QTest::newRow("listed, typed without its extension") << "regs.hex"
                                                             << "regs" << true;
        QTest::newRow("made after the list was filled") << "late.hex"
                                                        << "late.hex" << false;
        QTest::newRow("hidden") << ".x.hex"
                                << ".x.hex" << false;
        QTest::newRow("in the parent folder") << "../victim.hex"
                                              << "../victim.hex" << false;
    }
    void overwriteIsAsked() {
        QFETCH(QString, existing);
        QFETCH(QString, typed);
        QFETCH(bool, listed);
        FileRig r;
        QVERIFY(QDir(r.dir.path()).mkdir(QStringLiteral("in")));
        r.files->setDirectory(r.path(QStringLiteral("in")));
        r.files->fileLists->refreshFiles();
        const QString path = r.path(QStringLiteral("in/") + existing);
        QVERIFY(writeFile(path, "old"));
        if (listed)
            r.files->fileLists->refreshFiles();
        QCOMPARE(r.listed().contains(existing), listed);
        r.answerQuestions(false);
        r.typeName(typed);
        r.click("Command3");
        QCOMPARE(r.questions,
                 QStringList{QStringLiteral("File already exists do you want to over write?")});
        QCOMPARE(readFile(path), QByteArray("old"));
        QVERIFY(r.g.session.registerFileWindow.loaded());

        r.answerQuestions(true);
        r.click("Command3");
        QCOMPARE(r.questions.size(), 2);
        QCOMPARE(readFile(path), fileOf(r.values));
        QVERIFY(r.g.session.registerFileWindow.loaded());
        // A new name is written without a question.
        r.typeName(QStringLiteral("new"));
        r.click("Command3");
        QCOMPARE(r.questions.size(), 2);
        QCOMPARE(readFile(r.path(QStringLiteral("in/new.hex"))), fileOf(r.values));
        QVERIFY(r.listed().contains(QStringLiteral("new.hex")));
        QVERIFY(r.g.messages.isEmpty());
        r.nothingSent();
    }

    // The folder list shows folders and links to them; a link to a device,
    // a link to nothing and a pipe are no folders.
    void foldersListedAreFolders() {
        FileRig r;
        QDir dir(r.dir.path());
        QVERIFY(dir.mkdir(QStringLiteral("real")));
        QVERIFY(QFile::link(r.path("real"), r.path("linked")));
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), r.path("device")));
        QVERIFY(QFile::link(r.path("missing"), r.path("dangling")));
        QCOMPARE(::mkfifo(QFile::encodeName(r.path("pipe")).constData(), 0600), 0);
        r.files->setDirectory(r.path("real"));
        r.files->setDirectory(r.dir.path());
        auto* list = control<QListWidget>(r.files, "Dir1");
        QStringList below;
        for (int i = list->currentRow() + 1; i < list->count(); ++i)
            below << list->item(i)->text();
        QCOMPARE(below, (QStringList{"linked", "real"}));
    }

    // A file and a folder whose names are no text are listed with those
    // bytes written out; the file picked is saved to and loaded from under
    // exactly its own name.
    void namesThatAreNoText() {
        FileRig r;
        const QByteArray folder = QFile::encodeName(r.dir.path());
        const auto removeAll = qScopeGuard([&] { removeEntries(folder); });
        const QByteArray file = folder + "/x\xe9.hex";
        QVERIFY(writeNamed(file, "old"));
        QCOMPARE(::mkdir((folder + "/d\xe9").constData(), 0700), 0);
        r.files->setDirectory(QDir::rootPath());
        r.files->setDirectory(r.dir.path());
        QCOMPARE(r.listed(), QStringList{"x\\xe9.hex"});
        auto* folders = control<QListWidget>(r.files, "Dir1");
        QCOMPARE(folders->item(folders->count() - 1)->text(), QStringLiteral("d\\xe9"));

        control<QLineEdit>(r.window, "Text1(5)")->setText(QStringLiteral("a"));
        QByteArray expected = fileOf(r.values);
        expected.replace(2 * 5, 2, "0a");
        auto* list = control<QListWidget>(r.files, "File1");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0)).center());
        QCOMPARE(control<QLineEdit>(r.files, "Text1")->text(), QStringLiteral("x\\xe9.hex"));
        r.answerQuestions(true);
        r.click("Command3");
        QCOMPARE(r.questions.size(), 1);
        QVERIFY2(r.g.messages.isEmpty(), qPrintable(r.g.messages.join('\n')));
        QCOMPARE(entryNames(folder), (QList<QByteArray>{"d\xe9", "x\xe9.hex"}));
        QCOMPARE(readNamed(file), expected);

        control<QLineEdit>(r.window, "Text1(5)")->setText(QStringLiteral("b"));
        r.click("Command1");
        QVERIFY2(r.g.messages.isEmpty(), qPrintable(r.g.messages.join('\n')));
        QCOMPARE(control<QLineEdit>(r.window, "Text1(5)")->text(), QStringLiteral("a"));
        r.nothingSent();
    }

    void saveAndLoadRoundTrip() {
        FileRig r;
        const RegisterTexts saved = r.window->registerTexts();
        r.typeName(QStringLiteral("round"));
        r.click("Command3");
        for (int i = 0; i < RegisterCount; ++i)
            r.window->registerBox(i)->setText(QStringLiteral("77"));
        r.window->colourBars[4]->setValue(0);
        // Picked from the list, then loaded.
        auto* list = control<QListWidget>(r.files, "File1");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0)).center());
        QCOMPARE(r.g.session.filePath, r.path("round.hex"));
        r.click("Command1");
        QVERIFY2(r.g.messages.isEmpty(), qPrintable(r.g.messages.join('\n')));
        QCOMPARE(r.window->registerTexts(), saved);
        for (int k = 0; k < 48; ++k)
            QCOMPARE(r.window->colourBars[k]->value(), lenientHexValue(saved[24 + k]));
        QVERIFY(!r.g.session.registerFileWindow.loaded());
        r.nothingSent();
    }

    // A colour field sets its bar; when the bar moves, its change rewrites
    // the box in the shown form and recolours the swatch.
    void loadMovesTheBars_data() {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<int>("barBefore");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("barAfter");
        QTest::newRow("0a with the bar elsewhere") << QByteArray("0a") << 0 << "A" << 10;
        QTest::newRow("0a with the bar at 10") << QByteArray("0a") << 10 << "a" << 10;
        // Beyond the bar's end: the bar goes there, the box keeps the text.
        QTest::newRow("above F0, the bar elsewhere") << QByteArray("FF") << 0 << "FF" << 240;
        QTest::newRow("above F0, the bar at its end") << QByteArray("f1") << 240 << "f1" << 240;
        QTest::newRow("00") << QByteArray("00") << 16 << "0" << 0;
        QTest::newRow("1a") << QByteArray("1a") << 0 << "1A" << 26;
    }
    void loadMovesTheBars() {
        QFETCH(QByteArray, field);
        QFETCH(int, barBefore);
        QFETCH(QString, text);
        QFETCH(int, barAfter);
        FileRig r;
        QByteArray content = fileOf(r.values);
        content.replace(2 * (24 + 7), 2, field);
        QVERIFY(writeFile(r.path("bars.hex"), content));
        r.window->colourBars[7]->setValue(barBefore);
        r.typeName(QStringLiteral("bars.hex"));
        r.click("Command1");
        QVERIFY2(r.g.messages.isEmpty(), qPrintable(r.g.messages.join('\n')));
        QCOMPARE(r.window->colourText(7), text);
        QCOMPARE(r.window->colourBars[7]->value(), barAfter);
        QCOMPARE(r.window->swatches[2]->fillColour(), r.window->tableColour(2));
    }

    // Each file that cannot be loaded gets one message naming its path and
    // why; no box and no bar changes, and the window stays open.
    void badFilesChangeNoBox_data() {
        QTest::addColumn<QString>("name"); // in the temporary directory; "" for none chosen
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason"); // "" for the content's own problem
        const QByteArray good = QByteArray("12").repeated(81);
        QTest::newRow("short") << "short.hex" << good.left(100) << "";
        QTest::newRow("not hexadecimal")
            << "bad.hex" << QByteArray(good).replace(150, 1, "x") << "";
        QTest::newRow("missing") << "missing.hex" << QByteArray() << "no such file";
        QTest::newRow("a directory") << "dir.hex" << QByteArray() << "it is a directory";
        QTest::newRow("a pipe") << "pipe.hex" << QByteArray() << "it is not a plain file";
        QTest::newRow("nothing chosen") << "" << QByteArray() << "";
    }
    void badFilesChangeNoBox() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        FileRig r;
        const QString path = name.isEmpty() ? QString() : r.path(name);
        if (!content.isEmpty()) {
            QVERIFY(writeFile(path, content));
            reason = registerTextsFromFile(content).problem;
            QVERIFY(!reason.isEmpty());
        }
        if (name == QLatin1String("dir.hex"))
            QVERIFY(QDir(r.dir.path()).mkdir(name));
        if (name == QLatin1String("pipe.hex"))
            QCOMPARE(::mkfifo(qPrintable(path), 0600), 0);
        r.g.session.filePath = path;
        const RegisterTexts before = r.window->registerTexts();
        const QList<int> barsBefore = r.barValues();
        r.click("Command1");
        QCOMPARE(r.g.messages.size(), 1);
        if (name.isEmpty())
            QCOMPARE(r.g.messages.first(),
                     QStringLiteral("No file has been chosen: click a register file in the list "
                                    "or type its name, then Load."));
        else
            QCOMPARE(r.g.messages.first(), QStringLiteral("Cannot load %1: %2.").arg(path, reason));
        QCOMPARE(r.window->registerTexts(), before);
        QCOMPARE(r.barValues(), barsBefore);
        QVERIFY(r.g.session.registerFileWindow.loaded());
        r.nothingSent();
    }

    // A box that holds no byte refuses the save before the question: the
    // file on disk stays as it was.
    void saveRefusesATextThatIsNoByte() {
        FileRig r;
        QVERIFY(writeFile(r.path("regs.hex"), "old"));
        r.files->fileLists->refreshFiles();
        r.answerQuestions(true);
        control<QLineEdit>(r.window, "Text2(7)")->setText(QStringLiteral("G5"));
        r.typeName(QStringLiteral("regs"));
        r.click("Command3");
        QCOMPARE(r.g.messages, QStringList{registerFileContent(r.window->registerTexts()).problem});
        QVERIFY2(r.g.messages.first().contains(QLatin1String("\"G5\"")),
                 qPrintable(r.g.messages.first()));
        QVERIFY(r.questions.isEmpty());
        QCOMPARE(readFile(r.path("regs.hex")), QByteArray("old"));
    }

    // A save whose write is cut short (here by a file size limit, which holds
    // for root as well) is refused and leaves the old file whole, with no
    // file of its own left beside it.
    void aFailedSaveLeavesTheOldFile() {
        FileRig r;
        QVERIFY(writeFile(r.path("regs.hex"), "old content"));
        r.files->fileLists->refreshFiles();
        r.answerQuestions(true);
        r.typeName(QStringLiteral("regs.hex"));
        rlimit before{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        rlimit small = before;
        small.rlim_cur = 100;
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        r.click("Command3");
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previous);
        QCOMPARE(r.g.messages,
                 QStringList{QStringLiteral("Cannot save %1: only 100 of its 162 bytes could be "
                                            "written.")
                                 .arg(r.path("regs.hex"))});
        QCOMPARE(readFile(r.path("regs.hex")), QByteArray("old content"));
        QCOMPARE(QDir(r.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"regs.hex"});
    }

    void saveToADirectoryIsRefused() {
        FileRig r;
        QVERIFY(QDir(r.dir.path()).mkdir(QStringLiteral("taken.hex")));
        r.typeName(QStringLiteral("taken.hex"));
        r.click("Command3");
        QCOMPARE(r.g.messages.size(), 1);
        QVERIFY2(r.g.messages.first().startsWith(
                     QStringLiteral("Cannot save %1: ").arg(r.path("taken.hex"))),
                 qPrintable(r.g.messages.first()));
        QVERIFY(QFileInfo(r.path("taken.hex")).isDir());
        QVERIFY(QDir(r.dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    // Save through the window to each kind of path: a plain file is
    // replaced, a link written through; the others are refused with one
    // message and stay as they were.
    void saveTargets_data() { addSaveTargetRows(); }
    void saveTargets() {
        QFETCH(QString, kind);
        QFETCH(bool, saved);
        FileRig r;
        ORVIK_SAVE_TARGET(target, r.dir.path(), kind, QStringLiteral("regs.hex"));
        r.files->setDirectory(QFileInfo(target.path()).path());
        r.answerQuestions(true);
        r.typeName(QStringLiteral("regs.hex"));
        r.click("Command3");
        if (saved) {
            QVERIFY2(r.g.messages.isEmpty(), qPrintable(r.g.messages.join('\n')));
        } else {
            QCOMPARE(r.g.messages.size(), 1);
            QVERIFY2(r.g.messages.first().startsWith(
                         QStringLiteral("Cannot save %1: ").arg(target.path())),
                     qPrintable(r.g.messages.first()));
        }
        const QString wrong = target.check(saved, fileOf(r.values));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        r.nothingSent();
    }

    // Load with the register window closed: a new one reads the module, then
    // takes the file's texts.
    void loadIntoAClosedRegisterWindowReadsTheModuleFirst() {
        FileRig r;
        const RegisterValues inFile = sampleValues(0x10);
        QVERIFY(writeFile(r.path("regs.hex"), fileOf(inFile)));
        r.g.session.registerWindow.unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        scriptRead(*r.g.port, r.values);
        r.typeName(QStringLiteral("regs.hex"));
        r.click("Command1");
        QVERIFY(r.g.session.registerWindow.loaded());
        QCOMPARE(r.g.port->written.size(), 2 * r.readBytes);
        QVERIFY(r.g.messages.isEmpty());
        QCOMPARE(r.g.session.registerWindow.load()->registerTexts()[3], hexText(inFile[3]));
        QVERIFY(inFile[3] != r.values[3]);
    }
};

QTEST_MAIN(TestRegisterFileWindow)
#include "tst_register_file_window.moc"
