// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/gui/ProgressWindow.h"

#include "ui/gui/Controls.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMoveEvent>

namespace orvik {

using namespace ui;

ProgressWindow::ProgressWindow()
    : Form(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                        Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Sending..."));
    progressBar = place(new QProgressBar(this), QStringLiteral("ProgressBar1"),
                        twipsRect(120, 120, 3075, 315));
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setTextVisible(false);
    progressText = makeLabel(this, QStringLiteral("Label1"), QString(),
                             twipsRect(120, 495, 3075, 240), Qt::AlignHCenter | Qt::AlignTop);
    // Wide enough for the widest line it will show, and as wide as the
    // window; the bar spans the window as the text does. The widest: counts
    // of eight digits (all the module's 16 MiB), a rate of six (more than any
    // line speed carries) and hours left (16 MiB at 9600 baud).
    const QFontMetrics metrics = progressText->fontMetrics();
    const QString fastest =
        progressLine(99999999, 99999999, std::chrono::seconds(1), 99999999 - 999999);
    const int widest = metrics.horizontalAdvance(fastest) -
                       metrics.horizontalAdvance(QStringLiteral("0:00")) +
                       metrics.horizontalAdvance(QStringLiteral("99:59:59"));
    const int textWidth = std::max(progressBar->width(), widest + twips(60));
    progressText->resize(textWidth,
                         std::max(progressText->height(), progressText->fontMetrics().height()));
    progressBar->resize(textWidth, progressBar->height());
    setFixedSize(std::max(twips(3264), progressBar->x() * 2 + textWidth),
                 progressText->geometry().bottom() + 1 + twips(120));
    stopButton = new QPushButton(QStringLiteral("Stop"), this);
    stopButton->setObjectName(QStringLiteral("Command1"));
    stopButton->hide();
    connect(stopButton, &QPushButton::clicked, this, [this] { askToStop(); });
    centreOnFirstShow();
}

void ProgressWindow::showNow(qint64 totalBytes) {
    totalBytes_ = totalBytes;
    pace_ = ProgressPace();
    showProgressLine(0);
    show();
    // Let the window system map the window, then draw it, so that it is on
    // screen before the first byte is sent.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    repaint();
    // Where the window manager put the centred window, its frame included.
    place_ = geometry().topLeft();
    placed_ = true;
}

void ProgressWindow::setMaximum(int maximum) {
    maximum_ = maximum;
    // A bar whose range is 0 to 0 would show a busy indicator instead.
    progressBar->setRange(0, qMax(maximum, 1));
    progressBar->setValue(0);
}

void ProgressWindow::setValue(int value) {
    if (value != progressBar->value())
        progressBar->setValue(value);
}

void ProgressWindow::setConfirmed(qint64 bytes) {
    if (pace_.due())
        showProgressLine(bytes);
}

void ProgressWindow::showStopButton() {
    const QSize button(twips(915), twips(315));
    stopButton->setGeometry(QRect(QPoint(width() - twips(120) - button.width(),
                                         progressText->geometry().bottom() + 1 + twips(90)),
                                  button));
    setFixedSize(width(), stopButton->geometry().bottom() + 1 + twips(120));
    stopButton->show();
}

void ProgressWindow::setBytes(qint64 confirmed, qint64 total) {
    // Several pictures together stay within the 24-bit addresses: an int
    // holds their bytes.
    const int scale = int(std::max<qint64>(total, 1));
    if (progressBar->maximum() != scale)
        progressBar->setRange(0, scale);
    setValue(int(confirmed));
    totalBytes_ = total;
    if (pace_.due() || confirmed >= total)
        showProgressLine(confirmed);
}

void ProgressWindow::showProgressLine(qint64 bytes) {
    progressText->setText(pace_.line(bytes, totalBytes_).trimmed());
}

void ProgressWindow::moveEvent(QMoveEvent* event) {
    Form::moveEvent(event);
    // Not movable: a window manager that lets the user drag it anyway sees it
    // go back to where it was placed.
    if (placed_ && isVisible() && geometry().topLeft() != place_)
        setGeometry(QRect(place_, size()));
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
    // Only the download that shows it unloads it; a close from the window
    // manager stops that download.
    event->ignore();
    askToStop();
}

void ProgressWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        askToStop();
        return;
    }
    Form::keyPressEvent(event);
}

void ProgressWindow::askToStop() {
    if (stopAsked_)
        return;
    stopAsked_ = true;
    if (onStopAsked)
        onStopAsked();
}

} // namespace orvik
