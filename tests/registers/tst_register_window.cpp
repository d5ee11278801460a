// SPDX-License-Identifier: GPL-3.0-or-later
// The register window's colour bars and swatches, its controls, and how the
// main window opens and unloads it, on a scripted port.
#include "RegisterScript.h"

#include "registers/RegisterTexts.h"
#include "registers/gui/RegisterFileWindow.h"
#include "ui/gui/Controls.h"

#include <QTest>

using namespace orvik;
using namespace orvik::test;

namespace {

QLineEdit* colourBox(QWidget* w, int k) {
    return control<QLineEdit>(w, qPrintable(QStringLiteral("Text2(%1)").arg(k)));
}
QScrollBar* bar(QWidget* w, int k) {
    return control<QScrollBar>(w, qPrintable(QStringLiteral("HScroll1(%1)").arg(k)));
}
QColor swatchColour(QWidget* w, int c) {
    return control<ui::Swatch>(w, qPrintable(QStringLiteral("Shape1(%1)").arg(c)))->fillColour();
}

// A horizontal bar's arrows.
QPoint leftArrow(QScrollBar* b) {
    return upperArrow(b);
}
QPoint rightArrow(QScrollBar* b) {
    return lowerArrow(b);
}

// Every colour value 0, every bar at its left end.
RegisterValues blackTable() {
    RegisterValues values = sampleValues();
    for (int i = 24; i < 72; ++i)
        values[std::size_t(i)] = 0;
    return values;
}

} // namespace

class TestRegisterWindow : public QObject {
    Q_OBJECT
private slots:
    void controlsAreWhereTheyBelong() {
        ScriptedRegisters s(blackTable());
        RegisterWindow* w = s.window;
        // Labels beside the display set-up boxes, in the two frames.
        QCOMPARE(control<QLabel>(w, "Label1(0)")->text(), QStringLiteral("Reg 01 Mode 0"));
        QCOMPARE(control<QLabel>(w, "Label4(0)")->text(),
                 QStringLiteral("Reg 04 Horizontal size (Pixel width/8)-1"));
        QCOMPARE(control<QLabel>(w, "Label12")->text(),
                 QStringLiteral("Reg 12 Screen 1 start address LSB"));
        QCOMPARE(control<QLabel>(w, "Label24")->text(),
                 QStringLiteral("Reg 28 Swivel mode line byte count "));
        QCOMPARE(control<QLabel>(w, "Label24")->parentWidget()->objectName(),
                 QStringLiteral("Frame2"));
        QCOMPARE(control<QLabel>(w, "Label4(16)")->text(), QStringLiteral("Colour 00"));
        QCOMPARE(control<QLabel>(w, "Label4(15)")->text(), QStringLiteral("Colour 15"));
        QCOMPARE(control<QLabel>(w, "Label2(1)")->text(), QStringLiteral("Green"));
        QCOMPARE(control<QLabel>(w, "Label30")->text(),
                 QStringLiteral("ORVIK address: 0=common address."));
        QCOMPARE(control<QGroupBox>(w, "Frame4")->title(), QStringLiteral("Colour Look Up Table"));
        QCOMPARE(control<QGroupBox>(w, "Frame5")->title(),
                 QStringLiteral("ORVIK Set-up registers"));
        QCOMPARE(control<QGroupBox>(w, "Frame3")->title(), QString());
        QCOMPARE(control<QPushButton>(w, "Command4")->text(), QStringLiteral("File"));
        QCOMPARE(control<QPushButton>(w, "Command1")->text(), QStringLiteral("Read from ORVIK"));
        // The display set-up boxes are the window's own, over the frames.
        QCOMPARE(control<QLineEdit>(w, "Text1(12)")->parentWidget(), w);
        QCOMPARE(control<QLineEdit>(w, "Text1(12)")->geometry(),
                 ui::twipsRect(3960, 240, 435, 285));
        // The high byte of a 16-bit value stands left of its low byte.
        QVERIFY(control<QLineEdit>(w, "Text3(1)")->x() < control<QLineEdit>(w, "Text3(0)")->x());
        QCOMPARE(control<QLineEdit>(w, "Text3(1)")->text(), hexText(s.values[73]));
        QCOMPARE(bar(w, 47)->geometry(), ui::twipsRect(1080 + 960, 720 + 360 * 15, 372, 132));
        QCOMPARE(control<ui::Swatch>(w, "Shape1(15)")->shape(),
                 ui::Swatch::Shape::RoundedRectangle);
        for (int k = 0; k < 48; ++k) {
            QCOMPARE(bar(w, k)->minimum(), 0);
            QCOMPARE(bar(w, k)->maximum(), 240);
            QCOMPARE(bar(w, k)->singleStep(), 16);
            QCOMPARE(bar(w, k)->pageStep(), 16);
        }
    }

