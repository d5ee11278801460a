// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion window in the whole application, headless: a picture chosen
// in the image chooser opens it, its choices convert again at once, OK loads
// the converted picture, and a bitmap the panel would show otherwise gets the
// main window's notice with the same window on offer.
#include "image/BitmapPalette.h"
#include "image/Conversion.h"
#include "image/RunLength.h"
#include "image/gui/ConversionWindow.h"
#include "image/gui/ImageChooser.h"
#include "support/BmpFile.h"
#include "support/FakeSession.h"
#include "support/Files.h"
#include "support/GuiSession.h"
#include "support/PictureQuality.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QLocale>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <map>

using namespace orvik;
using namespace orvik::test;

namespace {

void clickItem(QListWidget* list, const QString& text) {
    const auto found = list->findItems(text, Qt::MatchExactly);
    QVERIFY2(!found.isEmpty(), qPrintable(text + " is not listed"));
    list->scrollToItem(found.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(found.first()).center());
}

QStringList listed(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// A bitmap file of one row of 8 pixels with the palette given.
QByteArray paletteBitmap(int bitsPerPixel, const QList<QRgb>& palette) {
    QByteArray file = bmpFile(8, 1, bitsPerPixel, QByteArray::fromHex("00204060a0c0e0ff"));
    for (qsizetype i = 0; i < palette.size(); ++i) {
        const QRgb c = palette[i];
        const char entry[4] = {char(qBlue(c)), char(qGreen(c)), char(qRed(c)), 0};
        file.replace(54 + 4 * i, 4, QByteArray(entry, 4));
    }
    return file;
}

QList<QRgb> greys(int count) {
    QList<QRgb> out;
    for (int i = 0; i < count; ++i)
        out << qRgb(i * 255 / (count - 1), i * 255 / (count - 1), i * 255 / (count - 1));
    return out;
}

// The 3-3-2 colours as another writer rounds them: each off by up to 3.
QList<QRgb> nearly332() {
    QList<QRgb> out = panelColours(defaultPanelFormat());
    for (QRgb& c : out)
        c = qRgb(qMax(0, qRed(c) - 3), qMin(255, qGreen(c) + 2), qBlue(c));
    return out;
}

QList<QRgb> defaultTable(int count) {
    PanelFormat four = defaultPanelFormat();
    four.bitsPerPixel = 4;
    return panelColours(four).mid(0, count);
}

// How long a refinement may take on a loaded machine before a test that
// waits for it fails, in milliseconds.
constexpr int RefiningLimitMs = 120000;

// What "On the panel" shows of a picture of `size` sent to display address
// 0, where the panel's top left shows it.
QImage shownPreview(const ConversionWindow& w, QSize size) {
    return w.previewImage->pixmap()
        .toImage()
        .convertToFormat(QImage::Format_RGB32)
        .copy(QRect(QPoint(0, 0), size));
}

// What the panel shows of the picture's plain diffusion, not refined.
QImage plainDiffusion(const QImage& picture, const PanelFormat& panel,
                      const ConversionOptions& options) {
    return panelImage(diffusePicture(fitPicture(picture, panel, options), panel,
                                     fittedArea(picture.size(), panel, options)));
}

QString estimateLabel(qint64 bytes, double seconds) {
    return QStringLiteral("%L1 bytes, %2").arg(bytes).arg(durationText(seconds));
}

// Changes of a choice after which the window diffuses again.
enum class Change { Background, SizeAndFit, DiffusionChosen };

// Sets white for the background, 64 x 32 with cover, or diffusion, in the
// controls, each converting at once; `options` gets the same choice.
void makeChange(ConversionWindow& w, Change change, ConversionOptions& options) {
    switch (change) {
    case Change::Background:
        w.backgroundField->setText(QStringLiteral("FFFFFF"));
        emit w.backgroundField->editingFinished();
        options.background = qRgb(255, 255, 255);
        break;
    case Change::SizeAndFit:
        w.sizeBox->setChecked(true);
        w.widthBox->setValue(64);
        w.heightBox->setValue(32);
        w.fitBox->setCurrentIndex(1);
        options.size = QSize(64, 32);
        options.fit = Fit::Cover;
        break;
    case Change::DiffusionChosen:
        w.ditherBox->setCurrentIndex(0);
        options.dither = Dither::Diffusion;
        break;
    }
}

} // namespace

class TestConvertWindow : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString startDir;

