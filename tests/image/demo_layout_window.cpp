// SPDX-License-Identifier: GPL-3.0-or-later
// A picture of the layout window on the example layout, the logo chosen,
// taken from the screen with the window manager's frame (layout-window.png).
// Not a test: scripts/make-layout-window-picture runs it on a virtual
// screen with a window manager.
//
//   demo_layout_window EXAMPLES-DIR OUTPUT-DIR
#include "image/gui/LayoutWindow.h"
#include "support/FakeSession.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <cstdio>

using namespace orvik;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: demo_layout_window EXAMPLES-DIR OUTPUT-DIR\n");
        return 2;
    }
    const QDir examples(QString::fromLocal8Bit(argv[1]));
    const QDir out(QString::fromLocal8Bit(argv[2]));
    test::FakeSession session;
    test::FakeSession::Slot<LayoutWindow> slot(session);
    LayoutWindow* window = slot.load();
    if (!window->openLayout(examples.filePath(QStringLiteral("layout.json"))))
        return 1;
    QElapsedTimer waited;
    waited.start();
    while (window->converting() && waited.elapsed() < 300000)
        QTest::qWait(100);
    if (!window->plan())
        return 1;
    window->pictureList->setCurrentItem(window->pictureList->topLevelItem(1));
    window->show();
    QTest::qWait(1500);
    const QRect frame = window->frameGeometry();
    const QString geometry = QStringLiteral("%1x%2+%3+%4")
                                 .arg(frame.width())
                                 .arg(frame.height())
                                 .arg(frame.x())
                                 .arg(frame.y());
    return QProcess::execute(QStringLiteral("import"),
                             {QStringLiteral("-window"), QStringLiteral("root"),
                              QStringLiteral("-crop"), geometry, QStringLiteral("+repage"),
                              out.filePath(QStringLiteral("layout-window.png"))});
}