    // Every caption shows whole in its box: on its one line, or in the lines
    // of a box whose words wrap.
    void everyCaptionShowsWhole() {
        ScriptedRegisters s(blackTable());
        const QList<QLabel*> labels = s.window->findChildren<QLabel*>();
        QVERIFY(labels.size() >= 24 + 3 + 16 + 6);
        for (const QLabel* label : labels) {
            const QFontMetrics metrics(label->font());
            const QRect box = label->contentsRect();
            const QRect needed =
                label->wordWrap()
                    ? metrics.boundingRect(box, Qt::TextWordWrap, label->text())
                    : QRect(0, 0, metrics.horizontalAdvance(label->text()), metrics.height());
            QVERIFY2(needed.width() <= box.width() &&
                         needed.height() <= box.height() + metrics.descent(),
                     qPrintable(label->objectName() + QLatin1Char(' ') + label->text()));
        }
    }

    void arrowsStepBy16FromWhereTheBarStands() {
        ScriptedRegisters s(blackTable());
        RegisterWindow* w = s.window;
        RegisterTexts texts = w->registerTexts();
        texts[24 + 7] = QStringLiteral("A"); // as a file load leaves it
        w->setRegisterTexts(texts);
        QScrollBar* green = bar(w, 7);
        QCOMPARE(green->value(), 10);
        QCOMPARE(colourBox(w, 7)->text(), QStringLiteral("A"));
        QTest::mouseClick(green, Qt::LeftButton, {}, rightArrow(green));
        QCOMPARE(green->value(), 26);
        QCOMPARE(colourBox(w, 7)->text(), QStringLiteral("1A"));
        QCOMPARE(swatchColour(w, 2), QColor(0, 26, 0));
        QTest::mouseClick(green, Qt::LeftButton, {}, leftArrow(green));
        QTest::mouseClick(green, Qt::LeftButton, {}, leftArrow(green));
        QCOMPARE(green->value(), 0);
        QCOMPARE(colourBox(w, 7)->text(), QStringLiteral("0"));
        // A click on the track moves it by 16 as well.
        green->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCOMPARE(colourBox(w, 7)->text(), QStringLiteral("10"));
        QCOMPARE(swatchColour(w, 2), QColor(0, 16, 0));
    }

    // At either end an arrow or a track click changes nothing: the box keeps
    // what was typed into it and the swatch is not computed again.
    void aBarAtItsEndDoesNothing_data() {
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("onArrow"); // else on the track
        QTest::newRow("right arrow at 240") << 240 << true;
        QTest::newRow("left arrow at 0") << 0 << true;
        QTest::newRow("track at 240") << 240 << false;
        QTest::newRow("track at 0") << 0 << false;
    }
    void aBarAtItsEndDoesNothing() {
        QFETCH(int, end);
        QFETCH(bool, onArrow);
        ScriptedRegisters s(blackTable());
        RegisterWindow* w = s.window;
        QScrollBar* red = bar(w, 3);
        red->setValue(end == 0 ? 16 : end); // a change: the box and the swatch follow
        red->setValue(end);
        QCOMPARE(colourBox(w, 3)->text(), hexText(end));
        const QColor before = swatchColour(w, 1);
        QCOMPARE(before, QColor(end, 0, 0));
        colourBox(w, 3)->setText(QStringLiteral("typed"));
        colourBox(w, 4)->setText(QStringLiteral("80"));
        if (onArrow)
            QTest::mouseClick(red, Qt::LeftButton, {}, end == 0 ? leftArrow(red) : rightArrow(red));
        else
            red->triggerAction(end == 0 ? QAbstractSlider::SliderPageStepSub
                                        : QAbstractSlider::SliderPageStepAdd);
        QCOMPARE(red->value(), end);
        QCOMPARE(colourBox(w, 3)->text(), QStringLiteral("typed"));
        QCOMPARE(swatchColour(w, 1), before);
    }