    bool write(const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }

    // The chooser opened, the picture clicked, OK pressed.
    static void choose(GuiSession& g, const QString& name) {
        g.session.imageChooser.show();
        ImageChooser* chooser = g.session.imageChooser.load();
        clickItem(control<QListWidget>(chooser, "File1"), name);
        QTest::mouseClick(control<QPushButton>(chooser, "Command1"), Qt::LeftButton);
    }

    // An explicit size of 64 x 32, cover, on the background given as RRGGBB.
    static void chooseCoverAt64x32(ConversionWindow* w, const QString& background) {
        control<QCheckBox>(w, "Check1")->setChecked(true);
        control<QSpinBox>(w, "Text1")->setValue(64);
        control<QSpinBox>(w, "Text2")->setValue(32);
        control<QComboBox>(w, "Combo1")->setCurrentIndex(1);
        auto* field = control<QLineEdit>(w, "Text3");
        field->setText(background);
        emit field->editingFinished();
    }

    static void setUp(GuiSession& g) {
        g.session.link().setLineSpeed(LineSpeed::Baud19200);
        g.session.showMainWindow();
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        QVERIFY(smoothGradient(100, 75).save(dir.filePath(QStringLiteral("photo.png"))));
        QVERIFY(smoothGradient(40, 30).save(dir.filePath(QStringLiteral("small.jpg")), "JPEG"));
        QVERIFY(write(QStringLiteral("grey8.bmp"), paletteBitmap(8, greys(256))));
        QVERIFY(write(QStringLiteral("notes.txt"), "text"));
        QVERIFY(write(QStringLiteral("broken.png"), "not a picture"));
        startDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
    }
    void cleanupTestCase() { QDir::setCurrent(startDir); }

    // Every picture the utility reads is listed, bitmaps and others alike.
    void chooserListsEveryPicture() {
        GuiSession g;
        setUp(g);
        g.session.imageChooser.show();
        QCOMPARE(listed(control<QListWidget>(g.session.imageChooser.load(), "File1")),
                 (QStringList{"broken.png", "grey8.bmp", "photo.png", "small.jpg"}));
    }

