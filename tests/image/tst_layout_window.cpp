// SPDX-License-Identifier: GPL-3.0-or-later
// The layout window on a session of its own: what it shows of a layout is
// the planner's plan of the same file; every edit (store, place, order,
// address, size, and dragging on the panel) plans again as the planner
// would; every refusal is listed; pictures come in through the conversion
// window's choices; the layout is saved and opened again, exported as the
// command line exports it, and sent with one progress that can be stopped.
#include "files/FileNames.h"
#include "image/Download.h"
#include "image/LayoutRecord.h"
#include "image/LayoutSending.h"
#include "image/gui/LayoutWindow.h"
#include "link/Frame.h"
#include "support/Controls.h"
#include "support/FakeSession.h"
#include "support/Files.h"
#include "support/PictureQuality.h"

#include <QAction>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

using namespace orvik;
using namespace orvik::test;

namespace {

// A small panel, so that conversions take no time: 64 x 48 at 4 bits, the
// default colours.
PanelFormat testPanel() {
    PanelFormat panel = defaultPanelFormat();
    panel.width = 64;
    panel.height = 48;
    panel.bitsPerPixel = 4;
    panel.source = QStringLiteral("the test panel");
    return panel;
}

// A background and two icons of 16 x 8: one of a single colour (its
// run-length stream is short), one of stripes a pixel wide (it is not).
const QByteArray ThreePictures = R"({ "pictures": [
    { "name": "background", "file": "bg.png", "size": "64x48", "fit": "cover", "at": [0, 0] },
    { "name": "plain", "file": "plain.png", "at": [8, 8] },
    { "name": "stripes", "file": "stripes.png", "at": [40, 30], "store": "raw" } ] })";

// The plain icon alone, with no place: shown only where it is asked to be.
const QByteArray UnplacedPicture = R"({ "pictures": [
    { "name": "off", "file": "plain.png" } ] })";

// The layout, planned by the planner itself for the test panel.
Planning corePlanning(const Layout& layout) {
    return planLayout(layout, testPanel());
}

// Sends a mouse event with the left button to the panel view at panel
// pixel `pixel`.
void mouseOnPanel(PanelView* view, QEvent::Type type, QPoint pixel) {
    const QPointF at = view->widgetPoint(pixel);
    QMouseEvent event(type, at, view->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view, &event);
}

struct Fixture {
    QTemporaryDir dir;
    FakeSession session;
    FakeSession::Slot<LayoutWindow> slot{session};

    Fixture() {
        session.panel = testPanel();
        smoothGradient(100, 75).save(path("bg.png"));
        QImage plain(16, 8, QImage::Format_RGB32);
        plain.fill(qRgb(0, 0, 0));
        plain.save(path("plain.png"));
        QImage stripes(16, 8, QImage::Format_RGB32);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 255));
        stripes.save(path("stripes.png"));
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    // The window, on the layout `json` when given, once its pictures are
    // converted.
    LayoutWindow* window(const QByteArray& json = {}) {
        LayoutWindow* w = slot.load();
        if (!json.isEmpty()) {
            if (!writeBytes(path("layout.json"), json) || !w->openLayout(path("layout.json")))
                return nullptr;
        }
        return w;
    }
};

// Waits until the window's pictures are converted: a conversion runs on
// other threads, and a busy machine may take its time.
#define WAIT_PLANNED(w) QTRY_VERIFY_WITH_TIMEOUT(!(w)->converting(), 120000)

// The window shows the plan the planner makes of the same layout.
#define VERIFY_PLAN_IS_THE_PLANNERS(w)                                                             \
    do {                                                                                           \
        const Planning core = corePlanning((w)->layout());                                         \
        QCOMPARE((w)->problems(), core.problems);                                                  \
        QCOMPARE(bool((w)->plan()), bool(core.plan));                                              \
        if (core.plan) {                                                                           \
            QCOMPARE(mapJson(*(w)->plan()), mapJson(*core.plan));                                  \
            QCOMPARE((w)->panelPreview(), planPanelImage(*core.plan));                             \
        }                                                                                          \
    } while (false)

} // namespace

class TestLayoutWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void showsThePlan() {
        Fixture f;
        LayoutWindow* w = f.window(ThreePictures);
        QVERIFY(w);
        WAIT_PLANNED(w);
        VERIFY_PLAN_IS_THE_PLANNERS(w);
        const LayoutPlan& plan = *w->plan();
        QCOMPARE(w->objectName(), QStringLiteral("FormLayout"));
        QCOMPARE(w->windowTitle(), QStringLiteral("EEPROM layout: layout.json[*]"));
        QVERIFY(!w->isWindowModified());
        QCOMPARE(control<QLabel>(w, "Label2")->text(),
                 QStringLiteral("The panel: 64 x 48, 4 bits a pixel (16 colours), from the test "
                                "panel."));
        auto* list = control<QTreeWidget>(w, "List1");
        QCOMPARE(list->topLevelItemCount(), 3);
        auto* bar = control<EepromBar>(w, "Picture2");
        for (int i = 0; i < 3; ++i) {
            const PlannedPicture& p = plan.pictures.at(i);
            const QTreeWidgetItem* row = list->topLevelItem(i);
            QCOMPARE(row->text(0), p.name);
            QVERIFY(!row->icon(0).isNull());
            QCOMPARE(row->text(1), QString::number(p.eeprom));
            QCOMPARE(row->text(2), QStringLiteral("%L1").arg(p.bytes));
            QCOMPARE(row->text(5), QString::number(*p.display));
            // Each stored picture has its stretch of the bar.
            QCOMPARE(bar->partAt(bar->partRect(i).center().x()), i);
        }
        QCOMPARE(list->topLevelItem(1)->text(3), QStringLiteral("compressed (auto)"));
        QCOMPARE(list->topLevelItem(2)->text(3), QStringLiteral("raw"));
        QCOMPARE(control<QLabel>(w, "Label4")->text(),
                 QStringLiteral("%L1 of 131,072 bytes used, %L2 free")
                     .arg(plan.used)
                     .arg(131072 - plan.used));
        QCOMPARE(control<QLabel>(w, "Label5")->text(), QString());
        for (const char* enabled : {"Command10", "Command11", "Command4"})
            QVERIFY(control<QPushButton>(w, enabled)->isEnabled());
        // The first picture is chosen, and its controls show it.
        QCOMPARE(w->currentPicture(), 0);
        QCOMPARE(control<QLineEdit>(w, "Text1")->text(), QStringLiteral("background"));
        QCOMPARE(control<QLabel>(w, "Label3")->text(),
                 QStringLiteral("bg.png: 64x48, cover, diffusion dithering, background 000000"));
    }

    // Each edit plans again, as the planner plans the layout edited.
    void everyEditPlansAgain() {
        Fixture f;
        LayoutWindow* w = f.window(ThreePictures);
        QVERIFY(w);
        WAIT_PLANNED(w);
        auto* list = control<QTreeWidget>(w, "List1");
        auto* x = control<QSpinBox>(w, "Text2");
        auto* y = control<QSpinBox>(w, "Text3");
        const auto choose = [&](int row) { list->setCurrentItem(list->topLevelItem(row)); };

        choose(1);
        control<QComboBox>(w, "Combo1")->setCurrentIndex(1); // raw
        QCOMPARE(w->layout().pictures.at(1).store, Store::Raw);
        QVERIFY(w->isWindowModified());
        WAIT_PLANNED(w);
        VERIFY_PLAN_IS_THE_PLANNERS(w);
        QVERIFY(!w->plan()->pictures.at(1).compressed);

        // At 4 bits a block starts at an even x: 13 goes to the nearer
        // even place above it, and past the panel's edge to the last place
        // the picture fits.
        x->setValue(13);
        QCOMPARE(w->layout().pictures.at(1).at, QPoint(14, 8));
        QCOMPARE(x->value(), 14);
        y->setValue(45);
        QCOMPARE(w->layout().pictures.at(1).at, QPoint(14, 40));
        QCOMPARE(y->value(), 40);
        x->setValue(63);
        QCOMPARE(w->layout().pictures.at(1).at, QPoint(48, 40));
        VERIFY_PLAN_IS_THE_PLANNERS(w);
        QCOMPARE(*w->plan()->pictures.at(1).display, std::uint32_t(40 * 32 + 48 / 2));

        control<QCheckBox>(w, "Check1")->setChecked(false);
        QVERIFY(!w->layout().pictures.at(1).at);
        VERIFY_PLAN_IS_THE_PLANNERS(w);

        // Order is packing order.
        control<QPushButton>(w, "Command7")->click(); // up
        QCOMPARE(w->currentPicture(), 0);
        QCOMPARE(w->layout().pictures.at(0).name, QStringLiteral("plain"));
        QCOMPARE(w->plan()->pictures.at(0).eeprom, 0u);
        VERIFY_PLAN_IS_THE_PLANNERS(w);
        control<QPushButton>(w, "Command8")->click(); // down
        QCOMPARE(w->layout().pictures.at(1).name, QStringLiteral("plain"));
        VERIFY_PLAN_IS_THE_PLANNERS(w);

        choose(2);
        control<QCheckBox>(w, "Check2")->setChecked(true);
        control<QSpinBox>(w, "Text4")->setValue(100000);
        QCOMPARE(w->layout().pictures.at(2).eeprom, 100000u);
        VERIFY_PLAN_IS_THE_PLANNERS(w);

        auto* name = control<QLineEdit>(w, "Text1");
        name->setText(QStringLiteral("icon_stripes"));
        QMetaObject::invokeMethod(name, "editingFinished");
        QCOMPARE(w->layout().pictures.at(2).name, QStringLiteral("icon_stripes"));
        QCOMPARE(list->topLevelItem(2)->text(0), QStringLiteral("icon_stripes"));
        VERIFY_PLAN_IS_THE_PLANNERS(w);

        control<QSpinBox>(w, "Text5")->setValue(65536);
        QCOMPARE(w->layout().eepromSize, 65536);
        VERIFY_PLAN_IS_THE_PLANNERS(w);

        control<QPushButton>(w, "Command6")->click(); // remove
        QCOMPARE(w->layout().pictures.size(), 2);
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(w->currentPicture(), 1);
        VERIFY_PLAN_IS_THE_PLANNERS(w);
        QCOMPARE(f.session.messages, QStringList());
    }

    // A press on a placed picture chooses it; dragging moves it by whole
    // bytes, and no further than the panel's edges.
    void draggingMovesAPicture() {
        Fixture f;
        LayoutWindow* w = f.window(ThreePictures);
        QVERIFY(w);
        WAIT_PLANNED(w);
        auto* view = control<PanelView>(w, "Picture1");
        // "plain" lies over the background at 8, 8.
        mouseOnPanel(view, QEvent::MouseButtonPress, {10, 10});
        QCOMPARE(w->currentPicture(), 1);
        mouseOnPanel(view, QEvent::MouseMove, {15, 13});
        QCOMPARE(w->layout().pictures.at(1).at, QPoint(14, 11));
        mouseOnPanel(view, QEvent::MouseMove, {200, -50});
        QCOMPARE(w->layout().pictures.at(1).at, QPoint(48, 0));
        mouseOnPanel(view, QEvent::MouseButtonRelease, {21, 17});
        QCOMPARE(w->layout().pictures.at(1).at, QPoint(20, 15));
        QCOMPARE(control<QSpinBox>(w, "Text2")->value(), 20);
        QCOMPARE(control<QSpinBox>(w, "Text3")->value(), 15);
        VERIFY_PLAN_IS_THE_PLANNERS(w);
        QCOMPARE(*w->plan()->pictures.at(1).display, std::uint32_t(15 * 32 + 10));
        // Moving the pointer with no button held moves nothing; a press
        // where only the background lies chooses it.
        mouseOnPanel(view, QEvent::MouseMove, {40, 40});
        QCOMPARE(w->layout().pictures.at(1).at, QPoint(20, 15));
        mouseOnPanel(view, QEvent::MouseButtonPress, {2, 2});
        QCOMPARE(w->currentPicture(), 0);
        mouseOnPanel(view, QEvent::MouseButtonRelease, {2, 2});
        QCOMPARE(w->layout().pictures.at(0).at, QPoint(0, 0));
    }

    // Every reason the planner gives is listed, and nothing can be sent,
    // shown or exported.
    void refusalsAreListed_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("problems");
        QTest::newRow("the same name twice") << QByteArray(R"({ "pictures": [
            { "name": "icon", "file": "plain.png" }, { "name": "icon", "file": "stripes.png" } ] })")
                                             << 1;
        QTest::newRow("no C identifier") << QByteArray(R"({ "pictures": [
            { "name": "9lives", "file": "plain.png" } ] })")
                                         << 1;
        QTest::newRow("too small an EEPROM") << QByteArray(R"({ "eepromSize": 600, "pictures": [
            { "name": "bg", "file": "bg.png", "size": "64x48", "store": "raw" } ] })")
                                             << 2;
        QTest::newRow("off the panel and off a byte") << QByteArray(R"({ "pictures": [
            { "name": "a", "file": "plain.png", "at": [60, 0] },
            { "name": "b", "file": "stripes.png", "at": [3, 0] } ] })")
                                                      << 2;
        QTest::newRow("fixed pictures that overlap") << QByteArray(R"({ "pictures": [
            { "name": "a", "file": "stripes.png", "store": "raw", "eeprom": 0 },
            { "name": "b", "file": "stripes.png", "store": "raw", "eeprom": 32 } ] })")
                                                     << 1;
        QTest::newRow("a power-up picture, compressed and narrow") << QByteArray(R"({ "pictures": [
            { "name": "a", "file": "plain.png", "store": "compressed", "powerUp": true } ] })")
                                                                   << 2;
        QTest::newRow("a missing file") << QByteArray(R"({ "pictures": [
            { "name": "a", "file": "missing.png" } ] })")
                                        << 1;
    }
    void refusalsAreListed() {
        QFETCH(QByteArray, json);
        QFETCH(int, problems);
        Fixture f;
        LayoutWindow* w = f.window(json);
        QVERIFY(w);
        WAIT_PLANNED(w);
        VERIFY_PLAN_IS_THE_PLANNERS(w);
        QCOMPARE(w->problems().size(), problems);
        QVERIFY(!w->plan());
        const QString shown = control<QLabel>(w, "Label5")->text();
        QVERIFY(shown.startsWith(QLatin1String("The layout cannot be planned:")));
        for (const QString& problem : w->problems())
            QVERIFY2(shown.contains(problem), qPrintable(problem));
        for (const char* disabled : {"Command10", "Command11", "Command12", "Command4"})
            QVERIFY(!control<QPushButton>(w, disabled)->isEnabled());
    }

    // A layout that does not fit keeps each picture's size and store in the
    // list, "no room" for the one the EEPROM had no room for; the bar is
    // over-full, that picture drawn past the EEPROM's end, and the label
    // gives the bytes over.
    void noRoomShowsTheShortfall() {
        Fixture f;
        LayoutWindow* w = f.window(R"({ "eepromSize": 600, "pictures": [
            { "name": "plain", "file": "plain.png" },
            { "name": "bg", "file": "bg.png", "size": "64x48", "store": "raw" } ] })");
        QVERIFY(w);
        WAIT_PLANNED(w);
        VERIFY_PLAN_IS_THE_PLANNERS(w);
        QVERIFY(!w->plan());
        const LayoutPlan attempt = corePlanning(w->layout()).attempt;
        QCOMPARE(attempt.pictures.size(), 2);
        const PlannedPicture& plain = attempt.pictures.at(0);
        QVERIFY(plain.packed);
        auto* list = control<QTreeWidget>(w, "List1");
        const QTreeWidgetItem* fits = list->topLevelItem(0);
        QCOMPARE(fits->text(1), QString::number(plain.eeprom));
        QCOMPARE(fits->text(2), QStringLiteral("%L1").arg(plain.bytes));
        QCOMPARE(fits->text(3), QStringLiteral("compressed (auto)"));
        const QTreeWidgetItem* over = list->topLevelItem(1);
        QCOMPARE(over->text(1), QStringLiteral("no room"));
        QCOMPARE(over->text(2), QStringLiteral("1,536")); // 64 x 48 at 4 bits
        QCOMPARE(over->text(3), QStringLiteral("raw"));
        QCOMPARE(control<QLabel>(w, "Label4")->text(),
                 QStringLiteral("%L1 of 600 bytes needed, %L2 over")
                     .arg(plain.bytes + 1536)
                     .arg(plain.bytes + 1536 - 600));
        auto* bar = control<EepromBar>(w, "Picture2");
        const QRect past = bar->overRect();
        QVERIFY(!past.isEmpty());
        QVERIFY(past.contains(bar->partRect(1)));
        QVERIFY(bar->partRect(0).right() < past.left());
        QCOMPARE(bar->partAt(bar->partRect(1).center().x()), 1);
        QVERIFY(control<QLabel>(w, "Label5")->text().contains(QLatin1String("do not fit")));
    }

    // A layout whose panel cannot be read says why, and so does a layout
    // file that cannot be read.
    void unreadableFiles() {
        Fixture f;
        LayoutWindow* w = f.window(R"({ "panel": "nope.hex", "pictures": [] })");
        QVERIFY(w);
        const Checked<PanelFormat> panel = layoutPanelFormat(w->layout(), std::nullopt);
        QVERIFY(!panel);
        QCOMPARE(w->problems(), QStringList{panel.problem});
        QCOMPARE(control<QLabel>(w, "Label2")->text(), panel.problem);

        QVERIFY(writeBytes(f.path("broken.json"), "{ \"pictures\": [ }"));
        QVERIFY(!w->openLayout(f.path("broken.json")));
        QCOMPARE(f.session.messages, QStringList{readLayoutFile(f.path("broken.json")).problem});
        QCOMPARE(w->layout().panel, QStringLiteral("nope.hex"));
    }

    // A picture larger than the panel and given no size fills the panel:
    // its choices say so once it is converted, not "its own size", which an
    // icon that fits keeps.
    void largerPictureSaysItFillsThePanel() {
        Fixture f;
        LayoutWindow* w = f.window(R"({ "pictures": [
            { "name": "photo", "file": "bg.png" }, { "name": "plain", "file": "plain.png" } ] })");
        QVERIFY(w);
        WAIT_PLANNED(w);
        auto* list = control<QTreeWidget>(w, "List1");
        const QString photo = QStringLiteral("bg.png: 100x75 scaled into the panel, 64x48, "
                                             "diffusion dithering, background 000000");
        QCOMPARE(list->topLevelItem(0)->toolTip(0), photo);
        QCOMPARE(list->topLevelItem(1)->toolTip(0),
                 QStringLiteral("plain.png: its own size, diffusion dithering, background 000000"));
        list->setCurrentItem(list->topLevelItem(0));
        QCOMPARE(control<QLabel>(w, "Label3")->text(), photo);
    }

    // "Add..." asks for a picture and opens the conversion window for the
    // layout's panel, on the choices the last conversion was taken with; its
    // OK adds the picture with the choices made, placed at 0, 0.
    // "Convert..." opens it again on the picture's own choices and place.
    void picturesComeThroughTheConversionWindow() {
        Fixture f;
        f.session.keptChoices.background = qRgb(0x05, 0x47, 0x5C);
        f.session.keptChoices.dither = Dither::Ordered;
        LayoutWindow* w = f.window(ThreePictures);
        QVERIFY(w);
        WAIT_PLANNED(w);
        QVERIFY(QFile::copy(f.path("plain.png"), f.path("icon-play 2.png")));
        w->askPicturePath = [&] { return f.path("icon-play 2.png"); };
        control<QPushButton>(w, "Command5")->click();
        QCOMPARE(f.session.picturesToChoose, QStringList{f.path("icon-play 2.png")});
        QVERIFY(f.session.conversionRequest);
        QCOMPARE(f.session.conversionRequest->panel, testPanel());
        QCOMPARE(f.session.conversionRequest->choices, f.session.keptChoices);
        QCOMPARE(w->layout().pictures.size(), 3); // nothing until OK
        ConversionOptions made;
        made.dither = Dither::None;
        f.session.conversionRequest->accepted(made);
        QCOMPARE(w->layout().pictures.size(), 4);
        const LayoutPicture& added = w->layout().pictures.at(3);
        QCOMPARE(added.name, QStringLiteral("icon_play_2"));
        QCOMPARE(added.file, QStringLiteral("icon-play 2.png"));
        QCOMPARE(added.conversion, made);
        QCOMPARE(added.at, QPoint(0, 0));
        QCOMPARE(w->currentPicture(), 3);
        QVERIFY(w->isWindowModified());
        WAIT_PLANNED(w);
        VERIFY_PLAN_IS_THE_PLANNERS(w);

        // The same file again gets a name of its own.
        control<QPushButton>(w, "Command5")->click();
        f.session.conversionRequest->accepted(made);
        QCOMPARE(w->layout().pictures.at(4).name, QStringLiteral("icon_play_2_2"));

        control<QTreeWidget>(w, "List1")
            ->setCurrentItem(control<QTreeWidget>(w, "List1")->topLevelItem(2));
        WAIT_PLANNED(w);
        control<QPushButton>(w, "Command9")->click();
        QCOMPARE(f.session.picturesToChoose.last(), w->layout().resolved("stripes.png"));
        QCOMPARE(f.session.conversionRequest->choices, w->layout().pictures.at(2).conversion);
        QCOMPARE(f.session.conversionRequest->displayAddress, *w->plan()->pictures.at(2).display);
        const auto accepted = f.session.conversionRequest->accepted;
        // Moved in the list meanwhile: the choices still go to it.
        control<QPushButton>(w, "Command7")->click();
        made.dither = Dither::Ordered;
        accepted(made);
        QCOMPARE(w->layout().pictures.at(1).name, QStringLiteral("stripes"));
        QCOMPARE(w->layout().pictures.at(1).conversion.dither, Dither::Ordered);
        WAIT_PLANNED(w);
        VERIFY_PLAN_IS_THE_PLANNERS(w);

        // A file that is no picture is refused before any conversion.
        QVERIFY(writeBytes(f.path("notes.png"), "not a picture"));
        w->askPicturePath = [&] { return f.path("notes.png"); };
        control<QPushButton>(w, "Command5")->click();
        QCOMPARE(f.session.picturesToChoose.size(), 3);
        QCOMPARE(f.session.messages, QStringList{readPicture(f.path("notes.png")).problem});
    }

    // Saved elsewhere, the pictures' paths follow; opened again, it is the
    // same layout. Saving over a file the layout reads is refused, and
    // unsaved changes are given up only when the user says so.
    void savedAndOpenedAgain() {
        Fixture f;
        LayoutWindow* w = f.window(ThreePictures);
        QVERIFY(w);
        WAIT_PLANNED(w);
        control<QTreeWidget>(w, "List1")
            ->setCurrentItem(control<QTreeWidget>(w, "List1")->topLevelItem(1));
        control<QSpinBox>(w, "Text2")->setValue(20);
        QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("sub")));
        const QString saved = f.path("sub/saved.json");
        QString caption;
        w->askSavePath = [&](const QString& asked, const QString&, const QString&) {
            caption = asked;
            return saved;
        };
        control<QPushButton>(w, "Command3")->click();
        QCOMPARE(caption, QStringLiteral("Save the layout"));
        QVERIFY(!w->isWindowModified());
        QCOMPARE(w->windowTitle(), QStringLiteral("EEPROM layout: saved.json[*]"));
        const Checked<Layout> read = readLayoutFile(saved);
        QVERIFY(read);
        QCOMPARE(read->pictures.at(0).file, QStringLiteral("../bg.png"));
        QCOMPARE(read->pictures.at(1).at, QPoint(20, 8));
        QCOMPARE(*read, w->layout());
        // The layout named no panel: the one it was planned for is written
        // out, so that the command line plans it for the same.
        const QJsonObject panel =
            QJsonDocument::fromJson(fileBytes(saved)).object().value("panel").toObject();
        QCOMPARE(panel.value("width").toInt(), 64);
        QCOMPARE(panel.value("height").toInt(), 48);
        QCOMPARE(panel.value("bitsPerPixel").toInt(), 4);
        const Checked<PanelFormat> format = layoutPanelFormat(*read, std::nullopt);
        QVERIFY2(format, qPrintable(format.problem));
        QCOMPARE(format->table, testPanel().table);
        QCOMPARE(mapJson(*planLayout(*read, *format).plan), mapJson(*w->plan()));

        FakeSession::Slot<LayoutWindow> other(f.session);
        QVERIFY(other.load()->openLayout(saved));
        WAIT_PLANNED(other.load());
        QCOMPARE(other.load()->layout(), w->layout());
        QCOMPARE(mapJson(*other.load()->plan()), mapJson(*w->plan()));

        const QByteArray picture = fileBytes(f.path("plain.png"));
        QVERIFY(!w->saveLayout(f.path("plain.png")));
        QCOMPARE(f.session.messages,
                 QStringList{QStringLiteral("Cannot save %1: the layout reads that file.")
                                 .arg(shownFileName(f.path("plain.png")))});
        QCOMPARE(fileBytes(f.path("plain.png")), picture);

        // Changed, then asked to open another: "No" keeps it.
        control<QSpinBox>(w, "Text2")->setValue(30);
        QVERIFY(w->isWindowModified());
        QStringList asked;
        bool answer = false;
        ui::setMessageHandler([&](const QString& text, bool yesNo) {
            asked << text;
            QTest::qVerify(yesNo, "yesNo", "", __FILE__, __LINE__);
            return answer;
        });
        w->askOpenPath = [&] { return f.path("layout.json"); };
        control<QPushButton>(w, "Command1")->click();
        QCOMPARE(w->layout().pictures.at(1).at, QPoint(30, 8));
        answer = true;
        control<QPushButton>(w, "Command1")->click();
        QCOMPARE(asked.size(), 2);
        QCOMPARE(w->layout().pictures.at(1).at, QPoint(8, 8));
        QVERIFY(!w->isWindowModified());
        ui::setMessageHandler(nullptr);
    }

    // What the command line's layout export writes, from the window's plan;
    // the window says what it wrote where.
    void exportsAsTheCommandLine() {
        Fixture f;
        LayoutWindow* w = f.window(ThreePictures);
        QVERIFY(w);
        WAIT_PLANNED(w);
        const LayoutPlan plan = *corePlanning(w->layout()).plan;
        QString suggested;
        QString target;
        w->askSavePath = [&](const QString&, const QString& name, const QString&) {
            suggested = name;
            return target;
        };
        const QList<std::tuple<QString, QString, QByteArray, QString>> outputs{
            {"Export1", "layout-map.json", mapJson(plan), "the map"},
            {"Export2", "layout.bin", eepromImage(plan), "the EEPROM image"},
            {"Export3", "layout.h", firmwareHeader(plan, f.path("layout.json"), "LAYOUT_H"),
             "the C header"}};
        for (const auto& [action, name, content, what] : outputs) {
            target = f.path(QStringLiteral("out/") + name);
            QVERIFY(QDir().mkpath(f.path("out")));
            w->findChild<QAction*>(action)->trigger();
            QCOMPARE(suggested, f.path(name));
            QCOMPARE(fileBytes(target), content);
            QCOMPARE(control<QLabel>(w, "Label5")->text(),
                     QStringLiteral("Exported %1 to %2 (%L3 bytes).")
                         .arg(what, shownFileName(target))
                         .arg(content.size()));
        }
        const QByteArray layout = fileBytes(f.path("layout.json"));
        QVERIFY(!w->exportTo(LayoutWindow::Export::Map, f.path("layout.json")));
        QCOMPARE(f.session.messages,
                 QStringList{QStringLiteral("Cannot save %1: it is the layout being exported.")
                                 .arg(shownFileName(f.path("layout.json")))});
        QCOMPARE(fileBytes(f.path("layout.json")), layout);
    }

    // "Send all" downloads each picture as the layout sending does, with
    // one progress over all of them; stopped, nothing more is written and
    // the window says how far it got.
    void sendAllWithOneProgress() {
        Fixture f;
        LayoutWindow* w = f.window(ThreePictures);
        QVERIFY(w);
        WAIT_PLANNED(w);
        const LayoutPlan plan = *w->plan();
        std::deque<int> answers;
        for (const PlannedPicture& p : plan.pictures) {
            answers.push_back(ACK);
            answers.insert(answers.end(), std::size_t(p.stored.size()), DC4);
            answers.push_back(ACK);
        }
        FakeLink reference;
        reference.port.answers = answers;
        QVERIFY(sendPictures(reference.link, plan.pictures).ok());

        f.session.port.answers = answers;
        f.session.port.written.clear();
        control<QPushButton>(w, "Command10")->click();
        QCOMPARE(f.session.messages, QStringList());
        QCOMPARE(f.session.port.written, reference.port.written);
        // The progress counts every byte the EEPROM receives: the plan's figure.
        const qint64 total = downloadTotal(plan.pictures);
        QCOMPARE(total, qint64(plan.used));
        QVERIFY(!f.session.layoutProgress.isEmpty());
        QCOMPARE(f.session.layoutProgress.last(), std::pair(total, total));
        QCOMPARE(f.session.progressClosings, 1);
        QCOMPARE(control<QLabel>(w, "Label5")->text(),
                 QStringLiteral("Sent: 3 pictures, %L1 bytes.").arg(plan.used));
        // Beside the layout, the record of what the EEPROM holds now.
        QList<SentPicture> sent;
        for (const PlannedPicture& p : plan.pictures)
            sent << sentPicture(p);
        QCOMPARE(*readSentRecord(f.path("layout.sent.json")), sent);

        f.session.stopLayout = true;
        f.session.port.written.clear();
        control<QPushButton>(w, "Command10")->click();
        QVERIFY(f.session.port.written.isEmpty());
        QCOMPARE(f.session.messages,
                 QStringList{
                     QStringLiteral("Sending stopped: 0 of %1 bytes were confirmed.").arg(total)});
        QCOMPARE(f.session.progressClosings, 2);
        // A send that began holds nothing certain of what it writes over.
        QCOMPARE(*readSentRecord(f.path("layout.sent.json")), QList<SentPicture>());
    }

    // "Show" puts the chosen picture at its place; "Show all" every placed
    // one, in order: the block transfers the layout sending makes. The
    // window says what it showed.
    void showTheChosenOrAll() {
        Fixture f;
        LayoutWindow* w = f.window(ThreePictures);
        QVERIFY(w);
        WAIT_PLANNED(w);
        const LayoutPlan plan = *w->plan();
        const auto reference = [](const QList<PlannedPicture>& pictures) {
            FakeLink link;
            link.port.answers.assign(pictures.size() * 4, ACK);
            for (std::size_t i = 2; i < link.port.answers.size(); i += 4)
                link.port.answers[i] = DC4;
            showPictures(link.link, pictures);
            return std::pair(link.port.written, link.port.answers.size());
        };
        const auto expectedAll = reference(plan.pictures);
        const auto expectedOne = reference({plan.pictures.at(2)});
        f.session.port.answers.assign(3 * 4, ACK);
        for (std::size_t i = 2; i < f.session.port.answers.size(); i += 4)
            f.session.port.answers[i] = DC4;
        f.session.port.written.clear();
        control<QPushButton>(w, "Command11")->click();
        QCOMPARE(f.session.port.written, expectedAll.first);
        QCOMPARE(control<QLabel>(w, "Label5")->text(),
                 QStringLiteral("Shown: 3 pictures at their places."));
        control<QTreeWidget>(w, "List1")
            ->setCurrentItem(control<QTreeWidget>(w, "List1")->topLevelItem(2));
        f.session.port.answers = {ACK, ACK, DC4, ACK};
        f.session.port.written.clear();
        control<QPushButton>(w, "Command12")->click();
        QCOMPARE(f.session.port.written, expectedOne.first);
        const PlannedPicture& third = plan.pictures.at(2);
        QCOMPARE(control<QLabel>(w, "Label5")->text(), QStringLiteral("Shown: \"%1\" at %2, %3.")
                                                           .arg(third.name)
                                                           .arg(third.at->x())
                                                           .arg(third.at->y()));
        QCOMPARE(f.session.messages, QStringList());
        // Without a place there is nothing to show.
        control<QCheckBox>(w, "Check1")->setChecked(false);
        QVERIFY(!control<QPushButton>(w, "Command12")->isEnabled());
    }

    // "Show at" checks the place as it is typed, by the rule the command
    // line's --at follows: x on a whole byte at the panel's depth, the
    // picture (16 x 8) wholly on the 64 x 48 panel. The wrong field is
    // marked, the status line says why, and only a good place can be
    // shown or handed to the main window.
    void showAtChecksThePlaceAsTyped_data() {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("y");
        QTest::addColumn<bool>("xMarked");
        QTest::addColumn<bool>("yMarked");
        QTest::addColumn<QString>("says"); // in the status line; empty: a good place
        const QString offByte = QStringLiteral("Show at: x %1 is off a byte boundary: at %2 bits "
                                               "a pixel a block starts every %3 pixels");
        QTest::newRow("1 bit, x 4") << 1 << "4"
                                    << "0" << true << false << offByte.arg(4).arg(1).arg(8);
        QTest::newRow("1 bit, x 8") << 1 << "8"
                                    << "0" << false << false << "";
        QTest::newRow("2 bits, x 2") << 2 << "2"
                                     << "5" << true << false << offByte.arg(2).arg(2).arg(4);
        QTest::newRow("2 bits, x 4") << 2 << "4"
                                     << "5" << false << false << "";
        QTest::newRow("4 bits, x 1") << 4 << "1"
                                     << "0" << true << false << offByte.arg(1).arg(4).arg(2);
        QTest::newRow("4 bits, x 2") << 4 << "2"
                                     << "0" << false << false << "";
        QTest::newRow("8 bits, x 1") << 8 << "1"
                                     << "0" << false << false << "";
        QTest::newRow("bottom right corner") << 4 << "48"
                                             << "40" << false << false << "";
        QTest::newRow("past the right edge")
            << 4 << "50"
            << "0" << true << false
            << "Show at: 16 x 8 pixels at 50,0 on the 64 x 48 panel passes its right edge by 2 "
               "pixels";
        QTest::newRow("past the bottom edge")
            << 4 << "0"
            << "41" << false << true
            << "Show at: 16 x 8 pixels at 0,41 on the 64 x 48 panel passes its bottom edge by 1 "
               "pixel";
        QTest::newRow("above the panel") << 4 << "0"
                                         << "-1" << false << true
                                         << "Show at: 16 x 8 pixels at 0,-1 on the 64 x 48 panel "
                                            "starts off the panel";
        QTest::newRow("off both edges") << 4 << "60"
                                        << "46" << true << true
                                        << "Show at: 16 x 8 pixels at 60,46 on the 64 x 48 panel "
                                           "passes its right edge by 12 pixels and passes its "
                                           "bottom edge by 6 pixels";
        QTest::newRow("x no number")
            << 4 << "1O"
            << "0" << true << false << "Show at: x is not a whole number of pixels";
        QTest::newRow("y not typed")
            << 4 << "8"
            << "" << false << true << "Show at: y is not a whole number of pixels";
    }

    void showAtChecksThePlaceAsTyped() {
        QFETCH(int, bits);
        QFETCH(QString, x);
        QFETCH(QString, y);
        QFETCH(bool, xMarked);
        QFETCH(bool, yMarked);
        QFETCH(QString, says);
        Fixture f;
        f.session.panel.bitsPerPixel = bits;
        LayoutWindow* w = f.window(UnplacedPicture);
        QVERIFY(w);
        WAIT_PLANNED(w);
        QVERIFY2(w->plan(), qPrintable(w->problems().join('\n')));
        auto* xField = control<QLineEdit>(w, "Text6");
        auto* yField = control<QLineEdit>(w, "Text7");
        auto* show = control<QPushButton>(w, "Command12");
        auto* toMain = control<QPushButton>(w, "Command14");
        // Without a place of its own the picture starts with nothing typed,
        // and nothing to show.
        QCOMPARE(xField->text(), QString());
        QCOMPARE(yField->text(), QString());
        QVERIFY(!show->isEnabled());
        QVERIFY(!toMain->isEnabled());

        QTest::keyClicks(xField, x);
        QTest::keyClicks(yField, y);
        QCOMPARE(xField->toolTip().isEmpty(), !xMarked);
        QCOMPARE(yField->toolTip().isEmpty(), !yMarked);
        const QColor plain = w->palette().color(QPalette::Base);
        QCOMPARE(xField->palette().color(QPalette::Base) != plain, xMarked);
        QCOMPARE(yField->palette().color(QPalette::Base) != plain, yMarked);
        const QString status = control<QLabel>(w, "Label5")->text();
        if (says.isEmpty())
            QCOMPARE(status, QString());
        else
            QVERIFY2(status.startsWith(says), qPrintable(status));
        QCOMPARE(show->isEnabled(), says.isEmpty());
        QCOMPARE(toMain->isEnabled(), says.isEmpty());

        // Put right, the mark and the reason go.
        xField->setText(QStringLiteral("0"));
        yField->setText(QStringLiteral("0"));
        QVERIFY(xField->toolTip().isEmpty() && yField->toolTip().isEmpty());
        QCOMPARE(control<QLabel>(w, "Label5")->text(), QString());
        QVERIFY(show->isEnabled());
    }

    // A picture without a place is shown at the place typed, with the
    // block transfer of its stored bytes there, and the layout stays as it
    // was; the same block and place go to the main window's transfer. The
    // place typed stays while the picture is edited otherwise, and follows
    // the picture's own place once it has one.
    void showAtAPlaceTyped() {
        Fixture f;
        LayoutWindow* w = f.window(UnplacedPicture);
        QVERIFY(w);
        WAIT_PLANNED(w);
        const PlannedPicture picture = w->plan()->pictures.at(0);
        auto* xField = control<QLineEdit>(w, "Text6");
        auto* yField = control<QLineEdit>(w, "Text7");
        QTest::keyClicks(xField, QStringLiteral("8"));
        QTest::keyClicks(yField, QStringLiteral("16"));
        // 16 rows of 32 bytes, then 8 pixels of half a byte.
        const std::uint32_t display = 16 * 32 + 4;
        FakeLink reference;
        reference.port.answers = {ACK, ACK, DC4, ACK};
        transferBlock(reference.link, display, picture.eeprom,
                      std::uint16_t(picture.blockWidthBytes - 1), std::uint16_t(picture.height - 1),
                      picture.compressed);
        f.session.port.answers = {ACK, ACK, DC4, ACK};
        f.session.port.written.clear();
        control<QPushButton>(w, "Command12")->click();
        QCOMPARE(f.session.port.written, reference.port.written);
        QCOMPARE(f.session.messages, QStringList());
        QCOMPARE(control<QLabel>(w, "Label5")->text(), QStringLiteral("Shown: \"off\" at 8, 16."));
        QVERIFY(!w->layout().pictures.at(0).at);
        QVERIFY(!w->isWindowModified());

        control<QPushButton>(w, "Command14")->click();
        QCOMPARE(f.session.transfers.size(), 1);
        const StoredBlock& block = f.session.transfers.first();
        QCOMPARE(block.eeprom, picture.eeprom);
        QCOMPARE(block.widthBytes, 8);
        QCOMPARE(block.height, 8);
        QCOMPARE(block.compressed, picture.compressed);
        QCOMPARE(block.display, display);
        QCOMPARE(block.what, QStringLiteral("\"off\" of layout.json at 8, 16"));

        control<QComboBox>(w, "Combo1")->setCurrentIndex(1); // raw
        WAIT_PLANNED(w);
        QCOMPARE(xField->text(), QStringLiteral("8"));
        QCOMPARE(yField->text(), QStringLiteral("16"));
        QVERIFY(control<QPushButton>(w, "Command12")->isEnabled());
        control<QCheckBox>(w, "Check1")->setChecked(true); // on the panel, at 0, 0
        control<QSpinBox>(w, "Text3")->setValue(24);
        WAIT_PLANNED(w);
        QCOMPARE(xField->text(), QStringLiteral("0"));
        QCOMPARE(yField->text(), QStringLiteral("24"));
    }
};

QTEST_MAIN(TestLayoutWindow)
#include "tst_layout_window.moc"