    void theSwatchTakesTheBoxesAsTheyStand() {
        ScriptedRegisters s(blackTable());
        RegisterWindow* w = s.window;
        colourBox(w, 15)->clear();
        QTest::keyClicks(colourBox(w, 15), QStringLiteral("F0"));
        // What is typed shows in the swatch at once; the bar stays.
        QCOMPARE(colourBox(w, 15)->text(), QStringLiteral("F0"));
        QCOMPARE(bar(w, 15)->value(), 0);
        QCOMPARE(swatchColour(w, 5), QColor(240, 0, 0));
        QTest::keyClick(colourBox(w, 15), Qt::Key_Backspace);
        QCOMPARE(swatchColour(w, 5), QColor(15, 0, 0));
        QTest::keyClicks(colourBox(w, 15), QStringLiteral("0"));
        colourBox(w, 17)->setText(QStringLiteral("8"));
        bar(w, 16)->setValue(160);
        QCOMPARE(colourBox(w, 16)->text(), QStringLiteral("A0"));
        QCOMPARE(swatchColour(w, 5), QColor(240, 160, 8));
        // A text that is no hex number reads as 0, one above a byte as 255.
        colourBox(w, 7)->setText(QStringLiteral("G5"));
        colourBox(w, 8)->setText(QStringLiteral("1FF"));
        bar(w, 6)->setValue(32);
        QCOMPARE(swatchColour(w, 2), QColor(32, 0, 255));
        QCOMPARE(s.g.session.lookUpTableColour(2), QColor(32, 0, 255));
        QCOMPARE(w->colourText(7), QStringLiteral("G5"));
    }

    void settingABarToItsValueRunsNothing() {
        ScriptedRegisters s(blackTable());
        RegisterWindow* w = s.window;
        colourBox(w, 9)->setText(QStringLiteral("typed"));
        bar(w, 9)->setValue(0);
        QCOMPARE(colourBox(w, 9)->text(), QStringLiteral("typed"));
        // A file text that reads as the bar's value keeps its own form.
        RegisterTexts texts = w->registerTexts();
        texts[24 + 9] = QStringLiteral("00");
        w->setRegisterTexts(texts);
        QCOMPARE(colourBox(w, 9)->text(), QStringLiteral("00"));
    }

    // The thumb dragged with the mouse: while the button is down neither the
    // bar's value nor its box nor the swatch changes; the release changes
    // all three.
    void nothingHappensWhileTheThumbIsDragged() {
        ScriptedRegisters s(blackTable());
        RegisterWindow* w = s.window;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QScrollBar* green = bar(w, 4);
        // As drawn the thumb fills the track; widened, it has room to move.
        green->resize(10 * green->width(), green->height());
        const QPoint from = thumb(green);
        const QPoint to(rightArrow(green).x(), from.y());
        QTest::mousePress(green, Qt::LeftButton, {}, from);
        QTest::mouseMove(green, to);
        QVERIFY(green->isSliderDown());
        QVERIFY(green->sliderPosition() > 0);
        QCOMPARE(green->value(), 0);
        QCOMPARE(colourBox(w, 4)->text(), QStringLiteral("0"));
        QCOMPARE(swatchColour(w, 1), QColor(0, 0, 0));
        QTest::mouseRelease(green, Qt::LeftButton, {}, to);
        const int dropped = green->value();
        QVERIFY(dropped > 0);
        QCOMPARE(colourBox(w, 4)->text(), hexText(dropped));
        QCOMPARE(swatchColour(w, 1), QColor(0, dropped, 0));
    }

    void mainWindowOpensAndUnloadsIt() {
        ScriptedRegisters s;
        MainWindow* main = s.g.mainWindow();
        // Shown by "Modify Registers" without a second read.
        main->registersButton->setEnabled(true);
        main->registersButton->click();
        QVERIFY(s.window->isVisible());
        QCOMPARE(s.g.port->written.size(), s.readBytes);
        control<QPushButton>(s.window, "Command4")->click();
        QVERIFY(s.g.session.registerFileWindow.loaded());
        QVERIFY(s.g.session.registerFileWindow.load()->isVisible());
        // Closing the main window unloads both, sending nothing.
        main->close();
        QVERIFY(!s.g.session.registerWindow.loaded());
        QVERIFY(!s.g.session.registerFileWindow.loaded());
        QCOMPARE(s.g.port->written.size(), s.readBytes);
        QCOMPARE(s.g.quits, 1);
    }

    void closingTheMainWindowLoadsNoRegisterWindow() {
        GuiSession g;
        g.mainWindow()->close();
        QVERIFY(!g.session.registerWindow.loaded());
        QVERIFY(!g.session.registerFileWindow.loaded());
        QVERIFY(g.port->written.isEmpty());
    }
};

QTEST_MAIN(TestRegisterWindow)
#include "tst_register_window.moc"