    // A PNG opens "Convert for the panel" on the default panel, the
    // chooser gone and the main window's image untouched.
    void pictureOpensTheWindow() {
        GuiSession g;
        setUp(g);
        choose(g, QStringLiteral("photo.png"));
        QVERIFY(!g.session.imageChooser.loaded());
        QVERIFY(g.session.conversionWindow.loaded());
        ConversionWindow* w = g.session.conversionWindow.load();
        QVERIFY(w->isVisible());
        QCOMPARE(w->objectName(), QStringLiteral("FormConvert"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Convert for the panel"));
        QCOMPARE(control<QLabel>(w, "Label1")->text(),
                 QStringLiteral("The panel: 320 x 240, 8 bits a pixel (256 colours), from the "
                                "default panel."));
        QCOMPARE(w->panelPreview().size(), QSize(100, 75));
        QCOMPARE(g.session.loadedPicture().bitmap.height, 0);
        QCOMPARE(control<QLabel>(g.mainWindow(), "Label2")->text(), QStringLiteral("None"));
        QVERIFY(g.messages.isEmpty());
    }

    // A file that only looks like a picture is refused in the chooser,
    // which stays open; no conversion window.
    void brokenPictureIsRefused() {
        GuiSession g;
        setUp(g);
        choose(g, QStringLiteral("broken.png"));
        QCOMPARE(g.messages.size(), 1);
        QVERIFY2(g.messages[0].contains(QStringLiteral("broken.png")), qPrintable(g.messages[0]));
        QVERIFY(g.session.imageChooser.loaded());
        QVERIFY(!g.session.conversionWindow.loaded());
    }

    // The estimate is at the speed the module answered at; before any
    // search, and after one that found nothing (the link left at the last
    // speed tried), at the module's own, 19200, as the command line has it.
    void estimateSpeed_data() {
        QTest::addColumn<int>("linkSpeed");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("baud");
        QTest::newRow("before any search") << 0 << false << 19200;
        QTest::newRow("search failed") << 57600 << false << 19200;
        QTest::newRow("found at 57600") << 57600 << true << 57600;
    }
    void estimateSpeed() {
        QFETCH(int, linkSpeed);
        QFETCH(bool, found);
        QFETCH(int, baud);
        GuiSession g;
        g.session.link().setLineSpeed(LineSpeed(LineSpeed::Rate(linkSpeed)));
        g.session.showMainWindow();
        if (found)
            g.session.moduleFound();
        choose(g, QStringLiteral("photo.png"));
        ConversionWindow* w = g.session.conversionWindow.load();
        const QImage picture = *readPicture(dir.filePath(QStringLiteral("photo.png")));
        const DownloadEstimate e =
            estimateDownload(panelBitmap(convertPicture(picture, w->format(), {})), baud);
        QVERIFY(e.rawSeconds >= 1);
        QCOMPARE(control<QLabel>(w, "Label2")->text(),
                 QStringLiteral("%L1 bytes, %2").arg(e.rawBytes).arg(durationText(e.rawSeconds)));
    }

    // Each choice converts again at once: the preview is the core's
    // conversion for the choices, and the sizes are its estimates.
    void choicesUpdatePreviewAndSizes() {
        GuiSession g;
        setUp(g);
        choose(g, QStringLiteral("photo.png"));
        ConversionWindow* w = g.session.conversionWindow.load();
        const QImage picture = *readPicture(dir.filePath(QStringLiteral("photo.png")));
        // The chosen dithering at once, the other two once the window idles.
        QCOMPARE(control<QLabel>(w, "Label7")->text(), QStringLiteral("..."));
        QTRY_VERIFY(control<QLabel>(w, "Label7")->text().contains(QStringLiteral(" bytes, 0:")));
        auto* dither = control<QComboBox>(w, "Combo2");
        QList<qint64> previews;
        for (int i = 0; i < 3; ++i) {
            dither->setCurrentIndex(i);
            ConversionOptions options;
            options.dither = AllDithers[i];
            const PanelPicture expected = convertPicture(picture, w->format(), options);
            QCOMPARE(w->panelPreview(), panelImage(expected));
            previews << control<QLabel>(w, "Image2")->pixmap().cacheKey();
            const DownloadEstimate e = estimateDownload(panelBitmap(expected), 19200);
            QCOMPARE(
                control<QLabel>(w, qPrintable(QStringLiteral("Label%1").arg(2 + 2 * i)))->text(),
                QStringLiteral("%L1 bytes, 0:%2")
                    .arg(e.rawBytes)
                    .arg(qint64(std::ceil(e.rawSeconds)), 2, 10, QLatin1Char('0')));
            QVERIFY(control<QLabel>(w, qPrintable(QStringLiteral("Label%1").arg(3 + 2 * i)))
                        ->text()
                        .startsWith(QStringLiteral("%L1 bytes").arg(e.runLengthBytes)));
        }
        QVERIFY(previews[0] != previews[1] && previews[1] != previews[2]);
        QVERIFY(w->panelPreview() != panelImage(convertPicture(picture, w->format(), {})));

        // An explicit size, cover, on white.
        chooseCoverAt64x32(w, QStringLiteral("FFFFFF"));
        ConversionOptions options;
        options.size = QSize(64, 32);
        options.fit = Fit::Cover;
        options.dither = Dither::None;
        options.background = qRgb(255, 255, 255);
        QCOMPARE(w->panelPreview(), panelImage(convertPicture(picture, w->format(), options)));
        QCOMPARE(control<QLabel>(w, "Label6")->text(),
                 QStringLiteral("2,048 bytes, 0:03")); // 64 x 32 bytes, 20 bit times each
    }

    // After a change the preview shows the plain diffusion at once, before
    // any event turn, with its raw size and its run-length size to come; the
    // refined picture and its run-length size replace them when the window
    // is idle.
    void plainDiffusionFirst_data() {
        QTest::addColumn<Change>("change");
        QTest::newRow("background") << Change::Background;
        QTest::newRow("size and fit") << Change::SizeAndFit;
        QTest::newRow("diffusion chosen") << Change::DiffusionChosen;
    }
    void plainDiffusionFirst() {
        QFETCH(Change, change);
        const QImage picture = smoothGradient(100, 75);
        FakeSession session;
        ConversionOptions options;
        // Chosen before the diffusion is made, it is made then.
        if (change == Change::DiffusionChosen)
            session.keptChoices.dither = options.dither = Dither::None;
        ConversionWindow w(session);
        w.setPicture(QStringLiteral("photo.png"), picture);
        makeChange(w, change, options);
        const QImage plain = plainDiffusion(picture, session.panel, options);
        const PanelPicture refined = convertPicture(picture, session.panel, options);
        QVERIFY(plain != panelImage(refined));
        const int baud = session.estimateSpeed().baud();
        const DownloadEstimate e = estimateDownload(panelBitmap(refined), baud);

        QCOMPARE(shownPreview(w, plain.size()), plain);
        QCOMPARE(w.rawLabels[0]->text(), estimateLabel(e.rawBytes, e.rawSeconds));
        QCOMPARE(w.runLengthLabels[0]->text(), QStringLiteral("..."));

        QTRY_COMPARE_WITH_TIMEOUT(shownPreview(w, plain.size()), panelImage(refined),
                                  RefiningLimitMs);
        QCOMPARE(w.runLengthLabels[0]->text(), estimateLabel(e.runLengthBytes, e.runLengthSeconds));
        QCOMPARE(w.converted().values, refined.values);
    }

    // OK and "Save as BMP..." pressed while the plain diffusion is shown
    // take the refined picture, never the one shown meanwhile.
    void takenBeforeRefinedIsRefined_data() {
        QTest::addColumn<bool>("save");
        QTest::newRow("OK") << false;
        QTest::newRow("Save as BMP") << true;
    }
    void takenBeforeRefinedIsRefined() {
        QFETCH(bool, save);
        const QImage picture = smoothGradient(100, 75);
        FakeSession session;
        ConversionWindow w(session);
        w.show();
        w.setPicture(QStringLiteral("photo.png"), picture);
        ConversionOptions options;
        makeChange(w, Change::Background, options);
        const PanelPicture refined = convertPicture(picture, session.panel, options);
        QVERIFY(shownPreview(w, picture.size()) != panelImage(refined));
        if (save) {
            const QString target = dir.filePath(QStringLiteral("refined.bmp"));
            const auto removed = qScopeGuard([&] { QFile::remove(target); });
            w.askSavePath = [&] { return target; };
            QTest::mouseClick(w.saveButton, Qt::LeftButton);
            QCOMPARE(fileBytes(target), bmpFile(refined));
        } else {
            QTest::mouseClick(w.okButton, Qt::LeftButton);
            QVERIFY(session.image);
            QCOMPARE(session.image->pixels, panelBitmap(refined).pixels);
            QCOMPARE(session.imageShown, panelImage(refined));
        }
    }

    // A further change abandons the refinement in progress: it is told to
    // stop, and what it hands back all the same is never shown or taken;
    // the next one starts when it has ended. Each refinement here waits to
    // be let go, known by the background the picture's transparent corner
    // shows.
    void furtherChangeAbandonsTheRefinement() {
        QImage picture = smoothGradient(100, 75).convertToFormat(QImage::Format_ARGB32);
        picture.setPixel(0, 0, qRgba(0, 0, 0, 0));
        const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
        struct Gate {
            QSemaphore go;
            std::atomic_bool entered{false};
            std::atomic_bool toldToStop{false};
        };
        std::map<QRgb, Gate> gates;
        gates[black];
        gates[white];
        FakeSession session;
        ConversionWindow w(session);
        // On a failure, let the refinements go, so that the window's thread
        // ends when the window does.
        const auto letGo = qScopeGuard([&] {
            for (auto& [background, gate] : gates)
                gate.go.release(2);
        });
        w.refine = [&gates](const QImage& fitted, const PanelPicture& diffused, QRect covered,
                            const std::function<bool()>& stop) {
            Gate& gate = gates.at(fitted.pixel(0, 0));
            gate.entered = true;
            gate.go.acquire();
            gate.toldToStop = stop();
            return refineDiffusion(fitted, diffused, covered);
        };
        w.setPicture(QStringLiteral("photo.png"), picture);
        QTRY_VERIFY_WITH_TIMEOUT(gates[black].entered, RefiningLimitMs);
        ConversionOptions options;
        makeChange(w, Change::Background, options);
        const QImage plain = plainDiffusion(picture, session.panel, options);
        const PanelPicture refined = convertPicture(picture, session.panel, options);
        QVERIFY(plain != panelImage(refined));

        gates[black].go.release();
        // The black one has handed back its picture when the white one
        // starts; the window has had it once the events posted are taken.
        QTRY_VERIFY_WITH_TIMEOUT(gates[white].entered, RefiningLimitMs);
        QCoreApplication::sendPostedEvents();
        QVERIFY(gates[black].toldToStop);
        QCOMPARE(shownPreview(w, picture.size()), plain);
        QCOMPARE(w.runLengthLabels[0]->text(), QStringLiteral("..."));

        gates[white].go.release();
        QTRY_COMPARE_WITH_TIMEOUT(shownPreview(w, picture.size()), panelImage(refined),
                                  RefiningLimitMs);
        QVERIFY(!gates[white].toldToStop);
        QCOMPARE(w.converted().values, refined.values);
    }

    // OK: the converted picture is the loaded image, as a bitmap of the
    // panel's format would be; Cancel leaves everything as it was.
    void okLoadsTheConvertedPicture() {
        GuiSession g;
        setUp(g);
        choose(g, QStringLiteral("photo.png"));
        ConversionWindow* w = g.session.conversionWindow.load();
        control<QComboBox>(w, "Combo2")->setCurrentIndex(1);
        const PanelPicture converted = w->converted();
        const QImage shown = w->panelPreview();
        // The run-length size of the chosen dithering: "38,398 bytes, 0:40".
        const qint64 runLengthBytes =
            QLocale().toLongLong(control<QLabel>(w, "Label5")->text().section(" bytes", 0, 0));
        QVERIFY(runLengthBytes > 0);
        QTest::mouseClick(control<QPushButton>(w, "Command1"), Qt::LeftButton);
        QVERIFY(!g.session.conversionWindow.loaded());
        MainWindow* main = g.mainWindow();
        const BitmapInfo expected = panelBitmap(converted);
        QCOMPARE(g.session.loadedPicture().bitmap.pixels, expected.pixels);
        QCOMPARE(g.session.loadedPicture().bitmap.bitsPerPixel, 8);
        QCOMPARE(control<QLabel>(main, "Label2")->text(), bitmapAttributes(expected));
        QCOMPARE(control<QLineEdit>(main, "Text4")->text(), QStringLiteral("100"));
        QCOMPARE(control<QLineEdit>(main, "Text5")->text(), QStringLiteral("75"));
        QCOMPARE(control<QLineEdit>(main, "Text1")->text(), dir.filePath("photo.png"));
        QCOMPARE(control<QLabel>(main, "Image1")
                     ->pixmap()
                     .toImage()
                     .convertToFormat(QImage::Format_RGB32),
                 shown);
        QVERIFY(control<QPushButton>(main, "Command2")->isEnabled());
        // Compression runs on the converted bytes.
        QTest::mouseClick(control<QPushButton>(main, "Command6"), Qt::LeftButton);
        QCOMPARE(control<QLabel>(main, "Label5")->text(),
                 compressImage(g.session.loadedPicture().bitmap)->label);
        // One figure for it in both windows, the bytes the EEPROM receives.
        QCOMPARE(control<QLabel>(main, "Label5")->text().section(" Bytes", 0, 0),
                 QStringLiteral(" %1").arg(runLengthBytes));
        QVERIFY(control<QLabel>(main, "Label7")->isHidden());

        choose(g, QStringLiteral("small.jpg"));
        QTest::mouseClick(control<QPushButton>(g.session.conversionWindow.load(), "Command2"),
                          Qt::LeftButton);
        QVERIFY(!g.session.conversionWindow.loaded());
        QCOMPARE(g.session.loadedPicture().bitmap.pixels, expected.pixels);
        QCOMPARE(control<QLineEdit>(main, "Text1")->text(), dir.filePath("photo.png"));
    }

    // The loaded picture keeps the file it came from and the choices it was
    // converted with; a bitmap file read after it is sent as it is, and
    // leaves those choices for a later conversion.
    void theLoadedPictureKeepsItsChoices() {
        GuiSession g;
        setUp(g);
        choose(g, QStringLiteral("photo.png"));
        ConversionWindow* w = g.session.conversionWindow.load();
        chooseCoverAt64x32(w, QStringLiteral("102030"));
        control<QComboBox>(w, "Combo2")->setCurrentIndex(2);
        QTest::mouseClick(control<QPushButton>(w, "Command1"), Qt::LeftButton);
        const Picture& picture = g.session.loadedPicture();
        QCOMPARE(picture.source, dir.filePath("photo.png"));
        QVERIFY(picture.converted);
        QCOMPARE(picture.bitmapFile(), QString());

        choose(g, QStringLiteral("grey8.bmp"));
        QCOMPARE(picture.source, dir.filePath("grey8.bmp"));
        QVERIFY(!picture.converted);
        QCOMPARE(picture.bitmapFile(), dir.filePath("grey8.bmp"));
        const ConversionOptions& kept = picture.conversionChoices;
        QCOMPARE(kept.size, std::optional<QSize>(QSize(64, 32)));
        QCOMPARE(kept.fit, Fit::Cover);
        QCOMPARE(kept.dither, Dither::None);
        QCOMPARE(kept.background, qRgb(0x10, 0x20, 0x30));

        // The next picture starts from them, in the controls and in what it
        // is converted with.
        choose(g, QStringLiteral("small.jpg"));
        ConversionWindow* next = g.session.conversionWindow.load();
        QVERIFY(control<QCheckBox>(next, "Check1")->isChecked());
        QCOMPARE(control<QSpinBox>(next, "Text1")->value(), 64);
        QCOMPARE(control<QSpinBox>(next, "Text2")->value(), 32);
        QVERIFY(control<QSpinBox>(next, "Text1")->isEnabled());
        QCOMPARE(control<QComboBox>(next, "Combo1")->currentIndex(), 1);
        QCOMPARE(control<QComboBox>(next, "Combo2")->currentIndex(), 2);
        QCOMPARE(control<QLineEdit>(next, "Text3")->text(), QStringLiteral("102030"));
        const ConversionOptions used = next->choices();
        QCOMPARE(used.size, kept.size);
        QCOMPARE(used.fit, kept.fit);
        QCOMPARE(used.dither, kept.dither);
        QCOMPARE(used.background, kept.background);
        QCOMPARE(next->panelPreview().size(), QSize(64, 32));
        QTest::mouseClick(control<QPushButton>(next, "Command2"), Qt::LeftButton);

        // Choices taken for a window that asked for them alone (a layout's
        // picture) are kept too: the main window's next picture starts from
        // them, as the layout's next "Add..." does.
        ConversionOptions made;
        g.session.choosePictureConversion(dir.filePath("photo.png"), smoothGradient(100, 75),
                                          {defaultPanelFormat(), ConversionOptions{}, 0,
                                           [&](const ConversionOptions& m) { made = m; }});
        ConversionWindow* forLayout = g.session.conversionWindow.load();
        QCOMPARE(control<QLineEdit>(forLayout, "Text3")->text(), QStringLiteral("000000"));
        auto* field = control<QLineEdit>(forLayout, "Text3");
        field->setText(QStringLiteral("05475C"));
        emit field->editingFinished();
        QTest::mouseClick(control<QPushButton>(forLayout, "Command1"), Qt::LeftButton);
        QCOMPARE(made.background, qRgb(0x05, 0x47, 0x5C));
        QCOMPARE(g.session.conversionChoices(), made);
        choose(g, QStringLiteral("small.jpg"));
        QCOMPARE(control<QLineEdit>(g.session.conversionWindow.load(), "Text3")->text(),
                 QStringLiteral("05475C"));
    }

    // The picture's transparent parts are shown over the checkerboard that
    // stands for what shows through, not over the window's grey.
    void transparentPartsShowTheCheckerboard() {
        GuiSession g;
        setUp(g);
        QImage picture(32, 32, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        QVERIFY(picture.save(dir.filePath(QStringLiteral("clear.png"))));
        choose(g, QStringLiteral("clear.png"));
        ConversionWindow* w = g.session.conversionWindow.load();
        const QImage shown = control<QLabel>(w, "Image1")->pixmap().toImage();
        QCOMPARE(shown.size(), QSize(32, 32));
        QCOMPARE(shown.pixel(0, 0), qRgb(0x99, 0x99, 0x99));
        QCOMPARE(shown.pixel(8, 0), qRgb(0x66, 0x66, 0x66));
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("clear.png"))));
    }

