// SPDX-License-Identifier: GPL-3.0-or-later
// The image chooser, headless: listing, picking, moving between directories
// and file systems, and what OK and Cancel leave in the main window.
#include "image/gui/ImageChooser.h"
#include "support/BmpFile.h"
#include "support/Files.h"
#include "support/GuiSession.h"
#include "ui/gui/Controls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace orvik;
using namespace orvik::test;

namespace {

// 3 x 2 at 24 bits: rows of 9 bytes padded to 12.
const QByteArray colourRows = QByteArray::fromHex("0000ff00ff00ff0000000000"
                                                  "ffffff808080000000000000");
// 5 x 3 at 1 bit: rows of 1 byte padded to 4.
const QByteArray monoRows = QByteArray::fromHex("a8000000"
                                                "50000000"
                                                "f8000000");

// The order of the rows is kept, so comparing the result with a QStringList checks which entries
// are listed, how many there are and how they are sorted.
QStringList texts(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// The directory list's chain for a directory: the root, then each name on
// the way down.
QStringList chainTo(const QString& directory) {
    // SkipEmptyParts drops the empty piece before the leading slash: "/tmp/x" gives "/", "tmp",
    // "x", and "/" alone gives just "/". The position of a name in the result is therefore also
    // its depth below the root.
    return QStringList{QStringLiteral("/")} + directory.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Null when no row has exactly this text. If two rows share a text, the upper one is returned; in
// Dir1, where the chain comes before the subdirectories, that is the ancestor.
QListWidgetItem* itemNamed(QListWidget* list, const QString& text) {
    const auto found = list->findItems(text, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

// A failed QVERIFY2 leaves just this helper: the test is marked as failed, but its caller goes on
// with the next line.
void clickItem(QListWidget* list, const QString& text) {
    QListWidgetItem* item = itemNamed(list, text);
    QVERIFY2(item, qPrintable(text + " is not listed"));
    // visualItemRect is in viewport coordinates, so a row scrolled out of sight has a rectangle
    // outside the viewport and the click would miss it. Scrolling has to come before the rectangle
    // is taken.
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

void doubleClickItem(QListWidget* list, const QString& text) {
    QListWidgetItem* item = itemNamed(list, text);
    QVERIFY2(item, qPrintable(text + " is not listed"));
    list->scrollToItem(item);
    // A double click as the mouse makes it: the first click, then the second
    // press that the system reports as a double click.
    const QPoint at = list->visualItemRect(item).center();
    // The point is worked out before the first click and the item is not used after it, so the
    // helper does not depend on the row still existing once the list has reacted to that click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

// What OK may change in the main window and the session.
struct MainState {
    QString text1, label2, label5, text4, text5;
    // The cache key of the pixmap, not its contents. Setting a newly read pixmap gives another key
    // even if the pixels are equal, so an unchanged key shows that the picture was not replaced at
    // all.
    qint64 picture;
    bool check1, command2;
    BitmapInfo bitmap;

    // Takes the state at the moment of the call. The values are matched to the fields by position,
    // and several neighbours are QStrings, so a swapped pair would still compile: keep the list in
    // the order of the declarations.
    static MainState of(GuiSession& g) {
        MainWindow* f = g.mainWindow();
        return {control<QLineEdit>(f, "Text1")->text(),
                control<QLabel>(f, "Label2")->text(),
                control<QLabel>(f, "Label5")->text(),
                control<QLineEdit>(f, "Text4")->text(),
                control<QLineEdit>(f, "Text5")->text(),
                control<QLabel>(f, "Image1")->pixmap().cacheKey(),
                control<QCheckBox>(f, "Check1")->isChecked(),
                control<QPushButton>(f, "Command2")->isEnabled(),
                g.session.loadedPicture().bitmap};
    }
    // Call it on the earlier snapshot and pass the later one, since QCOMPARE takes the actual
    // value first and the expected one second. It stops at the first difference, and of the bitmap
    // it looks at width, height and pixels.
    void compare(const MainState& now) const {
        QCOMPARE(now.text1, text1);
        QCOMPARE(now.label2, label2);
        QCOMPARE(now.label5, label5);
        QCOMPARE(now.text4, text4);
        QCOMPARE(now.text5, text5);
        QCOMPARE(now.picture, picture);
        QCOMPARE(now.check1, check1);
        QCOMPARE(now.command2, command2);
        QCOMPARE(now.bitmap.width, bitmap.width);
        QCOMPARE(now.bitmap.height, bitmap.height);
        QCOMPARE(now.bitmap.pixels, bitmap.pixels);
    }
};

} // namespace

// Tests that drive the image chooser through its controls and read the results from the session
// and the main window. They share one temporary directory, which is also the current directory
// while they run, but each test that needs windows builds its own GuiSession. Some tests compare
// the complete listing of the shared directory, so a file added by one test must be gone before
// the next. The pointer to the chooser is fetched anew with each opening, because a successful OK
// or a Cancel unloads the window.
class TestImageChooser : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString base; // the temporary directory as the current directory names it
    QString startDir;

    // Opening with WriteOnly empties an existing file, so tests can call this again to change a
    // file on disk. The name may contain a subdirectory, which must exist already. A failure ends
    // the whole run, as the tests after it would have nothing to work on.
    void write(const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write the test file %s", qPrintable(name));
    }

    // Shows the chooser and hands back its window. While that window stays loaded, load() returns
    // the same object, which refusedFileChangesNothing checks; after it is unloaded, open() must
    // be called again.
    static ImageChooser* open(GuiSession& g) {
        g.session.imageChooser.show();
        return g.session.imageChooser.load();
    }

    // Opens the chooser, clicks the file, presses OK.
    void load(GuiSession& g, const QString& name) {
        // The name must be listed in File1 for the directory the chooser opens on. Whether OK
        // succeeded is left to the caller, who can look at g.messages and at loaded().
        ImageChooser* chooser = open(g);
        clickItem(control<QListWidget>(chooser, "File1"), name);
        QTest::mouseClick(control<QPushButton>(chooser, "Command1"), Qt::LeftButton);
    }

private slots:
    // Qt Test runs this once before the tests. The directories have to be made before
    // sub/inner.bmp is written, since opening a file does not create the directory it lies in.
    void initTestCase() {
        QVERIFY(dir.isValid());
        write(QStringLiteral("colour.bmp"), bmpFile(3, 2, 24, colourRows));
        write(QStringLiteral("LOGO.BMP"), bmpFile(5, 3, 1, monoRows));
        // The name fits and the first two bytes are those of a bitmap, but no valid header
        // follows: the file is listed and can be picked, yet yields no picture.
        write(QStringLiteral("broken.bmp"), QByteArray("BM not a picture"));
        write(QStringLiteral("notes.txt"), QByteArray("text"));
        // Has ".bmp" in the middle of its name, so a name test that did not look at the end would
        // list it by mistake.
        write(QStringLiteral("colour.bmp.txt"), QByteArray("text"));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("sub/deeper")));
        // A directory whose name looks like a bitmap: it belongs in Dir1 and must stay out of
        // File1.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.bmp")));
        write(QStringLiteral("sub/inner.bmp"), bmpFile(5, 3, 1, monoRows));
        startDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        // Read back from the system instead of taken from dir.path(): if the temporary path leads
        // through a symbolic link, the two spell the same place differently, and comparisons with
        // chooser->directory() would fail.
        base = QDir::currentPath();
    }
    // The current directory is moved back before the destructor of dir removes the temporary
    // directory, so the process is not left standing in a directory that is gone.
    void cleanupTestCase() { QDir::setCurrent(startDir); }

    void joinFilePath_data() {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("joined");
        QTest::newRow("directory") << "/home/user/images"
                                   << "/home/user/images/LOGO.BMP";
        // The root and the path with a trailing slash already end in a separator. Adding another
        // without looking would give "//LOGO.BMP" and "/mnt/usb//LOGO.BMP".
        QTest::newRow("root") << "/"
                              << "/LOGO.BMP";
        QTest::newRow("trailing slash") << "/mnt/usb/"
                                        << "/mnt/usb/LOGO.BMP";
    }
    void joinFilePath() {
        QFETCH(QString, directory);
        QFETCH(QString, joined);
        QCOMPARE(ui::joinFilePath(directory, QStringLiteral("LOGO.BMP")), joined);
    }

    void drivesStartAtRoot() {
        const QList<ui::MountedDrive> drives = ui::mountedDrives();
        QVERIFY(!drives.isEmpty());
        QCOMPARE(drives.first().root, QStringLiteral("/"));
        // Collects the roots met so far, so that a mount point listed twice is caught at its
        // second appearance.
        QStringList roots;
        for (const ui::MountedDrive& d : drives) {
            QVERIFY2(QFileInfo(d.root).isDir(), qPrintable(d.root));
            QVERIFY2(!d.root.startsWith(QStringLiteral("/proc")), qPrintable(d.root));
            QVERIFY2(!roots.contains(d.root), qPrintable(d.root));
            roots << d.root;
        }
    }

    void opensOnCurrentDirectory() {
        GuiSession g;
        ImageChooser* chooser = open(g);
        QCOMPARE(chooser->objectName(), QStringLiteral("Form2"));
        QCOMPARE(chooser->windowTitle(), QStringLiteral("File"));
        // The mask holds both hints, so the check fails if either of the two buttons is offered.
        QVERIFY(!(chooser->windowFlags() &
                  (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(control<QPushButton>(chooser, "Command1")->text(), QStringLiteral("OK"));
        QCOMPARE(control<QPushButton>(chooser, "Command2")->text(), QStringLiteral("Cancel"));
        QCOMPARE(control<QGroupBox>(chooser, "Frame1")->title(), QStringLiteral("Preview"));
        // Image1 is a child of Frame1, so its geometry counts from the corner of the frame, not of
        // the window. theWindowGrowsWithItsLists relies on this.
        QCOMPARE(control<QLabel>(chooser, "Image1")->parentWidget(),
                 control<QGroupBox>(chooser, "Frame1"));

        QCOMPARE(chooser->directory(), base);
        // Upper-case names match; other files, and directories named like
        // bitmaps, do not.
        QCOMPARE(texts(control<QListWidget>(chooser, "File1")),
                 QStringList({"broken.bmp", "colour.bmp", "LOGO.BMP"}));
        QCOMPARE(texts(control<QListWidget>(chooser, "Dir1")),
                 chainTo(base) + QStringList({"folder.bmp", "sub"}));
        QCOMPARE(control<QComboBox>(chooser, "Drive1")->itemData(0).toString(),
                 QStringLiteral("/"));
        // The first entry is the root, but the selected one is the file system the directory lies
        // on. With a separate file system mounted on /tmp, for example, that would be "/tmp" for a
        // directory below it.
        const QString drive = control<QComboBox>(chooser, "Drive1")->currentData().toString();
        QCOMPARE(drive, QStorageInfo(base).rootPath());
        QVERIFY(control<QLineEdit>(chooser, "Text1")->text().isEmpty());
        QVERIFY(control<QLabel>(chooser, "Image1")->pixmap().isNull());
        QVERIFY(g.session.filePath.isEmpty());
    }

    void clickingFilePicksIt() {
        GuiSession g;
        ImageChooser* chooser = open(g);
        // LOGO.BMP is a 5 x 3 picture, smaller than the preview, and is shown at its own size.
        clickItem(control<QListWidget>(chooser, "File1"), QStringLiteral("LOGO.BMP"));
        QCOMPARE(g.session.filePath, base + QStringLiteral("/LOGO.BMP"));
        QCOMPARE(control<QLineEdit>(chooser, "Text1")->text(), QStringLiteral("LOGO.BMP"));
        QCOMPARE(control<QLabel>(chooser, "Image1")->pixmap().size(), QSize(5, 3));

        // A file that holds no picture clears the preview left by the last.
        control<QListWidget>(chooser, "File1")->setCurrentRow(0);
        QCOMPARE(g.session.filePath, base + QStringLiteral("/broken.bmp"));
        QCOMPARE(control<QLineEdit>(chooser, "Text1")->text(), QStringLiteral("broken.bmp"));
        QVERIFY(control<QLabel>(chooser, "Image1")->pixmap().isNull());

        // Another window wrote filePath since: clicking the selected file
        // again picks it anew.
        g.session.filePath = QStringLiteral("/elsewhere/registers.hex");
        // broken.bmp is already the current row, so the list has no change of row to report here.
        // The pick has to come from the click itself.
        clickItem(control<QListWidget>(chooser, "File1"), QStringLiteral("broken.bmp"));
        QCOMPARE(g.session.filePath, base + QStringLiteral("/broken.bmp"));
        QVERIFY(g.messages.isEmpty());
    }

    // A picture larger than the preview is kept at the size it is shown, in
    // each direction it passes it: no more of it is held than is shown.
    void previewKeptAtTheSizeShown_data() {
        QTest::addColumn<QSize>("picture");
        QTest::newRow("larger both ways") << QSize(1600, 1200);
        // Just the width goes beyond the preview, so just the width may be cut down; the height
        // has to stay at 8.
        QTest::newRow("wider, not taller") << QSize(1600, 8);
    }
    void previewKeptAtTheSizeShown() {
        QFETCH(QSize, picture);
        QImage image(picture, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString name = QStringLiteral("large.png");
        QVERIFY(image.save(dir.filePath(name)));
        // The guard also runs when a failed check returns early. A large.png left behind would
        // turn up in the complete listings that later tests compare.
        const auto removed = qScopeGuard([&] { QFile::remove(dir.filePath(name)); });
        GuiSession g;
        ImageChooser* chooser = open(g);
        chooser->fileLists->refreshFiles();
        clickItem(control<QListWidget>(chooser, "File1"), name);
        const auto* preview = control<QLabel>(chooser, "Image1");
        // Makes sure the case means something: if the preview were as wide as the picture, the
        // next comparison would hold without anything having been cut.
        QVERIFY(preview->width() < picture.width());
        // boundedTo takes the smaller value in each direction on its own. For a preview of 100 x
        // 50, 1600 x 1200 gives 100 x 50 and 1600 x 8 gives 100 x 8.
        QCOMPARE(preview->pixmap().size(), picture.boundedTo(preview->size()));
        // The picture has a single colour and PNG loses nothing, so the pixel must match exactly
        // whichever part of the picture it came from.
        QCOMPARE(preview->pixmap().toImage().pixel(0, 0), QColor(Qt::darkCyan).rgb());
    }

    // A click on the file already picked, with filePath as that click left
    // it, picks nothing anew: the preview is not read again.
    void clickingThePickedFileAgainReadsNothing() {
        write(QStringLiteral("same.bmp"), bmpFile(5, 3, 1, monoRows));
        // Removes the extra file on early returns too, so that the listings compared in other
        // tests stay as initTestCase made them.
        const auto removed =
            qScopeGuard([this] { QFile::remove(dir.filePath(QStringLiteral("same.bmp"))); });
        GuiSession g;
        ImageChooser* chooser = open(g);
        auto* files = control<QListWidget>(chooser, "File1");
        chooser->fileLists->refreshFiles();
        clickItem(files, QStringLiteral("same.bmp"));
        QCOMPARE(control<QLabel>(chooser, "Image1")->pixmap().size(), QSize(5, 3));
        // The file now holds a 3 x 2 picture under the same name. The size of the preview thus
        // tells which version was read: 5 x 3 is the one from the first click, 3 x 2 the new one.
        write(QStringLiteral("same.bmp"), bmpFile(3, 2, 24, colourRows));
        clickItem(files, QStringLiteral("same.bmp"));
        QCOMPARE(control<QLabel>(chooser, "Image1")->pixmap().size(), QSize(5, 3));
        // Once another window has written filePath, the same click reads it.
        g.session.filePath = QStringLiteral("/elsewhere/registers.hex");
        clickItem(files, QStringLiteral("same.bmp"));
        QCOMPARE(control<QLabel>(chooser, "Image1")->pixmap().size(), QSize(3, 2));
        QCOMPARE(g.session.filePath, base + QStringLiteral("/same.bmp"));
    }

    // One chooser goes through the whole sequence, and each step starts from what the last one
    // left. The directory and the lists move, while filePath and Text1 stay with the last file
    // clicked, even when that file is no longer listed.
    void movingClearsOnlyThePreview() {
        GuiSession g;
        ImageChooser* chooser = open(g);
        clickItem(control<QListWidget>(chooser, "File1"), QStringLiteral("colour.bmp"));
        const QString picked = base + QStringLiteral("/colour.bmp");
        // A preview must be there first, or the check that moving clears it would prove nothing.
        QVERIFY(!control<QLabel>(chooser, "Image1")->pixmap().isNull());

        doubleClickItem(control<QListWidget>(chooser, "Dir1"), QStringLiteral("sub"));
        QCOMPARE(chooser->directory(), base + QStringLiteral("/sub"));
        QCOMPARE(texts(control<QListWidget>(chooser, "Dir1")),
                 chainTo(base + QStringLiteral("/sub")) + QStringList({"deeper"}));
        QCOMPARE(texts(control<QListWidget>(chooser, "File1")), QStringList({"inner.bmp"}));
        QVERIFY(control<QLabel>(chooser, "Image1")->pixmap().isNull());
        // filePath holds the whole path, so it still names the picked file after the lists have
        // moved to another directory.
        QCOMPARE(g.session.filePath, picked);
        QCOMPARE(control<QLineEdit>(chooser, "Text1")->text(), QStringLiteral("colour.bmp"));

        clickItem(control<QListWidget>(chooser, "File1"), QStringLiteral("inner.bmp"));
        QCOMPARE(g.session.filePath, base + QStringLiteral("/sub/inner.bmp"));
        QVERIFY(!control<QLabel>(chooser, "Image1")->pixmap().isNull());

        // The last name of base is its entry in the chain above "sub", so this double click goes
        // one level up.
        doubleClickItem(control<QListWidget>(chooser, "Dir1"), QFileInfo(base).fileName());
        QCOMPARE(chooser->directory(), base);
        QVERIFY(control<QLabel>(chooser, "Image1")->pixmap().isNull());
        QCOMPARE(g.session.filePath, base + QStringLiteral("/sub/inner.bmp"));
        QCOMPARE(control<QLineEdit>(chooser, "Text1")->text(), QStringLiteral("inner.bmp"));

        // A file system chosen in Drive1: Dir1 moves to its root, File1
        // follows. The test's own entry stands for a mounted file system.
        clickItem(control<QListWidget>(chooser, "File1"), QStringLiteral("LOGO.BMP"));
        control<QComboBox>(chooser, "Drive1")
            ->addItem(QStringLiteral("test"), base + QStringLiteral("/sub"));
        // The entry just added is the last one. Selecting it is what makes the chooser move;
        // adding it does not.
        control<QComboBox>(chooser, "Drive1")
            ->setCurrentIndex(control<QComboBox>(chooser, "Drive1")->count() - 1);
        QCOMPARE(chooser->directory(), base + QStringLiteral("/sub"));
        QCOMPARE(texts(control<QListWidget>(chooser, "File1")), QStringList({"inner.bmp"}));
        QVERIFY(control<QLabel>(chooser, "Image1")->pixmap().isNull());
        QCOMPARE(g.session.filePath, base + QStringLiteral("/LOGO.BMP"));
        QCOMPARE(control<QLineEdit>(chooser, "Text1")->text(), QStringLiteral("LOGO.BMP"));

        // Leaving it for its parent shows the file system the directory lies on.
        doubleClickItem(control<QListWidget>(chooser, "Dir1"), QFileInfo(base).fileName());
        // The directory shown is no longer below the root of the "test" entry, so Drive1 has to
        // leave that entry and select the real file system again.
        QCOMPARE(chooser->directory(), base);
        QCOMPARE(control<QComboBox>(chooser, "Drive1")->currentData().toString(),
                 QStorageInfo(base).rootPath());

        // A file system whose root is the directory shown: Dir1 stays, the
        // preview is cleared all the same.
        clickItem(control<QListWidget>(chooser, "File1"), QStringLiteral("colour.bmp"));
        QVERIFY(!control<QLabel>(chooser, "Image1")->pixmap().isNull());
        // The root of this entry equals the directory already shown. No change of directory takes
        // place, so the clearing of the preview cannot depend on one.
        control<QComboBox>(chooser, "Drive1")->addItem(QStringLiteral("here"), base);
        control<QComboBox>(chooser, "Drive1")
            ->setCurrentIndex(control<QComboBox>(chooser, "Drive1")->count() - 1);
        QCOMPARE(chooser->directory(), base);
        QVERIFY(control<QLabel>(chooser, "Image1")->pixmap().isNull());

        // Choosing the root: Dir1 moves to "/", the chain's one open entry.
        QCOMPARE(control<QComboBox>(chooser, "Drive1")->currentText(), QStringLiteral("here"));
        control<QComboBox>(chooser, "Drive1")->setCurrentIndex(0);
        QCOMPARE(chooser->directory(), QStringLiteral("/"));
        QCOMPARE(control<QListWidget>(chooser, "Dir1")->item(0)->text(), QStringLiteral("/"));
        QCOMPARE(control<QListWidget>(chooser, "Dir1")->currentRow(), 0);
        QVERIFY(g.messages.isEmpty());
    }

    // The directory list shows where it is: the root and each ancestor, a
    // step further in each, the current directory open and selected, then
    // its subdirectories; double-clicking an ancestor moves there.
    void directoryListShowsTheChainToTheRoot() {
        // Two double clicks lead from base to its innermost directory, which gives the longest
        // chain the test directory offers.
        GuiSession g;
        ImageChooser* chooser = open(g);
        auto* dirs = control<QListWidget>(chooser, "Dir1");
        doubleClickItem(dirs, QStringLiteral("sub"));
        doubleClickItem(dirs, QStringLiteral("deeper"));
        const QString deeper = base + QStringLiteral("/sub/deeper");
        QCOMPARE(chooser->directory(), deeper);

        const QStringList chain = chainTo(deeper);
        QCOMPARE(texts(dirs), chain); // deeper has no subdirectories
        QString path;
        for (int i = 0; i < chain.size(); ++i) {
            // Builds the expected path along with the rows. For "/tmp/x/sub" it is "/", then
            // "/tmp", "/tmp/x" and "/tmp/x/sub"; the depth expected for each row is its index.
            path = i == 0 ? QStringLiteral("/") : ui::joinFilePath(path, chain.at(i));
            QCOMPARE(dirs->item(i)->data(ui::FileLists::PathRole).toString(), path);
            QCOMPARE(dirs->item(i)->data(ui::FileLists::DepthRole).toInt(), i);
        }
        // The chain ends with the directory shown, so its row is the last of the chain, whatever
        // number of subdirectories follows.
        QCOMPARE(dirs->currentRow(), chain.size() - 1);
        QVERIFY(dirs->currentItem()->isSelected());
        // An entry further in is drawn further right.
        const QModelIndex second = dirs->model()->index(1, 0);
        // Asks the delegate afresh at each call, so it sees the depth set at that moment. Row 1
        // exists because the test directory lies below the root.
        const auto width = [&] {
            return dirs->itemDelegate()->sizeHint(QStyleOptionViewItem(), second).width();
        };
        const int atDepthOne = width();
        // The text of the row stays the same and just its depth changes from 1 to 4, so any gain
        // in width comes from the indentation. The true depth is put back afterwards.
        dirs->item(1)->setData(ui::FileLists::DepthRole, 4);
        QVERIFY(width() > atDepthOne);
        dirs->item(1)->setData(ui::FileLists::DepthRole, 1);

        // Back up two steps at once, to the base directory.
        doubleClickItem(dirs, QFileInfo(base).fileName());
        QCOMPARE(chooser->directory(), base);
        QCOMPARE(texts(dirs), chainTo(base) + QStringList({"folder.bmp", "sub"}));
        // For a base of "/tmp/x" the chain has three rows and base is row 2. Its subdirectories
        // follow as row 3, folder.bmp, and row 4, sub, both at depth 3.
        const int baseRow = int(chainTo(base).size()) - 1;
        QCOMPARE(dirs->currentRow(), baseRow);
        QCOMPARE(dirs->item(baseRow + 1)->data(ui::FileLists::DepthRole).toInt(), baseRow + 1);
        QCOMPARE(dirs->item(baseRow + 2)->data(ui::FileLists::PathRole).toString(),
                 base + QStringLiteral("/sub"));
        QCOMPARE(texts(control<QListWidget>(chooser, "File1")),
                 QStringList({"broken.bmp", "colour.bmp", "LOGO.BMP"}));

        // And to the root.
        doubleClickItem(dirs, QStringLiteral("/"));
        QCOMPARE(chooser->directory(), QStringLiteral("/"));
        QCOMPARE(dirs->item(0)->data(ui::FileLists::DepthRole).toInt(), 0);
        // Below the root the list goes straight on with the subdirectories of "/", which are one
        // step in, just as the first name of a longer chain is.
        QVERIFY(dirs->count() > 1);
        QCOMPARE(dirs->item(1)->data(ui::FileLists::DepthRole).toInt(), 1);
        QVERIFY(g.messages.isEmpty());
    }

    void okLoadsIntoMainWindow_data() {
        QTest::addColumn<bool>("checked");
        QTest::newRow("compression off") << false;
        QTest::newRow("compression on") << true;
    }
    void okLoadsIntoMainWindow() {
        QFETCH(bool, checked);
        GuiSession g;
        MainWindow* main = g.mainWindow();
        // Set before the load, since the test is about how loading treats a box that is already
        // checked.
        control<QCheckBox>(main, "Check1")->setChecked(checked);
        // A text that loading would not produce, so the "0 Bytes" expected later must have been
        // written by the load and cannot be a leftover.
        control<QLabel>(main, "Label5")->setText(QStringLiteral("stale"));

        load(g, QStringLiteral("colour.bmp"));
        const QString path = base + QStringLiteral("/colour.bmp");
        QVERIFY(g.messages.isEmpty());
        // A successful OK unloads the chooser. The checks that follow use just the session and the
        // main window.
        QVERIFY(!g.session.imageChooser.loaded());
        QCOMPARE(control<QLineEdit>(main, "Text1")->text(), path);
        QCOMPARE(control<QLabel>(main, "Image1")->pixmap().size(), QSize(3, 2));
        QCOMPARE(g.session.loadedPicture().bitmap.width, 3);
        QCOMPARE(g.session.loadedPicture().bitmap.height, 2);
        QCOMPARE(g.session.loadedPicture().bitmap.pixels, colourRows);
        QCOMPARE(control<QLabel>(main, "Label2")->text(),
                 bitmapAttributes(g.session.loadedPicture().bitmap));
        // A row has 3 pixels of 24 bits, which is 9 bytes. The padding to 12 is not counted here,
        // although it is part of the pixels compared above. Text5 holds the 2 rows.
        QCOMPARE(control<QLineEdit>(main, "Text4")->text(), QStringLiteral("9"));
        QCOMPARE(control<QLineEdit>(main, "Text5")->text(), QStringLiteral("2"));
        QVERIFY(control<QPushButton>(main, "Command2")->isEnabled());
        QVERIFY(control<QPushButton>(main, "Command3")->isEnabled());
        QVERIFY(!control<QCheckBox>(main, "Check1")->isChecked());
        // Expected in both rows of the table: even where the encoder has run, the label ends at
        // zero.
        QCOMPARE(control<QLabel>(main, "Label5")->text(), QStringLiteral("0 Bytes"));
        // Clearing a checked box ran the encoder, on the image just read.
        QCOMPARE(g.session.loadedPicture().compressedLength > 0, checked);
    }

    // A bitmap whose name is no text is listed with those bytes written
    // out, previewed and loaded by OK; the main window shows its name so.
    void nameThatIsNoText() {
        const QTemporaryDir other;
        // The file name holds the byte E9, which is not valid UTF-8 at that place, so the path is
        // put together from bytes and not as a QString.
        const QByteArray folder = QFile::encodeName(other.path());
        // Declared after other, so it runs before the destructor of other: the file with the odd
        // name is gone by the time the temporary directory is removed.
        const auto removed = qScopeGuard([&] { removeEntries(folder); });
        QVERIFY(writeNamed(folder + "/p\xe9.bmp", bmpFile(3, 2, 24, colourRows)));
        GuiSession g;
        ImageChooser* chooser = open(g);
        chooser->fileLists->setDirectory(other.path());
        auto* files = control<QListWidget>(chooser, "File1");
        // The doubled backslash is a single one in the list: the row reads p, backslash, xe9.bmp.
        // That is not the name on disk, so picking and loading cannot simply use the text of the
        // row as a file name.
        QCOMPARE(texts(files), QStringList{"p\\xe9.bmp"});
        clickItem(files, QStringLiteral("p\\xe9.bmp"));
        QCOMPARE(control<QLabel>(chooser, "Image1")->pixmap().size(), QSize(3, 2));
        QTest::mouseClick(control<QPushButton>(chooser, "Command1"), Qt::LeftButton);
        QVERIFY2(g.messages.isEmpty(), qPrintable(g.messages.join('\n')));
        QCOMPARE(g.session.loadedPicture().bitmap.pixels, colourRows);
        QCOMPARE(control<QLineEdit>(g.mainWindow(), "Text1")->text(),
                 other.path() + QStringLiteral("/p\\xe9.bmp"));
    }

    void refusedFileChangesNothing_data() {
        QTest::addColumn<QString>("name");
        // The text the message must contain, so that the user is told which file was refused.
        QTest::addColumn<QString>("named");
        QTest::newRow("nothing picked") << QString() << QString();
        QTest::newRow("not a bitmap") << "broken.bmp"
                                      << "broken.bmp";
        QTest::newRow("missing") << "gone.bmp"
                                 << "gone.bmp";
        QTest::newRow("a directory") << "folder.bmp"
                                     << "folder.bmp";
    }
    void refusedFileChangesNothing() {
        QFETCH(QString, name);
        QFETCH(QString, named);
        GuiSession g;
        // Gives the main window a picture to lose. Checking Check1 afterwards matters as well,
        // because a successful load clears it and the comparison would show that.
        load(g, QStringLiteral("LOGO.BMP"));
        QVERIFY(!g.session.imageChooser.loaded());
        control<QCheckBox>(g.mainWindow(), "Check1")->setChecked(true);
        const MainState before = MainState::of(g);

        ImageChooser* chooser = open(g);
        // filePath is written directly because File1 would not offer gone.bmp or folder.bmp for a
        // click. Text1 is empty after opening, so OK goes by filePath.
        g.session.filePath = name.isEmpty() ? QString() : base + QLatin1Char('/') + name;
        QTest::mouseClick(control<QPushButton>(chooser, "Command1"), Qt::LeftButton);
        QCOMPARE(g.messages.size(), 1);
        QVERIFY2(g.messages.first().contains(named), qPrintable(g.messages.first()));
        QVERIFY(g.session.imageChooser.loaded());
        // The same window is still there: the refusal did not unload it and build another.
        QCOMPARE(g.session.imageChooser.load(), chooser);
        QVERIFY(chooser->isVisible());
        before.compare(MainState::of(g));
    }

    // A name or path typed into Text1 is what OK (or Enter) takes, not the
    // file clicked before: a file is loaded, a folder is gone to, and a name
    // that leads nowhere is said to, the chooser staying open.
    void typedNameIsWhatOkTakes_data() {
        QTest::addColumn<QString>("typed");     // %b: the test's folder
        QTest::addColumn<bool>("enter");        // Enter in Text1, else OK
        QTest::addColumn<QString>("loaded");    // the file loaded, in %b; empty: none
        QTest::addColumn<QString>("directory"); // where the lists are afterwards
        QTest::addColumn<QString>("message");
        QTest::newRow("a name in the folder shown") << "colour.bmp" << false << "colour.bmp"
                                                    << "%b" << QString();
        QTest::newRow("a relative path") << "sub/inner.bmp" << true << "sub/inner.bmp"
                                         << "%b" << QString();
        // The file is expected as "%b/colour.bmp", so the ".." must be resolved before the path is
        // stored in filePath.
        QTest::newRow("a whole path") << "%b/sub/../colour.bmp" << false << "colour.bmp"
                                      << "%b" << QString();
        QTest::newRow("in the home folder") << "~/sub/inner.bmp" << false << "sub/inner.bmp"
                                            << "%b" << QString();
        QTest::newRow("a folder") << "sub" << false << QString() << "%b/sub" << QString();
        // The trailing slash must not survive: directory() is expected to end in "deeper".
        QTest::newRow("a whole path of a folder")
            << "%b/sub/deeper/" << true << QString() << "%b/sub/deeper" << QString();
        // Just the name is typed, but the message has to give the whole path, which shows where
        // the chooser looked.
        QTest::newRow("nothing there") << "nothing.bmp" << false << QString() << "%b"
                                       << "There is no file or folder %b/nothing.bmp.";
        // The file exists, but File1 does not list such names. Typing it must not get round that:
        // it is refused with a message that names it.
        QTest::newRow("a name a click would not list") << "notes.txt" << false << QString() << "%b"
                                                       << "notes.txt";
    }
    void typedNameIsWhatOkTakes() {
        QFETCH(QString, typed);
        QFETCH(bool, enter);
        QFETCH(QString, loaded);
        QFETCH(QString, directory);
        QFETCH(QString, message);
        typed.replace(QStringLiteral("%b"), base);
        directory.replace(QStringLiteral("%b"), base);
        message.replace(QStringLiteral("%b"), base);
        // HOME is pointed at the test directory so that "~" leads to known files. The guard puts
        // the old value back on each way out, including the returns in the middle of the test.
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(base));
        const auto restored = qScopeGuard([&] { qputenv("HOME", home); });
        GuiSession g;
        load(g, QStringLiteral("LOGO.BMP"));
        const MainState before = MainState::of(g);

        ImageChooser* chooser = open(g);
        // Puts LOGO.BMP into both filePath and Text1, so there is an earlier pick that the typed
        // name has to win over.
        clickItem(control<QListWidget>(chooser, "File1"), QStringLiteral("LOGO.BMP"));
        auto* name = control<QLineEdit>(chooser, "Text1");
        // The click has filled Text1, and keyClicks types into the text that is there, so the
        // field must be emptied first. Key events are used because QLineEdit reports them as edits
        // by the user, which it does not do for setText.
        name->clear();
        QTest::keyClicks(name, typed);
        if (enter)
            QTest::keyClick(name, Qt::Key_Return);
        else
            QTest::mouseClick(control<QPushButton>(chooser, "Command1"), Qt::LeftButton);

        if (!loaded.isEmpty()) {
            QVERIFY2(g.messages.isEmpty(), qPrintable(g.messages.join('\n')));
            QVERIFY(!g.session.imageChooser.loaded());
            QCOMPARE(g.session.filePath, base + QLatin1Char('/') + loaded);
            QCOMPARE(control<QLineEdit>(g.mainWindow(), "Text1")->text(), g.session.filePath);
            // The rows of the table load either colour.bmp or sub/inner.bmp, and initTestCase
            // wrote the latter with monoRows.
            QCOMPARE(g.session.loadedPicture().bitmap.pixels,
                     loaded == QLatin1String("colour.bmp") ? colourRows : monoRows);
            // The chooser is unloaded in this case, so the test returns before the lines below use
            // chooser and name.
            return;
        }
        QVERIFY(g.session.imageChooser.loaded());
        QCOMPARE(chooser->directory(), directory);
        // Going to a folder and refusing a name have this in common: the main window keeps the
        // picture loaded before.
        before.compare(MainState::of(g));
        if (message.isEmpty()) {
            QVERIFY2(g.messages.isEmpty(), qPrintable(g.messages.join('\n')));
            // The folder is shown; the name field is free for the next name,
            // and OK without one takes the file clicked last.
            QVERIFY(name->text().isEmpty());
            QCOMPARE(g.session.filePath, base + QStringLiteral("/LOGO.BMP"));
            return;
        }
        QCOMPARE(g.messages.size(), 1);
        QVERIFY2(g.messages.first().contains(message), qPrintable(g.messages.first()));
        // After a refusal the typed text stays in the field, where it can be corrected; after
        // going to a folder the field is empty.
        QCOMPARE(name->text(), typed);
    }

    // The window opens at its designed size and no smaller; made larger, the
    // lists take the room and the other controls move along, none over
    // another.
    void theWindowGrowsWithItsLists() {
        GuiSession g;
        ImageChooser* chooser = open(g);
        const QSize designed(ui::twips(4332), ui::twips(3096));
        QCOMPARE(chooser->size(), designed);
        QCOMPARE(chooser->minimumSize(), designed);
        auto* files = control<QListWidget>(chooser, "File1");
        auto* dirs = control<QListWidget>(chooser, "Dir1");
        // The lists stand side by side: File1 ends at 60 + 2175 = 2235 and Dir1 starts at 2280,
        // both in twips.
        QCOMPARE(files->geometry(), ui::twipsRect(60, 420, 2175, 1608));
        QCOMPARE(dirs->geometry(), ui::twipsRect(2280, 420, 1995, 1152));
        QCOMPARE(control<QPushButton>(chooser, "Command2")->geometry(),
                 ui::twipsRect(60, 2640, 2055, 375));

        chooser->resize(designed + QSize(300, 200));
        // The lists share the extra width, 150 of the 300 pixels each, but both take the full 200
        // in height because they are next to each other. Text1 spans the window and gets all 300.
        QCOMPARE(files->size(), ui::twipsRect(0, 0, 2175, 1608).size() + QSize(150, 200));
        QCOMPARE(dirs->size(), ui::twipsRect(0, 0, 1995, 1152).size() + QSize(150, 200));
        QCOMPARE(control<QLineEdit>(chooser, "Text1")->width(), ui::twips(4215) + 300);
        // Image1 is left out since its geometry is relative to Frame1 and cannot be compared with
        // these; it is checked against the frame below.
        const QList<QWidget*> placed = {control<QLineEdit>(chooser, "Text1"),
                                        files,
                                        dirs,
                                        control<QComboBox>(chooser, "Drive1"),
                                        control<QGroupBox>(chooser, "Frame1"),
                                        control<QPushButton>(chooser, "Command1"),
                                        control<QPushButton>(chooser, "Command2")};
        for (const QWidget* w : placed) {
            QVERIFY2(chooser->rect().contains(w->geometry()), qPrintable(w->objectName()));
            for (const QWidget* other : placed)
                QVERIFY2(w == other || !w->geometry().intersects(other->geometry()),
                         qPrintable(w->objectName() + QLatin1Char(' ') + other->objectName()));
        }
        QVERIFY(control<QGroupBox>(chooser, "Frame1")
                    ->rect()
                    .contains(control<QLabel>(chooser, "Image1")->geometry()));
        // Back at the designed size, everything is where it was drawn.
        chooser->resize(designed);
        // Sizes must follow from the size of the window and not add up from one resize to the
        // next, or going back would not restore these values.
        QCOMPARE(files->geometry(), ui::twipsRect(60, 420, 2175, 1608));
        QCOMPARE(control<QGroupBox>(chooser, "Frame1")->geometry(),
                 ui::twipsRect(2280, 2040, 1995, 1035));
    }

    // A click writes filePath at once, before OK or Cancel, and Cancel does not put the old value
    // back. What the main window shows stays with colour.bmp, the picture loaded before.
    void cancelKeepsOnlyFilePath() {
        GuiSession g;
        load(g, QStringLiteral("colour.bmp"));
        const MainState before = MainState::of(g);

        ImageChooser* chooser = open(g);
        clickItem(control<QListWidget>(chooser, "File1"), QStringLiteral("LOGO.BMP"));
        QTest::mouseClick(control<QPushButton>(chooser, "Command2"), Qt::LeftButton);
        QVERIFY(!g.session.imageChooser.loaded());
        QCOMPARE(g.session.filePath, base + QStringLiteral("/LOGO.BMP"));
        before.compare(MainState::of(g));
        QVERIFY(g.messages.isEmpty());
    }

    void secondOkReloadsTheSameFile() {
        // A file of its own, because the test overwrites it and the shared ones must keep their
        // contents.
        write(QStringLiteral("again.bmp"), bmpFile(3, 2, 24, colourRows));
        GuiSession g;
        load(g, QStringLiteral("again.bmp"));
        QCOMPARE(g.session.loadedPicture().bitmap.width, 3);

        // The file changes on disk; the next opening starts afresh, and OK
        // without a click reads the file again.
        write(QStringLiteral("again.bmp"), bmpFile(5, 3, 1, monoRows));
        // The new window has no name and no preview, but filePath in the session still names
        // again.bmp from the first load. That is what OK takes.
        ImageChooser* chooser = open(g);
        QVERIFY(control<QLineEdit>(chooser, "Text1")->text().isEmpty());
        QVERIFY(control<QLabel>(chooser, "Image1")->pixmap().isNull());
        QTest::mouseClick(control<QPushButton>(chooser, "Command1"), Qt::LeftButton);
        QVERIFY(g.messages.isEmpty());
        QVERIFY(!g.session.imageChooser.loaded());
        QCOMPARE(control<QLineEdit>(g.mainWindow(), "Text1")->text(),
                 base + QStringLiteral("/again.bmp"));
        // The width goes from 3 to 5, which can come just from reading the changed file and not
        // from data kept since the first load.
        QCOMPARE(g.session.loadedPicture().bitmap.width, 5);
        QCOMPARE(g.session.loadedPicture().bitmap.pixels, monoRows);
        QCOMPARE(control<QLabel>(g.mainWindow(), "Image1")->pixmap().size(), QSize(5, 3));
        // 5 pixels of 1 bit fit into 1 byte, again without the padding to 4, and there are 3 rows.
        QCOMPARE(control<QLineEdit>(g.mainWindow(), "Text4")->text(), QStringLiteral("1"));
        QCOMPARE(control<QLineEdit>(g.mainWindow(), "Text5")->text(), QStringLiteral("3"));
        QFile::remove(dir.filePath(QStringLiteral("again.bmp")));
    }
};

// Creates the QApplication that the widgets need and runs the private slots in the order they are
// declared. The .moc file has to be included here because the class with Q_OBJECT is defined in a
// .cpp file.
QTEST_MAIN(TestImageChooser)
#include "tst_image_chooser.moc"
