// The window layer: loading on first reference, unloading, and a window
// closed while one of its handlers still runs (as it does inside a reply
// wait, which processes window events).
#include "ui/gui/Forms.h"

#include <QApplication>
#include <QPointer>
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
    void referenceLoadsAndUnloadDiscards() {
        int made = 0;
        FormSlot<Window> slot([&] {
            ++made;
            return new Window;
        });
        QVERIFY(!slot.loaded());
        slot.unload(); // unloading a window that is not loaded does nothing
        QCOMPARE(made, 0);
        QPointer<Window> first = slot.get();
        QCOMPARE(slot.get(), first.data());
        QCOMPARE(made, 1);
        first->close(); // the close box unloads
        QVERIFY(!slot.loaded());
        QCOMPARE(first->unloads, 1);
        processDeferredDeletes();
        QVERIFY(first.isNull());
        QVERIFY(slot.get());
        QCOMPARE(made, 2);
    }

    void closedDuringItsHandlerIsDeletedWhenTheHandlerReturns() {
        int abandons = 0;
        FormSlot<Window> slot([] { return new Window; }, [&] { ++abandons; });
        QPointer<Window> window = slot.get();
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
        QPointer<Window> idle = slot.get();
        idle->close();
        QCOMPARE(abandons, 1);
        processDeferredDeletes();
        QVERIFY(idle.isNull());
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
        QPointer<Window> window = slot.get();
        QVERIFY(window);
        QVERIFY(!slot.loaded());
        QCOMPARE(abandons, 1); // its Load was running
        processDeferredDeletes();
        QVERIFY(window.isNull());
    }
};

QTEST_MAIN(TestForms)
#include "tst_forms.moc"
