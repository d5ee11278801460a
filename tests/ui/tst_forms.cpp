// SPDX-License-Identifier: GPL-3.0-or-later
// The window layer: loading where a caller asks for it, unloading (by the slot, the
// close box or the window itself), a window closed while one of its
// handlers still runs (as it does inside a reply wait, which processes
// window events), and centring on the first showing.
#include "ui/gui/Forms.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>

using namespace orvik::ui;

namespace {

class Window : public Form {
public:
    std::function<void(Window*)> load;
    int unloads = 0;
    void onLoad() override {
        if (load)
            load(this);
    }
    void onUnload() override { ++unloads; }
};

void processDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestForms : public QObject {
    Q_OBJECT
private slots:
    // Only load() and show() load a window; loaded() gives the loaded one
    // or nothing.
    void loadLoadsAndUnloadDiscards() {
        int made = 0;
        FormSlot<Window> slot([&] {
            ++made;
            return new Window;
        });
        QCOMPARE(slot.loaded(), nullptr);
        slot.unload(); // unloading a window that is not loaded does nothing
        QCOMPARE(made, 0);
        QPointer<Window> first = slot.load();
        QCOMPARE(slot.load(), first.data());
        QCOMPARE(slot.loaded(), first.data());
        QCOMPARE(made, 1);
        first->close(); // the close box unloads
        QVERIFY(!slot.loaded());
        QCOMPARE(first->unloads, 1);
        processDeferredDeletes();
        QVERIFY(first.isNull());
        QVERIFY(slot.load());
        QCOMPARE(made, 2);
        slot.unload();
        slot.show();
        QVERIFY(slot.loaded() && slot.loaded()->isVisible());
        QCOMPARE(made, 3);
    }

    void closedDuringItsHandlerIsDeletedWhenTheHandlerReturns() {
        int abandons = 0;
        FormSlot<Window> slot([] { return new Window; }, [&] { ++abandons; });
        QPointer<Window> window = slot.load();
        window->show();
        {
            const Form::Running running(window);
            window->close(); // handled inside a reply wait of the handler
            QVERIFY(!slot.loaded());
            QVERIFY(!window->isVisible());
            QCOMPARE(abandons, 1);
            processDeferredDeletes();  // the wait goes on processing events
            QVERIFY(!window.isNull()); // the handler still uses it
            window->setWindowTitle(QStringLiteral("still usable"));
        }
        processDeferredDeletes();
        QVERIFY(window.isNull());
        QCOMPARE(abandons, 1);

        // Closing a window whose handlers have all returned abandons nothing.
        QPointer<Window> idle = slot.load();
        idle->close();
        QCOMPARE(abandons, 1);
        processDeferredDeletes();
        QVERIFY(idle.isNull());
    }

    // A window unloads itself as its close box does, from a handler too; a
    // window in no slot, or unloaded already, ignores it.
    void windowUnloadsItself() {
        int abandons = 0;
        FormSlot<Window> slot([] { return new Window; }, [&] { ++abandons; });
        QPointer<Window> window = slot.load();
        window->show();
        window->unload();
        QVERIFY(!slot.loaded());
        QVERIFY(!window->isVisible());
        QCOMPARE(window->unloads, 1);
        window->unload();
        QCOMPARE(window->unloads, 1);
        processDeferredDeletes();
        QVERIFY(window.isNull());
        QCOMPARE(abandons, 0);

        QPointer<Window> busy = slot.load();
        {
            const Form::Running running(busy);
            busy->unload();
            QCOMPARE(abandons, 1);
            processDeferredDeletes();
            QVERIFY(!busy.isNull());
        }
        processDeferredDeletes();
        QVERIFY(busy.isNull());

        Window alone;
        alone.unload();
        QCOMPARE(alone.unloads, 0);
    }

    // The first showing centres the window on the screen, or on its owner
    // when that is visible; a window moved afterwards stays where it was
    // put when shown again; without the request nothing is moved.
    void centredOnItsFirstShowing() {
        const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
        Window window;
        window.resize(200, 100);
        window.centreOnFirstShow();
        window.show();
        QCOMPARE(window.frameGeometry().center(), screenCentre);
        window.hide();
        window.move(5, 7);
        window.show();
        QCOMPARE(window.pos(), QPoint(5, 7));

        Window owner;
        owner.setGeometry(40, 50, 400, 300);
        owner.show();
        Window owned;
        owned.resize(100, 60);
        owned.centreOnFirstShow([&]() -> const QWidget* { return &owner; });
        owned.show();
        QCOMPARE(owned.frameGeometry().center(), owner.frameGeometry().center());

        owner.hide();
        Window overHiddenOwner;
        overHiddenOwner.resize(100, 60);
        overHiddenOwner.centreOnFirstShow([&]() -> const QWidget* { return &owner; });
        overHiddenOwner.show();
        QCOMPARE(overHiddenOwner.frameGeometry().center(), screenCentre);

        Window plain;
        plain.move(9, 11);
        plain.show();
        QCOMPARE(plain.pos(), QPoint(9, 11));
    }

    void windowUnloadedDuringItsLoadIsStillReturned() {
        int abandons = 0;
        FormSlot<Window>* slotPointer = nullptr;
        FormSlot<Window> slot(
            [&] {
                auto* w = new Window;
                w->load = [&](Window*) { slotPointer->unload(); };
                return w;
            },
            [&] { ++abandons; });
        slotPointer = &slot;
        QPointer<Window> window = slot.load();
        QVERIFY(window);
        QVERIFY(!slot.loaded());
        QCOMPARE(abandons, 1); // its Load was running
        processDeferredDeletes();
        QVERIFY(window.isNull());
    }
};

QTEST_MAIN(TestForms)
#include "tst_forms.moc"
