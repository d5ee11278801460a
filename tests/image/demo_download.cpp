// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures of the README's download section, made through the utility's
// own windows against the emulator: a picture is chosen in the image chooser,
// sent raw and transferred, then sent compressed and transferred. The screen
// is taken while the progress window is up (download-progress.png), and the
// emulated panel at the end (download-panel.png).
// Not a test: scripts/make-download-pictures runs it on a virtual screen with
// a window manager.
//
//   demo_download OUTPUT-DIR
#include "image/gui/ImageChooser.h"
#include "image/gui/ProgressWindow.h"
#include "support/GuiSession.h"
#include "support/SimProcess.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdio>

using namespace orvik;
using namespace orvik::test;

namespace {

// A 320 x 240 picture whose 8-bit pixels are colours in the panel's 3-3-2
// form, stored with the matching palette so that the preview shows the same.
QImage demoPicture() {
    QImage art(320, 240, QImage::Format_RGB32);
    QPainter p(&art);
    QLinearGradient sky(0, 0, 0, 170);
    sky.setColorAt(0, QColor(0x10, 0x20, 0x80));
    sky.setColorAt(1, QColor(0xf0, 0x90, 0x40));
    p.fillRect(art.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xe0, 0x40));
    p.drawEllipse(QPoint(230, 120), 40, 40);
    p.setBrush(QColor(0x20, 0x40, 0x20));
    p.drawPolygon(
        QPolygon({{0, 240}, {0, 160}, {70, 110}, {140, 170}, {200, 130}, {320, 190}, {320, 240}}));
    QFont font(QStringLiteral("DejaVu Sans"), 40, QFont::Bold);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 20, 320, 60), Qt::AlignCenter, QStringLiteral("ORVIK"));
    p.end();

    QImage indexed(320, 240, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int v = 0; v < 256; ++v)
        table << qRgb(((v >> 5) & 7) * 255 / 7, ((v >> 2) & 7) * 255 / 7, (v & 3) * 255 / 3);
    indexed.setColorTable(table);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const QRgb c = art.pixel(x, y);
            indexed.setPixel(x, y,
                             uint((qRed(c) * 7 + 127) / 255 << 5 |
                                  (qGreen(c) * 7 + 127) / 255 << 2 | (qBlue(c) * 3 + 127) / 255));
        }
    return indexed;
}

void click(QWidget* window, const char* name) {
    QTest::mouseClick(window->findChild<QAbstractButton*>(QString::fromLatin1(name)),
                      Qt::LeftButton);
}

void say(const QString& text) {
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: demo_download OUTPUT-DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    SimProcess sim;
    const QString snapshot = sim.filePath(QStringLiteral("panel.png"));
    if (!sim.start({QStringLiteral("--snapshot"), snapshot})) {
        std::fprintf(stderr, "orvik-sim did not start: %s\n", qPrintable(sim.errors()));
        return 1;
    }
    qputenv("ORVIK_COM1", sim.portPath().toLocal8Bit());
    const QString picturePath = sim.filePath(QStringLiteral("sunset.bmp"));
    demoPicture().save(picturePath, "BMP");

    GuiSession g(GuiSession::Real);
    g.session.start();
    g.session.showMainWindow();
    g.session.startupWindow.unload();
    MainWindow* main = g.mainWindow();
    QTest::qWait(300);

    // The picture, chosen as a user chooses it.
    click(main, "Command1");
    ImageChooser* chooser = g.session.imageChooser.load();
    chooser->setDirectory(QFileInfo(picturePath).absolutePath());
    QTest::qWait(300);
    g.session.filePath = picturePath;
    chooser->nameField->setText(QFileInfo(picturePath).fileName());
    click(chooser, "Command1");
    QTest::qWait(300);

    // The screen while the progress window is up, and whether the window
    // manager could move it.
    QTimer::singleShot(1500, [&] {
        ProgressWindow* progress = g.session.progressWindow.load();
        const QRect windows =
            main->frameGeometry().united(progress->frameGeometry()).adjusted(-2, -2, 2, 2);
        QGuiApplication::primaryScreen()
            ->grabWindow(0, windows.x(), windows.y(), windows.width(), windows.height())
            .save(out.filePath(QStringLiteral("download-progress.png")));
        const QPoint before = progress->geometry().topLeft();
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("search"), QStringLiteral("--name"),
                           QStringLiteral("^Sending...$"), QStringLiteral("windowmove"),
                           QStringLiteral("5"), QStringLiteral("5")});
        QTest::qWait(500);
        say(QStringLiteral("progress window at %1,%2; after a move to 5,5 by the window manager: "
                           "%3,%4")
                .arg(before.x())
                .arg(before.y())
                .arg(progress->geometry().x())
                .arg(progress->geometry().y()));
    });
    click(main, "Command2"); // raw
    click(main, "Command3");
    say(QStringLiteral("raw: %1").arg(g.messages.join(QLatin1Char('|'))));
    QTest::mouseClick(main->useCompressedBox, Qt::LeftButton, {}, QPoint(4, 6));
    say(QStringLiteral("compressed to%1").arg(main->compressedSizeLabel->text()));
    main->eepromAddressField->setText(QStringLiteral("80000"));
    click(main, "Command2");
    click(main, "Command3");
    say(QStringLiteral("compressed: %1").arg(g.messages.join(QLatin1Char('|'))));
    sim.stop();
    QFile::remove(out.filePath(QStringLiteral("download-panel.png")));
    if (!QFile::copy(snapshot, out.filePath(QStringLiteral("download-panel.png"))))
        return 1;
    return g.messages.isEmpty() ? 0 : 1;
}
