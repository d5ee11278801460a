// SPDX-License-Identifier: GPL-3.0-or-later
// The windows as the application wires them together, on a scripted port:
// the console's swatches read the register window's colour table, and
// closing the main window unloads the console.
#include "console/gui/ConsoleWindow.h"
#include "link/Frame.h"
#include "registers/gui/RegisterWindow.h"
#include "support/GuiSession.h"
#include "ui/gui/Controls.h"
#include "ui/gui/Swatch.h"

#include <QScreen>
#include <QTest>
#include <array>

using namespace orvik;
using namespace orvik::test;

namespace {

// The application after a search that found the module at 19200, with the
// main window up and the console opened from it.
struct Console {
    Console() {
        g.session.link().setLineSpeed(LineSpeed::Baud19200);
        g.session.link().setPortNumber(1);
        g.session.showMainWindow();
        g.session.moduleFound();
        g.port->answers = {ACK};
        QTest::mouseClick(control<QPushButton>(g.mainWindow(), "Command5"), Qt::LeftButton);
        window = g.session.consoleWindow.load();
    }
    QScrollBar* bar(const char* name) { return control<QScrollBar>(window, name); }
    QString box(const char* name) { return control<QLineEdit>(window, name)->text(); }

    GuiSession g;
    ConsoleWindow* window = nullptr;
};

// The module's answers to a read of all registers: in three frames, each
// index answered by its value, each frame by ACK. `colours` sets entries of
// the colour table (colour, red, green, blue); every other register is 0.
std::deque<int> registerRead(std::initializer_list<std::array<int, 4>> colours = {}) {
    std::array<int, 81> values{};
    for (const auto& c : colours)
        for (int j = 0; j < 3; ++j)
            values[std::size_t(24 + 3 * c[0] + j)] = c[std::size_t(j + 1)];
    std::deque<int> answers;
    for (const auto& [first, count] : {std::pair{0, 24}, {24, 48}, {72, 9}}) {
        for (int i = first; i < first + count; ++i)
            answers.push_back(values[std::size_t(i)]);
        answers.push_back(ACK);
    }
    return answers;
}

} // namespace

class TestApplication : public QObject {
    Q_OBJECT
private slots:
    // A colour bar's swatch shows the register window's entry for its
    // colour, read leniently as hex: the first change loads that window,
    // hidden, reading the module; later changes only read its boxes.
    void swatchesFollowTheRegisterWindow() {
        Console c;
        QVERIFY(!c.g.session.registerWindow.loaded());
        c.g.port->written.clear();
        c.g.port->answers = registerRead({{5, 0xF0, 0x80, 0x00}, {2, 0x10, 0x20, 0x30}});
        ui::setRisingValue(c.bar("VScroll1"), 5);
        QCOMPARE(c.box("Text1"), QStringLiteral(" 5"));
        QVERIFY(c.g.session.registerWindow.loaded());
        QVERIFY(!c.g.session.registerWindow.load()->isVisible());
        QCOMPARE(c.g.port->written.count(QByteArray::fromHex("020015")), 3);
        auto* foreground = control<ui::Swatch>(c.window, "Shape1");
        QCOMPARE(foreground->fillColour(), QColor(240, 128, 0));

        c.g.port->written.clear();
        ui::setRisingValue(c.bar("VScroll2"), 2);
        QCOMPARE(c.box("Text2"), QStringLiteral(" 2"));
        QCOMPARE(control<ui::Swatch>(c.window, "Shape2")->fillColour(), QColor(16, 32, 48));

        // A typed text that is no hex number reads as 0; the module is not
        // asked again.
        auto* registers = c.g.session.registerWindow.load();
        control<QLineEdit>(registers, "Text2(16)")->setText(QStringLiteral("G5"));
        control<QLineEdit>(registers, "Text2(17)")->setText(QStringLiteral("c"));
        ui::setRisingValue(c.bar("VScroll1"), 4);
        ui::setRisingValue(c.bar("VScroll1"), 5);
        QCOMPARE(foreground->fillColour(), QColor(240, 0, 12));
        QCOMPARE(c.g.port->written, QByteArray());
        QVERIFY(c.g.messages.isEmpty());
    }

    // Closing the main window unloads the console and closes the port it
    // left open, without a frame.
    // Where the main window first shows: centred, or against the edge that
    // ORVIK_MAIN_WINDOW_AT names, half way down (the emulator's panel goes
    // against the other edge under ./run --sim).
    void mainWindowPlacement_data() {
        QTest::addColumn<QString>("at");
        QTest::newRow("unset: centred") << QString();
        QTest::newRow("left") << QStringLiteral("left");
        QTest::newRow("right") << QStringLiteral("right");
        QTest::newRow("not an edge: centred") << QStringLiteral("top");
    }
    void mainWindowPlacement() {
        QFETCH(QString, at);
        if (at.isEmpty())
            qunsetenv("ORVIK_MAIN_WINDOW_AT");
        else
            qputenv("ORVIK_MAIN_WINDOW_AT", at.toUtf8());
        GuiSession g;
        qunsetenv("ORVIK_MAIN_WINDOW_AT");
        g.session.showMainWindow();
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect frame = g.mainWindow()->frameGeometry();
        QCOMPARE(frame.center().y(), area.center().y());
        if (at == QLatin1String("left"))
            QCOMPARE(frame.left(), area.left());
        else if (at == QLatin1String("right"))
            QCOMPARE(frame.right(), area.right());
        else
            QCOMPARE(frame.center().x(), area.center().x());
    }

    void mainWindowCloseUnloadsTheConsole() {
        Console c;
        c.g.port->written.clear();
        c.g.mainWindow()->close();
        QVERIFY(!c.g.session.consoleWindow.loaded());
        QVERIFY(!c.g.session.link().isOpen());
        QCOMPARE(c.g.port->written, QByteArray());
    }
};

QTEST_MAIN(TestApplication)
#include "tst_application.moc"
