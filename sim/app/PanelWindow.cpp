// SPDX-License-Identifier: GPL-3.0-or-later
#include "PanelWindow.h"

#include "Emulator.h"
#include "render/PanelImage.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace orvik::sim {

namespace {
// Shows the emulated panel by polling it from a timer. Every 40 ms refresh() takes the emulator's
// mutex, renders a new image if the display version has moved on, and copies out the port name and
// speed for the title. paintEvent() draws the cached image and never needs the lock.
constexpr int kScale = 2;
constexpr int kRefreshMs = 40;
} // namespace

PanelWindow::PanelWindow(Emulator& emulator, QWidget* parent)
    : QWidget(parent), emulator_(emulator) {
    // paintEvent() covers the whole widget, whose fixed size is the image times kScale, so Qt need
    // not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&timer_, &QTimer::timeout, this, &PanelWindow::refresh);
    timer_.start(kRefreshMs);
    refresh();
}

void PanelWindow::placeAgainstEdge(Qt::Edge edge) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // size() is already the scaled panel's, since the constructor ran refresh() once.
    QRect frame(QPoint(), size());
    frame.moveCenter(area.center());
    if (edge == Qt::RightEdge)
        frame.moveRight(area.right());
    else
        frame.moveLeft(area.left());
    move(frame.topLeft());
}

void PanelWindow::refresh() {
    int speed = 0;
    std::string port;
    {
        std::lock_guard lock(emulator_.mutex());
        const Module& module = emulator_.module();
        speed = module.lineSpeed();
        port = emulator_.portName();
        if (module.displayVersion() != shownVersion_) {
            shownVersion_ = module.displayVersion();
            image_ = renderPanel(module);
            if (size() != image_.size() * kScale)
                setFixedSize(image_.size() * kScale);
            update();
        }
    }
    if (speed != shownSpeed_) {
        shownSpeed_ = speed;
        setWindowTitle(QStringLiteral("ORVIK panel: %1 at %2 baud")
                           .arg(QString::fromStdString(port))
                           .arg(speed));
    }
}

void PanelWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(QRect(QPoint(0, 0), image_.size() * kScale), image_);
}

} // namespace orvik::sim