    // "Save as BMP..." writes the bitmap the core makes; the bitmap reader
    // reads back the bytes that OK would load.
    void saveWritesTheBitmap() {
        GuiSession g;
        setUp(g);
        choose(g, QStringLiteral("small.jpg"));
        ConversionWindow* w = g.session.conversionWindow.load();
        const QString target = dir.filePath(QStringLiteral("saved.bmp"));
        w->askSavePath = [&] { return target; };
        QTest::mouseClick(control<QPushButton>(w, "Command3"), Qt::LeftButton);
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bmpFile(w->converted()));
        QCOMPARE(readBitmap(target)->pixels, panelBitmap(w->converted()).pixels);
        QVERIFY(w->isVisible());
        QVERIFY(QFile::remove(target));
    }

    // "Save as BMP..." onto the picture being converted, by its name or by
    // a link, is refused with a message: the picture stays as it was.
    void saveOverThePictureIsRefused_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("its name") << "small.jpg";
        QTest::newRow("a link to it") << "small-link.bmp";
    }
    void saveOverThePictureIsRefused() {
        QFETCH(QString, target);
        const QString picture = dir.filePath(QStringLiteral("small.jpg"));
        const QByteArray before = fileBytes(picture);
        const QString link = dir.filePath(QStringLiteral("small-link.bmp"));
        QVERIFY(QFile::link(QStringLiteral("small.jpg"), link));
        const auto removed = qScopeGuard([&] { QFile::remove(link); });
        GuiSession g;
        setUp(g);
        choose(g, QStringLiteral("small.jpg"));
        ConversionWindow* w = g.session.conversionWindow.load();
        const QString path = dir.filePath(target);
        w->askSavePath = [&] { return path; };
        QTest::mouseClick(control<QPushButton>(w, "Command3"), Qt::LeftButton);
        QCOMPARE(
            g.messages,
            QStringList{
                QStringLiteral("Cannot save %1: it is the picture being converted").arg(path)});
        QCOMPARE(fileBytes(picture), before);
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(w->isVisible());
    }

    // Which palettes the panel shows as they are.
    void paletteJudged_data() {
        QTest::addColumn<int>("depth");
        QTest::addColumn<QList<QRgb>>("palette");
        QTest::addColumn<bool>("differ");
        QTest::newRow("8 bits, greys") << 8 << greys(256) << true;
        QTest::newRow("8 bits, 3-3-2") << 8 << panelColours(defaultPanelFormat()) << false;
        QTest::newRow("8 bits, 3-3-2 rounded otherwise") << 8 << nearly332() << false;
        QTest::newRow("4 bits, the colour table") << 4 << defaultTable(16) << false;
        QTest::newRow("4 bits, greys") << 4 << greys(16) << true;
        QTest::newRow("1 bit, black and white") << 1 << greys(2) << true;
        QTest::newRow("1 bit, the table's first two") << 1 << defaultTable(2) << false;
        QTest::newRow("24 bits: no palette") << 24 << QList<QRgb>{} << false;
    }
    void paletteJudged() {
        QFETCH(int, depth);
        QFETCH(QList<QRgb>, palette);
        QFETCH(bool, differ);
        QCOMPARE(bitmapColoursDiffer(paletteBitmap(depth, palette), defaultPanelFormat()), differ);
    }

    // A bitmap whose colours differ is loaded as it is; the main window
    // says so and offers the conversion window, which changes nothing
    // unless taken.
    void bitmapWithOtherColoursIsOffered() {
        GuiSession g;
        setUp(g);
        choose(g, QStringLiteral("grey8.bmp"));
        MainWindow* main = g.mainWindow();
        const QByteArray loaded = g.session.loadedPicture().bitmap.pixels;
        QCOMPARE(loaded, readBitmap(dir.filePath("grey8.bmp"))->pixels);
        QVERIFY(!g.session.conversionWindow.loaded());
        auto* notice = control<QLabel>(main, "Label7");
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->text(), coloursDifferText(8));
        auto* convert = control<QPushButton>(main, "Command7");
        QVERIFY(convert->isVisible());
        QVERIFY(main->height() > notice->geometry().bottom());

        QTest::mouseClick(convert, Qt::LeftButton);
        QVERIFY(g.session.conversionWindow.loaded());
        QTest::mouseClick(control<QPushButton>(g.session.conversionWindow.load(), "Command2"),
                          Qt::LeftButton);
        QCOMPARE(g.session.loadedPicture().bitmap.pixels, loaded);
        QVERIFY(notice->isVisible());

        QTest::mouseClick(convert, Qt::LeftButton);
        QTest::mouseClick(control<QPushButton>(g.session.conversionWindow.load(), "Command1"),
                          Qt::LeftButton);
        QVERIFY(g.session.loadedPicture().bitmap.pixels != loaded);
        QVERIFY(notice->isHidden());
        QVERIFY(convert->isHidden());
        QVERIFY(g.messages.isEmpty());
    }

    // A size whose bytes the module's 24-bit addresses cannot reach is
    // refused with its size before anything is made.
    void sizeBeyondTheModuleIsRefused() {
        GuiSession g;
        setUp(g);
        choose(g, QStringLiteral("small.jpg"));
        ConversionWindow* w = g.session.conversionWindow.load();
        control<QCheckBox>(w, "Check1")->setChecked(true);
        control<QSpinBox>(w, "Text1")->setValue(4095);
        control<QSpinBox>(w, "Text2")->setValue(4098);
        QCOMPARE(control<QLabel>(w, "Label8")->text(),
                 QStringLiteral("A picture of 4095 x 4098 at 8 bits a pixel is 16781310 bytes, "
                                "more than the module's 16 MiB (16777216 bytes)."));
        QVERIFY(!control<QPushButton>(w, "Command1")->isEnabled());
        QVERIFY(!control<QPushButton>(w, "Command3")->isEnabled());
    }

    // Memory that runs out for the picture is said in the window, which
    // then offers nothing to take; never a crash. The test runs itself
    // again, alone, where the address sanitizer lets no allocation take more
    // than 32 MB: the fitted picture needs 64 MB.
    void outOfMemoryIsSaid() {
        if (qEnvironmentVariableIsSet("ORVIK_TEST_LITTLE_MEMORY")) {
            FakeSession session;
            ConversionWindow w(session);
            w.setPicture(QStringLiteral("photo.png"), smoothGradient(100, 75));
            QCOMPARE(w.panelPreview().size(), QSize(100, 75));
            w.sizeBox->setChecked(true);
            w.widthBox->setValue(4000);
            w.heightBox->setValue(4000);
            QCOMPARE(w.problemLabel->text(),
                     QStringLiteral("There is not enough memory for a picture of 4000 x 4000."));
            QVERIFY(!w.okButton->isEnabled());
            QVERIFY(!w.saveButton->isEnabled());
            QVERIFY(w.panelPreview().isNull());
            QVERIFY(w.previewImage->pixmap().isNull());
            return;
        }
#ifndef __SANITIZE_ADDRESS__
        QSKIP("needs the address sanitizer's bound on each allocation");
#endif
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVIK_TEST_LITTLE_MEMORY"), QStringLiteral("1"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) +
                       QStringLiteral(":allocator_may_return_null=1:max_allocation_size_mb=32"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"outOfMemoryIsSaid"});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 output.constData());
    }
};

Q_DECLARE_METATYPE(Change)

QTEST_MAIN(TestConvertWindow)
#include "tst_convert_window.moc"
