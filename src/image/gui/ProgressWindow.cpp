// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/gui/ProgressWindow.h"

#include "image/Download.h"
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
    setFixedSize(twips(3264), twips(564));
    progressBar = place(new QProgressBar(this), QStringLiteral("ProgressBar1"),
                        twipsRect(120, 120, 3075, 315));
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setTextVisible(false);
    // Placed when shown: the window is wider then.
    detailsLabel = new QLabel(this);
    detailsLabel->setObjectName(QStringLiteral("Label1"));
    stopButton = new QPushButton(QStringLiteral("Stop"), this);
    stopButton->setObjectName(QStringLiteral("Command1"));
    detailsLabel->hide();
    stopButton->hide();
    connect(stopButton, &QPushButton::clicked, this, [this] { askToStop(); });
    centreOnFirstShow();
}

void ProgressWindow::showDetails() {
    // Wider than the bar alone, for a line of figures that grows as it goes.
    setFixedSize(twips(4800), twips(1305));
    progressBar->setGeometry(twipsRect(120, 120, 4560, 315));
    detailsLabel->setGeometry(twipsRect(120, 540, 4560, 252));
    stopButton->setGeometry(twipsRect(3765, 870, 915, 315));
    detailsLabel->show();
    stopButton->show();
    started_.start();
    lastDetails_.invalidate();
    setBytes(0, 0);
}

void ProgressWindow::setBytes(qint64 confirmed, qint64 total) {
    // Several pictures together stay within the 24-bit addresses: an int
    // holds their bytes.
    const int maximum = int(std::max<qint64>(total, 1));
    if (progressBar->maximum() != maximum)
        progressBar->setRange(0, maximum);
    setValue(int(confirmed));
    if (lastDetails_.isValid() && lastDetails_.elapsed() < 250 && confirmed < total)
        return;
    lastDetails_.start();
    detailsLabel->setText(detailsText(confirmed, total));
}

QString ProgressWindow::detailsText(qint64 confirmed, qint64 total) const {
    QString text = QStringLiteral("%L1 of %L2 bytes").arg(confirmed).arg(total);
    const auto pace = downloadPace(confirmed, total, std::chrono::milliseconds(started_.elapsed()));
    if (!pace)
        return text;
    text += QStringLiteral(", %L1 bytes/s").arg(pace->bytesPerSecond);
    if (pace->secondsLeft)
        text += QStringLiteral(", %1 left").arg(durationText(double(*pace->secondsLeft)));
    return text;
}

void ProgressWindow::showNow() {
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
