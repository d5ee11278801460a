// SPDX-License-Identifier: GPL-3.0-or-later
// The character console alone, on a small fake session over a scripted
// port: its controls as drawn, its load, the scroll bars and value boxes,
// the swatches, the busy marks, and closing it in the middle of an action.
#include "console/Console.h"
#include "console/gui/ConsoleWindow.h"
#include "link/Frame.h"
#include "support/Controls.h"
#include "support/FakeSession.h"
#include "ui/gui/BusyMark.h"
#include "ui/gui/Controls.h"
#include "ui/gui/Swatch.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <array>

using namespace orvik;
using namespace orvik::test;

namespace {

const QByteArray positionZero = QByteArray::fromHex("02001900000303");

// The console opened on a session whose search found the module at 19200.
struct Console {
    explicit Console(std::deque<int> loadAnswers = {ACK}) {
        s.port.answers = std::move(loadAnswers);
        // The table as known before the register window is loaded, each
        // entry a colour of its own.
        for (int i = 0; i < 16; ++i)
            s.knownColours[std::size_t(i)] = QColor(16 * i, 255 - 16 * i, 100);
        slot.show();
        window = slot.load();
    }
    QPushButton* button(const char* name) { return control<QPushButton>(window, name); }
    QScrollBar* bar(const char* name) { return control<QScrollBar>(window, name); }
    QString box(const char* name) { return control<QLineEdit>(window, name)->text(); }
    // Clicks the button with the replies given, and returns what went out.
    QByteArray click(const char* name, std::deque<int> answers) {
        s.port.written.clear();
        s.port.answers = std::move(answers);
        QTest::mouseClick(button(name), Qt::LeftButton);
        return s.port.written;
    }

    FakeSession s;
    FakeSession::Slot<ConsoleWindow> slot{s};
    ConsoleWindow* window = nullptr;
};

std::deque<int> repeated(int reply, int count, int last) {
    std::deque<int> answers(std::size_t(count), reply);
    answers.push_back(last);
    return answers;
}

} // namespace

class TestConsoleWindow : public QObject {
    Q_OBJECT
private slots:
    // Opening the console sends the position 0/0, and nothing else, before
    // the window shows; every control stands as drawn, but that the
    // foreground box reads 15 and both swatches show the colours written, as
    // far as the table is known without the register window.
    void opensInItsDesignedState() {
        Console c;
        QVERIFY(c.window->isVisible());
        QCOMPARE(c.window->objectName(), QStringLiteral("Form5"));
        QCOMPARE(c.window->windowTitle(), QStringLiteral("ORVIK Character set"));
        QCOMPARE(c.s.port.written.toHex(' '), positionZero.toHex(' '));
        QVERIFY(c.s.link().isOpen());
        QVERIFY(c.s.messages.isEmpty());

        QCOMPARE(c.box("Text1"), QStringLiteral(" 15"));
        QCOMPARE(c.box("Text2"), QStringLiteral("  0"));
        QCOMPARE(c.box("Text3"), QStringLiteral("  0"));
        QCOMPARE(c.box("Text4"), QStringLiteral("  0"));
        QVERIFY(control<QRadioButton>(c.window, "Option1")->isChecked());
        QVERIFY(!control<QRadioButton>(c.window, "Option2")->isChecked());
        QCOMPARE(control<QPlainTextEdit>(c.window, "Text5")->toPlainText(), QString());
        for (auto [name, index] : {std::pair{"Shape1", 15}, std::pair{"Shape2", 0}}) {
            auto* swatch = control<ui::Swatch>(c.window, name);
            QCOMPARE(swatch->fillColour(), c.s.knownColours[std::size_t(index)]);
            QCOMPARE(swatch->shape(), ui::Swatch::Shape::Oval);
        }
        QVERIFY(c.s.coloursLookedUp.isEmpty());
        QCOMPARE(c.window->foregroundIndex(), 15);
        QCOMPARE(c.window->backgroundIndex(), 0);
        QCOMPARE(c.window->column(), 0);
        QCOMPARE(c.window->row(), 0);

        // Resizable, with a close box and neither minimise nor maximise.
        const Qt::WindowFlags flags = c.window->windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(c.window->minimumSize() != c.window->maximumSize());
        // The designed size, and under the frames the note on the port.
        QCOMPARE(c.window->size(), QSize(ui::twips(4980), ui::twips(4620 + 660)));
        QVERIFY(c.window->rect().contains(c.window->portNote->geometry()));
    }

