// SPDX-License-Identifier: GPL-3.0-or-later
// File names as bytes: carried as text without loss, shown readably, and
// opened, looked at, listed and saved under exactly their bytes.
#include "files/FileNames.h"
#include "files/SaveFile.h"
#include "support/Files.h"
#include "support/OrdinaryUser.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvik;
using namespace orvik::test;

namespace {

// A text of UTF-16 code units, lone surrogates included.
QString units(std::initializer_list<char16_t> codes) {
    QString text;
    for (const char16_t c : codes)
        text += QChar(c);
    return text;
}

// The access rights of the file at `path`.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

class TestFileNames : public QObject {
    Q_OBJECT
private slots:
    // Bytes to text and back give the same bytes; valid UTF-8 decodes as
    // usual and encodes as Qt encodes file names, every other byte becomes
    // an escape of its own.
    void roundTrip_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QByteArray("out.hex") << "out.hex"
                               << "out.hex";
        QTest::newRow("valid, two to four bytes a character")
            << QByteArray("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80")
            << QStringLiteral("caf\u00e9 \u20ac \U0001F600")
            << QStringLiteral("caf\u00e9 \u20ac \U0001F600");
        // U+10080 is the pair D800 DC80, whose second half lies among the
        // escapes.
        QTest::newRow("valid, a low half like an escape")
            << QByteArray("\xf0\x90\x82\x80") << units({0xD800, 0xDC80}) << units({0xD800, 0xDC80});
        QTest::newRow("a Latin-1 letter")
            << QByteArray("out\xe9.hex") << units({'o', 'u', 't', 0xDCE9, '.', 'h', 'e', 'x'})
            << "out\\xe9.hex";
        QTest::newRow("lone continuation")
            << QByteArray("a\x80z") << units({'a', 0xDC80, 'z'}) << "a\\x80z";
        QTest::newRow("overlong slash")
            << QByteArray("\xc0\xaf") << units({0xDCC0, 0xDCAF}) << "\\xc0\\xaf";
        QTest::newRow("overlong, three bytes")
            << QByteArray("\xe0\x80\xaf") << units({0xDCE0, 0xDC80, 0xDCAF}) << "\\xe0\\x80\\xaf";
        QTest::newRow("truncated sequence")
            << QByteArray("\xe2\x82z") << units({0xDCE2, 0xDC82, 'z'}) << "\\xe2\\x82z";
        QTest::newRow("truncated at the end")
            << QByteArray("z\xf0\x9f\x98") << units({'z', 0xDCF0, 0xDC9F, 0xDC98})
            << "z\\xf0\\x9f\\x98";
        QTest::newRow("0xFF") << QByteArray("\xff") << units({0xDCFF}) << "\\xff";
        QTest::newRow("a surrogate's bytes")
            << QByteArray("\xed\xa0\x80") << units({0xDCED, 0xDCA0, 0xDC80}) << "\\xed\\xa0\\x80";
        QTest::newRow("lead bytes F5 to F7")
            << QByteArray("\xf5\x80\x80\x80\xf6\x8f\xbf\xbf\xf7\xbf\xbf\xbf")
            << units({0xDCF5, 0xDC80, 0xDC80, 0xDC80, 0xDCF6, 0xDC8F, 0xDCBF, 0xDCBF, 0xDCF7,
                      0xDCBF, 0xDCBF, 0xDCBF})
            << "\\xf5\\x80\\x80\\x80\\xf6\\x8f\\xbf\\xbf\\xf7\\xbf\\xbf\\xbf";
        QTest::newRow("beyond U+10FFFF")
            << QByteArray("\xf4\x90\x80\x80") << units({0xDCF4, 0xDC90, 0xDC80, 0xDC80})
            << "\\xf4\\x90\\x80\\x80";
        QTest::newRow("mixed") << QByteArray("\xc3\xa9\xe9\xc3\xa9/\xff")
                               << units({0xE9, 0xDCE9, 0xE9, '/', 0xDCFF})
                               << QStringLiteral("\u00e9\\xe9\u00e9/\\xff");
    }
    void roundTrip() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(fileNameFromBytes(bytes), text);
        QCOMPARE(fileNameToBytes(text), bytes);
        QCOMPARE(shownFileName(text), shown);
        if (QString::fromUtf8(bytes).toUtf8() == bytes)
            QCOMPARE(fileNameToBytes(text), QFile::encodeName(text));
    }

    // A file whose name is no text is listed, looked at, opened and saved
    // under its own bytes, and nothing of another name is made.
    void filesOfNamesThatAreNoText() {
        const QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path()) + "/f\xe9";
        QCOMPARE(::mkdir(folder.constData(), 0700), 0);
        // What the temporary folder cannot name to remove.
        const auto removeAll = qScopeGuard([&] {
            removeEntries(folder);
            removeEntries(QFile::encodeName(dir.path()));
        });
        const QByteArray file = folder + "/x\xe9.hex";
        QVERIFY(writeNamed(file, "old"));
        const QString folderName = fileNameFromBytes(folder);
        const QString fileName = fileNameFromBytes(file);

        QCOMPARE(folderEntries(dir.path()), QStringList{units({'f', 0xDCE9})});
        QCOMPARE(folderEntries(folderName), QStringList{units({'x', 0xDCE9, '.', 'h', 'e', 'x'})});
        QVERIFY(fileKind(folderName).isDirectory);
        const FileKind kind = fileKind(fileName);
        QVERIFY(kind.exists && kind.isFile && !kind.isDirectory);
        QCOMPARE(kind.size, 3);
        QFile opened;
        QCOMPARE(openFile(opened, fileName, QIODevice::ReadOnly), QString());
        QCOMPARE(opened.readAll(), QByteArray("old"));
        QCOMPARE(
            canonicalFilePath(folderName + QStringLiteral("/../") + folderName.section('/', -1)),
            folderName);

        QCOMPARE(saveFileAtomically(fileName, "new"), QString());
        QCOMPARE(saveFileAtomically(folderName + units({'/', 'y', 0xDCFF}), "made"), QString());
        QCOMPARE(entryNames(folder), (QList<QByteArray>{"x\xe9.hex", "y\xff"}));
        QCOMPARE(readNamed(file), QByteArray("new"));
        QCOMPARE(readNamed(folder + "/y\xff"), QByteArray("made"));
    }

    // Only a plain file is opened, and the opening never waits: a pipe
    // (here held open, so that a waiting open would not wait but open it),
    // a device and a folder are refused.
    void openingOnlyPlainFiles_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem");
        QTest::newRow("plain file") << "plain file" << QString();
        QTest::newRow("pipe") << "pipe"
                              << "it is not a plain file";
        QTest::newRow("device") << "device"
                                << "it is not a plain file";
        QTest::newRow("folder") << "folder"
                                << "it is a directory";
    }
    void openingOnlyPlainFiles() {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        const QTemporaryDir dir;
        QString path = dir.filePath(kind);
        int held = -1;
        const auto close = qScopeGuard([&] {
            if (held >= 0)
                ::close(held);
        });
        if (kind == QLatin1String("plain file")) {
            QVERIFY(writeBytes(path, "content"));
        } else if (kind == QLatin1String("pipe")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            held = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
            QVERIFY(held >= 0);
        } else if (kind == QLatin1String("device")) {
            path = QStringLiteral("/dev/null");
        } else {
            QVERIFY(QDir(dir.path()).mkdir(kind));
        }
        QFile file;
        QCOMPARE(openFile(file, path, QIODevice::ReadOnly), problem);
        QCOMPARE(file.isOpen(), problem.isEmpty());
        if (file.isOpen())
            QCOMPARE(file.readAll(), QByteArray("content"));
    }

    // Two paths are the same file when they lead to one inode, by a link or
    // a second name; a copy, or a path that leads nowhere, is another.
    void sameFile_data() {
        QTest::addColumn<QString>("other"); // in the folder of "picture.png"
        QTest::addColumn<bool>("same");
        QTest::newRow("the same name") << "picture.png" << true;
        QTest::newRow("through the folder") << "./sub/../picture.png" << true;
        QTest::newRow("a link") << "link.png" << true;
        QTest::newRow("a second name") << "second.png" << true;
        QTest::newRow("a copy") << "copy.png" << false;
        QTest::newRow("nothing") << "missing.png" << false;
        QTest::newRow("a link to nothing") << "dangling.png" << false;
    }
    void sameFile() {
        QFETCH(QString, other);
        QFETCH(bool, same);
        const QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("picture.png"));
        QVERIFY(writeBytes(picture, "picture"));
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("copy.png")), "picture"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        QVERIFY(
            QFile::link(QStringLiteral("picture.png"), dir.filePath(QStringLiteral("link.png"))));
        QVERIFY(QFile::link(QStringLiteral("missing.png"),
                            dir.filePath(QStringLiteral("dangling.png"))));
        QCOMPARE(::link(QFile::encodeName(picture).constData(),
                        QFile::encodeName(dir.filePath(QStringLiteral("second.png"))).constData()),
                 0);
        QCOMPARE(isSameFile(picture, dir.filePath(other)), same);
        QCOMPARE(isSameFile(dir.filePath(other), picture), same);
    }

    // A replaced file keeps its mode, execute bits and all, which no umask
    // gives a new one; a new file has the mode the umask allows.
    void savedFileKeepsItsMode() {
        const QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.bmp"));
        QVERIFY(writeBytes(path, "old"));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0754), 0);
        QCOMPARE(saveFileAtomically(path, "new"), QString());
        QCOMPARE(fileBytes(path), QByteArray("new"));
        QCOMPARE(modeOf(path), mode_t(0754));

        const mode_t mask = ::umask(027);
        const auto restore = qScopeGuard([mask] { ::umask(mask); });
        const QString made = dir.filePath(QStringLiteral("new.bmp"));
        QCOMPARE(saveFileAtomically(made, "made"), QString());
        QCOMPARE(modeOf(made), mode_t(0640));
    }

    // Names the save cannot take are refused, each with its reason, and
    // nothing is made: no name at all, a folder's, and a read-only file
    // (as an ordinary user: root may write one).
    void refusedNames_data() {
        QTest::addColumn<QString>("name"); // in the test's folder; "" alone
        QTest::addColumn<QString>("problem");
        QTest::newRow("empty") << QString() << "the file name is empty";
        QTest::newRow("a folder's, with a slash") << "new/"
                                                  << "it is a directory";
        QTest::newRow("read-only") << "read-only.bmp"
                                   << "Permission denied";
    }
    void refusedNames() {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        if (const QString why = ordinaryUserCannotRun("/bin/true"); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QTemporaryDir dir;
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
        const QString path = name.isEmpty() ? QString() : dir.filePath(name);
        if (name == QLatin1String("read-only.bmp")) {
            QVERIFY(writeBytes(path, "old"));
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        }
        // The child says what the save said, through a pipe.
        int reasons[2];
        QCOMPARE(::pipe(reasons), 0);
        const int status = inOrdinaryChild([&] {
            const QByteArray said = saveFileAtomically(path, "new").toUtf8();
            return ::write(reasons[1], said.constData(), size_t(said.size())) == said.size() ? 0
                                                                                             : 1;
        });
        ::close(reasons[1]);
        QByteArray said(256, '\0');
        const ssize_t length = ::read(reasons[0], said.data(), size_t(said.size()));
        ::close(reasons[0]);
        QCOMPARE(status, 0);
        said.truncate(qMax<ssize_t>(length, 0));
        QCOMPARE(QString::fromUtf8(said), problem);
        const QStringList left =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(left, name == QLatin1String("read-only.bmp") ? QStringList{name} : QStringList());
        if (name == QLatin1String("read-only.bmp"))
            QCOMPARE(fileBytes(path), QByteArray("old"));
    }

    // Names up to the system's limit are saved, new or replaced: the
    // temporary file beside keeps within the limit too.
    void longNames_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("exists");
        QTest::newRow("250 bytes, new") << 250 << false;
        QTest::newRow("255 bytes, new") << 255 << false;
        QTest::newRow("255 bytes, replaced") << 255 << true;
        QTest::newRow("254 bytes of two-byte letters, replaced") << 254 << true;
    }
    void longNames() {
        QFETCH(int, length);
        QFETCH(bool, exists);
        const QTemporaryDir dir;
        const bool letters = QByteArray(QTest::currentDataTag()).contains("letters");
        const QString name = letters ? QString(length / 2, QChar(0xE9)) : QString(length, 'n');
        QCOMPARE(fileNameToBytes(name).size(), length);
        const QString path = dir.filePath(name);
        if (exists)
            QVERIFY(writeBytes(path, "old"));
        QCOMPARE(saveFileAtomically(path, "new"), QString());
        QCOMPARE(fileBytes(path), QByteArray("new"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }
};

QTEST_GUILESS_MAIN(TestFileNames)
#include "tst_file_names.moc"
