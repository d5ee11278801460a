// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the conversion window: the project's example photo converted
// for the default 320 x 240 panel at 8 bits and for the example register
// file's panel at 4 bits, each window taken from the screen as the window
// manager shows it (convert-window-8bit.png, convert-window-4bit.png).
// Not a test: scripts/make-convert-window-pictures runs it on a virtual
// screen with a window manager.
//
//   demo_convert_window EXAMPLES-DIR OUTPUT-DIR
#include "image/gui/ConversionWindow.h"
#include "registers/RegisterFile.h"
#include "support/FakeSession.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <cstdio>

using namespace orvik;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: demo_convert_window EXAMPLES-DIR OUTPUT-DIR\n");
        return 2;
    }
    const QDir examples(QString::fromLocal8Bit(argv[1]));
    const QDir out(QString::fromLocal8Bit(argv[2]));
    const QString photo = examples.filePath(QStringLiteral("photo.png"));
    const Checked<QImage> picture = readPicture(photo);
    const auto texts = loadRegisterFile(examples.filePath(QStringLiteral("panel-4bit.hex")));
    if (!picture || !texts)
        return 1;
    const auto values = registerValues(*texts, QString());
    if (!values)
        return 1;
    for (int depth : {8, 4}) {
        test::FakeSession session;
        session.panel = depth == 8
                            ? defaultPanelFormat()
                            : panelFormatFromRegisters(*values, QStringLiteral("the module"));
        auto* window = new ConversionWindow(session);
        window->show();
        window->setPicture(photo, *picture);
        QTest::qWait(800);
        const QRect frame = window->frameGeometry();
        QGuiApplication::primaryScreen()
            ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
            .save(out.filePath(QStringLiteral("convert-window-%1bit.png").arg(depth)));
        delete window;
    }
    return 0;
}