    void controlsStandWhereDrawn_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("at");
        const auto row = [](const char* name, const char* caption, int l, int t, int w, int h) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(caption)
                                << ui::twipsRect(l, t, w, h);
        };
        row("Frame1", "Character Attribute", 240, 120, 2352, 2112);
        row("VScroll1", "", 600, 360, 252, 288);
        row("Text1", " 15", 120, 348, 372, 288); // empty as drawn; the load shows 15
        row("Shape1", "", 960, 372, 252, 288);
        row("Label1", "Forground Colour", 1320, 300, 732, 372);
        row("VScroll2", "", 600, 780, 252, 288);
        row("Text2", "  0", 120, 780, 372, 288);
        row("Shape2", "", 960, 780, 252, 288);
        row("Label2", "Background Colour", 1320, 780, 912, 372);
        row("Option1", "Size 8x8", 180, 1320, 852, 192);
        row("Option2", "Size 8x16", 180, 1680, 912, 252);
        row("Command1", "Set Attribute", 1380, 1500, 852, 492);
        row("Frame3", "Writing Position", 240, 2340, 2352, 2112);
        row("VScroll3", "", 660, 360, 252, 288);
        row("Text3", "  0", 180, 360, 372, 288);
        row("Label3", "X  Characters", 1020, 420, 1272, 252);
        row("VScroll4", "", 660, 840, 252, 288);
        row("Text4", "  0", 180, 840, 372, 288);
        row("Label4", "Y  Characters", 1020, 900, 1212, 192);
        row("Label5", "Character position in 8x8 size.      0/0=Top left", 120, 1260, 1152, 792);
        row("Command3", "Set X/Y Position", 1380, 1500, 852, 492);
        row("Frame2", "Character Set", 2940, 120, 1752, 4332);
        row("Command2", "Display Character Set", 240, 300, 1272, 612);
        row("Text5", "", 60, 1440, 1632, 1212);
        row("Command4", "Clear Text", 240, 2820, 1272, 312);
        row("Command5", "Send Text", 240, 3300, 1272, 312);
        row("Command6", "Clear Display", 240, 3780, 1272, 312);
    }
    void controlsStandWhereDrawn() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QRect, at);
        Console c;
        auto* widget = c.window->findChild<QWidget*>(name);
        QVERIFY(widget);
        // A caption that does not fit in this type widens its control, up
        // to its frame's edge; place and height stay.
        QCOMPARE(widget->pos(), at.topLeft());
        QCOMPARE(widget->height(), at.height());
        if (qobject_cast<QLabel*>(widget) || qobject_cast<QRadioButton*>(widget)) {
            QVERIFY(widget->width() >= at.width());
            QVERIFY(widget->geometry().right() < widget->parentWidget()->width());
        } else {
            QCOMPARE(widget->width(), at.width());
        }
        QString text;
        if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
            text = frame->title();
            QVERIFY(frame->font().bold());
            QCOMPARE(frame->parentWidget(), c.window);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text();
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
        } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            text = line->text();
        }
        QCOMPARE(text, caption);
    }

    // The scroll bars: their ranges, the largest value at the top end, a
    // step of 1, and the value box in its one-blank form after a change.
    void scrollBarsAndValueBoxes_data() {
        QTest::addColumn<QString>("barName");
        QTest::addColumn<QString>("boxName");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("maximum");
        QTest::newRow("foreground") << "VScroll1"
                                    << "Text1" << 15 << 15;
        QTest::newRow("background") << "VScroll2"
                                    << "Text2" << 0 << 15;
        QTest::newRow("X") << "VScroll3"
                           << "Text3" << 0 << 80;
        QTest::newRow("Y") << "VScroll4"
                           << "Text4" << 0 << 60;
    }
    void scrollBarsAndValueBoxes() {
        QFETCH(QString, barName);
        QFETCH(QString, boxName);
        QFETCH(int, start);
        QFETCH(int, maximum);
        Console c;
        auto* bar = control<QScrollBar>(c.window, qPrintable(barName));
        auto* box = control<QLineEdit>(c.window, qPrintable(boxName));
        QCOMPARE(bar->orientation(), Qt::Vertical);
        QCOMPARE(ui::risingValue(bar), start);

        // The upper arrow stops at the largest value, the lower one at 0.
        QTest::mouseClick(bar, Qt::LeftButton, {}, lowerArrow(bar));
        const int down = start == 0 ? 0 : start - 1;
        QCOMPARE(ui::risingValue(bar), down);
        if (start != 0)
            QCOMPARE(box->text(), QStringLiteral(" %1").arg(down));
        for (int i = 0; i <= maximum; ++i)
            QTest::mouseClick(bar, Qt::LeftButton, {}, upperArrow(bar));
        QCOMPARE(ui::risingValue(bar), maximum);
        QCOMPARE(box->text(), QStringLiteral(" %1").arg(maximum));
        QTest::mouseClick(bar, Qt::LeftButton, {}, lowerArrow(bar));
        QCOMPARE(ui::risingValue(bar), maximum - 1);
        QCOMPARE(box->text(), QStringLiteral(" %1").arg(maximum - 1));
        QCOMPARE(bar->singleStep(), 1);
        QCOMPARE(bar->pageStep(), 1);
    }

    // A colour bar's swatch shows the session's look-up table entry for
    // its colour, asked for afresh at every change; nothing goes to the
    // module.
    void swatchesFollowTheLookUpTable() {
        Console c;
        c.s.port.written.clear();
        c.s.colours[5] = QColor(240, 128, 0);
        c.s.colours[2] = QColor(16, 32, 48);
        ui::setRisingValue(c.bar("VScroll1"), 5);
        QCOMPARE(c.box("Text1"), QStringLiteral(" 5"));
        auto* foreground = control<ui::Swatch>(c.window, "Shape1");
        QCOMPARE(foreground->fillColour(), QColor(240, 128, 0));

        ui::setRisingValue(c.bar("VScroll2"), 2);
        QCOMPARE(c.box("Text2"), QStringLiteral(" 2"));
        QCOMPARE(control<ui::Swatch>(c.window, "Shape2")->fillColour(), QColor(16, 32, 48));

        c.s.colours[5] = QColor(240, 0, 12);
        ui::setRisingValue(c.bar("VScroll1"), 4);
        ui::setRisingValue(c.bar("VScroll1"), 5);
        QCOMPARE(foreground->fillColour(), QColor(240, 0, 12));
        QCOMPARE(c.s.coloursLookedUp, (QList<int>{5, 2, 4, 5}));
        QCOMPARE(c.s.port.written, QByteArray());
        QVERIFY(c.s.messages.isEmpty());
    }

    // A number typed into a value box moves its bar (and swatch) when the
    // box is left; anything else is refused, the box showing its bar again.
    void typedValuesMoveTheirBars_data() {
        QTest::addColumn<QString>("boxName");
        QTest::addColumn<QString>("barName");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("shown");
        const auto row = [](const char* name, const char* box, const char* bar, const char* typed,
                            int value, const char* shown) {
            QTest::newRow(name) << box << bar << typed << value << shown;
        };
        row("foreground 14", "Text1", "VScroll1", "14", 14, " 14");
        row("background 1", "Text2", "VScroll2", "1", 1, " 1");
        row("X 42 with blanks", "Text3", "VScroll3", " 42 ", 42, " 42");
        row("Y at its largest", "Text4", "VScroll4", "60", 60, " 60");
        row("Y past its largest", "Text4", "VScroll4", "61", 0, " 0");
        row("foreground past 15", "Text1", "VScroll1", "16", 15, " 15");
        row("letters", "Text1", "VScroll1", "abc", 15, " 15");
        row("number then letters", "Text3", "VScroll3", "4x", 0, " 0");
        row("negative", "Text3", "VScroll3", "-1", 0, " 0");
        row("signed", "Text4", "VScroll4", "+3", 0, " 0");
        row("empty", "Text2", "VScroll2", "", 0, " 0");
        row("hex", "Text2", "VScroll2", "0x3", 0, " 0");
    }
    void typedValuesMoveTheirBars() {
        QFETCH(QString, boxName);
        QFETCH(QString, barName);
        QFETCH(QString, typed);
        QFETCH(int, value);
        QFETCH(QString, shown);
        Console c;
        c.s.colours[14] = QColor(255, 255, 0);
        c.s.colours[1] = QColor(0, 0, 170);
        auto* box = control<QLineEdit>(c.window, qPrintable(boxName));
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, typed);
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(ui::risingValue(c.bar(qPrintable(barName))), value);
        QCOMPARE(box->text(), shown);
        if (barName == QLatin1String("VScroll1") && value == 14)
            QCOMPARE(control<ui::Swatch>(c.window, "Shape1")->fillColour(), QColor(255, 255, 0));
        if (barName == QLatin1String("VScroll2") && value == 1)
            QCOMPARE(control<ui::Swatch>(c.window, "Shape2")->fillColour(), QColor(0, 0, 170));
        QVERIFY(c.s.messages.isEmpty());
    }

    // What the boxes show is what is sent, also when a button is pressed
    // while a typed value has not been confirmed yet; the largest position
    // is 80/60.
    void typedValuesAreSent() {
        Console c;
        const auto type = [&](const char* name, const QString& text) {
            auto* box = control<QLineEdit>(c.window, name);
            box->selectAll();
            QTest::keyClick(box, Qt::Key_Delete);
            QTest::keyClicks(box, text);
        };
        type("Text1", QStringLiteral("14"));
        type("Text2", QStringLiteral("1"));
        QCOMPARE(c.click("Command1", {ACK}).toHex(' '),
                 QByteArray::fromHex("02001a000e010303").toHex(' '));
        type("Text3", QStringLiteral("4"));
        type("Text4", QStringLiteral("2"));
        QCOMPARE(c.click("Command3", {ACK}).toHex(' '),
                 QByteArray::fromHex("02001904020303").toHex(' '));
        type("Text3", QStringLiteral("99"));
        QCOMPARE(c.click("Command3", {ACK}).toHex(' '),
                 QByteArray::fromHex("02001904020303").toHex(' '));
        QCOMPARE(c.box("Text3"), QStringLiteral(" 4"));
        ui::setRisingValue(c.bar("VScroll3"), 80);
        ui::setRisingValue(c.bar("VScroll4"), 60);
        QCOMPARE(c.click("Command3", {ACK}).toHex(' '),
                 QByteArray::fromHex("020019503c0303").toHex(' '));
        QVERIFY(c.s.messages.isEmpty());
    }

    // The attribute frame: the size option, then the foreground and
    // background bars.
    void attributeIsReadFromTheControls() {
        Console c;
        QTest::mouseClick(control<QRadioButton>(c.window, "Option2"), Qt::LeftButton);
        QVERIFY(!control<QRadioButton>(c.window, "Option1")->isChecked());
        ui::setRisingValue(c.bar("VScroll1"), 3);
        QCOMPARE(c.click("Command1", {ACK}).toHex(' '),
                 QByteArray::fromHex("02001a010300000303").toHex(' '));
        QTest::mouseClick(control<QRadioButton>(c.window, "Option1"), Qt::LeftButton);
        QVERIFY(!control<QRadioButton>(c.window, "Option2")->isChecked());
        ui::setRisingValue(c.bar("VScroll2"), 12);
        QCOMPARE(c.click("Command1", {ACK}).toHex(' '),
                 QByteArray::fromHex("02001a0003000c0303").toHex(' '));
    }

    // Without an answer to the load's position frame the message is shown
    // and the window opens all the same; its button works at once.
    void opensWithoutAnAnswer() {
        Console c({-1});
        QCOMPARE(c.s.messages, QStringList{NoAckError});
        QVERIFY(c.window->isVisible());
        QVERIFY(c.s.link().isOpen());
        QVERIFY(!ui::BusyMark::isBusy(c.button("Command3")));
        QCOMPARE(c.click("Command3", {ACK}).toHex(' '), positionZero.toHex(' '));
        QCOMPARE(c.s.messages.size(), 1);
    }

    // The failure messages of the buttons, and the port open after each.
    void buttonsShowTheirMessages_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QString>("message");
        QTest::newRow("attribute") << "Command1" << QList<int>{NAK} << NoAckError;
        QTest::newRow("position") << "Command3" << QList<int>{-1} << NoAckError;
        QTest::newRow("character set")
            << "Command2" << QList<int>{DC4, -1} << console::NoDc4Message;
        QTest::newRow("clear display") << "Command6" << QList<int>{ACK} << console::NoDc4Message;
        QTest::newRow("clear display, no ACK") << "Command6" << QList<int>{DC4, DC4} << NoAckError;
    }
    void buttonsShowTheirMessages() {
        QFETCH(QString, button);
        QFETCH(QList<int>, answers);
        QFETCH(QString, message);
        Console c;
        c.click(qPrintable(button), {answers.begin(), answers.end()});
        QCOMPARE(c.s.messages, QStringList{message});
        QVERIFY(c.s.link().isOpen());
        QVERIFY(!ui::BusyMark::isBusy(c.button(qPrintable(button))));
    }

    // The text box goes out as it stands when Send Text is pressed; Clear
    // Text empties it without a byte.
    void sendAndClearText() {
        Console c;
        auto* text = control<QPlainTextEdit>(c.window, "Text5");
        QTest::keyClicks(text, QStringLiteral("AB"));
        QTest::keyClick(text, Qt::Key_Return);
        QTest::keyClicks(text, QStringLiteral("C"));
        QCOMPARE(c.click("Command5", repeated(DC4, 5, ACK)).toHex(' '),
                 QByteArray::fromHex("030302001841420d0a430303").toHex(' '));
        QCOMPARE(c.click("Command4", {}), QByteArray());
        QCOMPARE(text->toPlainText(), QString());
        QCOMPARE(c.click("Command5", {ACK}).toHex(' '),
                 QByteArray::fromHex("0303020018 0303").toHex(' '));
        QVERIFY(c.s.messages.isEmpty());
    }

    // A character the module has no code for stops Send Text before a byte
    // goes out, naming the character and where it stands.
    void uncodableTextIsRefused() {
        Console c;
        control<QPlainTextEdit>(c.window, "Text5")->setPlainText(QStringLiteral("ok\n\u2192"));
        QCOMPARE(c.click("Command5", {DC4, DC4, DC4, DC4, ACK}), QByteArray());
        QCOMPARE(c.s.messages.size(), 1);
        QVERIFY(c.s.messages[0].contains(QStringLiteral("\"\u2192\" (U+2192) at position 4")));
        QVERIFY(!ui::BusyMark::isBusy(c.button("Command5")));
    }

    // While an action waits, a second click on its button does nothing and
    // any other console action is refused by the link: nothing is written
    // and nothing is shown. The pointer returns to the default at the end.
    void busyButtonAndBusyLink() {
        Console c;
        bool busyDuringWait = false;
        QByteArray writtenDuringWait;
        QTimer::singleShot(0, c.window, [&] {
            busyDuringWait = ui::BusyMark::isBusy(c.button("Command2"));
            writtenDuringWait = c.s.port.written;
            for (const char* name : {"Command2", "Command1", "Command3", "Command5", "Command6"})
                QTest::mouseClick(c.button(name), Qt::LeftButton);
            QCOMPARE(c.s.port.written, writtenDuringWait);
        });
        QByteArray set = QByteArray::fromHex("0303020018");
        for (int code = 30; code <= 255; ++code)
            set.append(char(code));
        set.append(QByteArray::fromHex("0303"));
        QCOMPARE(c.click("Command2", repeated(DC4, 226, ACK)).toHex(' '), set.toHex(' '));
        QVERIFY(busyDuringWait);
        QCOMPARE(writtenDuringWait.toHex(' '), QByteArray::fromHex("03030200181e").toHex(' '));
        QVERIFY(c.s.messages.isEmpty());
        for (const char* name : {"Command1", "Command2", "Command3", "Command5", "Command6"})
            QVERIFY2(!ui::BusyMark::isBusy(c.button(name)), name);
    }

    // Closing the console in the middle of an action ends it at once: no
    // further byte, no message; the next opening starts afresh.
    void closingMidActionAbandonsIt() {
        Console c;
        QPointer<ConsoleWindow> first = c.window;
        QTimer::singleShot(0, c.window, [&] { c.window->close(); });
        QCOMPARE(c.click("Command2", repeated(DC4, 226, ACK)).toHex(' '),
                 QByteArray::fromHex("03030200181e").toHex(' '));
        QVERIFY(c.s.messages.isEmpty());
        QVERIFY(!c.slot.loaded());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());

        // The abandoned frame was left open at the module: the next frame,
        // which has no leading reset of its own, closes it first.
        c.s.port.written.clear();
        c.s.port.answers = {ACK, ACK};
        c.slot.show();
        QCOMPARE(c.s.port.written.toHex(' '), ("\x03\x03" + positionZero).toHex(' '));
        QVERIFY(c.slot.load()->isVisible());
    }
};

QTEST_MAIN(TestConsoleWindow)
#include "tst_console_window.moc"
