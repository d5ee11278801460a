// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion window end to end: the application finds the emulator set
// up as a 4-bit panel, reads its format, a PNG chosen in the image chooser is
// converted, downloaded and transferred with the main window's buttons, and
// the emulated panel is pixel for pixel the window's "On the panel": a
// picture larger than the panel fills it, an icon lands at the display
// address and the rest of the panel keeps what it showed.
#include "core/Registers.h"
#include "image/Conversion.h"
#include "image/gui/ConversionWindow.h"
#include "image/gui/ImageChooser.h"
#include "support/GuiSession.h"
#include "support/PictureQuality.h"
#include "support/SimProcess.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace orvik;
using namespace orvik::test;

namespace {

class ComPort {
public:
    explicit ComPort(const QString& path) { qputenv("ORVIK_COM1", path.toLocal8Bit()); }
    ~ComPort() { qunsetenv("ORVIK_COM1"); }
};

// The emulator's registers for a 64 x 48 panel at 4 bits a pixel.
QByteArray fourBitPanel() {
    sim::RegisterFile r = sim::defaultRegisters();
    r[1] = std::uint8_t((r[1] & 0x3F) | (2 << 6));
    r[3] = 64 / 8 - 1;
    r[4] = 48 - 1;
    r[5] = 0;
    return QByteArray::fromStdString(sim::registersToHex(r));
}

void click(QWidget* window, const char* name) {
    QTest::mouseClick(control<QPushButton>(window, name), Qt::LeftButton);
}

} // namespace

class TestConvertWindowSim : public QObject {
    Q_OBJECT
private slots:
    void previewIsThePanel_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("dither");
        QTest::addColumn<QString>("displayAddress");
        QTest::addColumn<QSize>("converted");
        QTest::newRow("the panel's shape, diffusion")
            << QSize(100, 75) << 0 << QStringLiteral("0") << QSize(64, 48);
        QTest::newRow("the panel's shape, ordered")
            << QSize(100, 75) << 1 << QStringLiteral("0") << QSize(64, 48);
        QTest::newRow("wider: fills the panel, centred")
            << QSize(160, 75) << 0 << QStringLiteral("0") << QSize(64, 48);
        // Ten lines of 32 bytes and four bytes in: at 8, 10.
        QTest::newRow("an icon at a display address")
            << QSize(20, 12) << 0 << QStringLiteral("324") << QSize(20, 12);
    }
    void previewIsThePanel() {
        QFETCH(QSize, picture);
        QFETCH(int, dither);
        QFETCH(QString, displayAddress);
        QFETCH(QSize, converted);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(smoothGradient(picture.width(), picture.height())
                    .save(dir.filePath(QStringLiteral("photo.png"))));
        const QString registers = dir.filePath(QStringLiteral("panel.hex"));
        {
            QFile file(registers);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(fourBitPanel());
        }
        SimProcess sim;
        const QString snapshot = sim.filePath(QStringLiteral("panel.png"));
        QVERIFY2(sim.start({"--registers", registers, "--snapshot", snapshot}),
                 qPrintable(sim.errors()));
        const ComPort com1(sim.portPath());
        const QString startDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));

        QImage onThePanel;
        QRgb unwritten = 0; // what display memory shows at power-up: value 0
        {
            GuiSession g(GuiSession::Real);
            g.session.start();
            QCOMPARE(g.session.startupWindow.load()
                         ->findChild<QLabel*>(QStringLiteral("Label2"))
                         ->text(),
                     QStringLiteral("Found ORVIK on 19200 Baud"));
            g.session.showMainWindow();
            g.session.startupWindow.unload();
            MainWindow* main = g.mainWindow();
            control<QLineEdit>(main, "Text3")->setText(displayAddress);

            g.session.imageChooser.show();
            ImageChooser* chooser = g.session.imageChooser.load();
            auto* files = control<QListWidget>(chooser, "File1");
            const auto found = files->findItems(QStringLiteral("photo.png"), Qt::MatchExactly);
            QCOMPARE(found.size(), 1);
            QTest::mouseClick(files->viewport(), Qt::LeftButton, {},
                              files->visualItemRect(found.first()).center());
            click(chooser, "Command1");

            QVERIFY(g.session.conversionWindow.loaded());
            ConversionWindow* w = g.session.conversionWindow.load();
            QCOMPARE(control<QLabel>(w, "Label1")->text(),
                     QStringLiteral("The panel: 64 x 48, 4 bits a pixel (16 colours), from the "
                                    "module."));
            control<QComboBox>(w, "Combo2")->setCurrentIndex(dither);
            QCOMPARE(w->panelPreview().size(), converted);
            onThePanel = w->onThePanel();
            unwritten = panelColours(w->format())[0];
            click(w, "Command1");
            QCOMPARE(control<QLineEdit>(main, "Text4")->text(),
                     QString::number(converted.width() / 2));
            QCOMPARE(control<QLineEdit>(main, "Text5")->text(),
                     QString::number(converted.height()));
            QCOMPARE(control<QLabel>(main, "Label7")->isHidden(), converted == QSize(64, 48));

            // Compressed, as a user with a slow line would send it.
            auto* compressed = control<QCheckBox>(main, "Check1");
            QTest::mouseClick(compressed, Qt::LeftButton, {}, QPoint(4, compressed->height() / 2));
            QVERIFY(compressed->isChecked());
            click(main, "Command2");
            click(main, "Command3");
            QCOMPARE(g.messages, QStringList());
        }
        QDir::setCurrent(startDir);
        QCOMPARE(sim.stop(), 0);
        QImage expected(onThePanel.size(), QImage::Format_RGB32);
        expected.fill(unwritten);
        QPainter(&expected).drawImage(0, 0, onThePanel);
        QCOMPARE(QImage(snapshot).convertToFormat(QImage::Format_RGB32), expected);
        if (converted != QSize(64, 48))
            QVERIFY(onThePanel.pixelColor(0, 0).alpha() == 0);
    }
};

QTEST_MAIN(TestConvertWindowSim)
#include "tst_convert_window_sim.moc"
