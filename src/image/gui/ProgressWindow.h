// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/Download.h"
#include "ui/gui/Forms.h"

#include <QLabel>
#include <QPoint>
#include <QProgressBar>
#include <QPushButton>
#include <functional>

namespace orvik {

// The small "Sending..." window that shows how far a download has got: its
// bar, and under it the bytes confirmed, the rate and the time left. It has
// no close box and cannot be moved by the user; Escape or the window
// manager's close asks for the download to stop, and the download unloads
// the window when it ends.
class ProgressWindow final : public ui::Form {
public:
    ProgressWindow();

    QProgressBar* progressBar;
    QLabel* progressText;
    // "Stop", shown only for a download of several pictures counted as one
    // (a single picture's download stops with Escape, as designed).
    QPushButton* stopButton;

    // Shows the window for a download of `totalBytes` and draws it at once,
    // before the download's first wait for the module. The download's time
    // counts from here.
    void showNow(qint64 totalBytes = 0);
    // The scale of the bar. A scale of 0 (nothing to send) shows an empty bar.
    void setMaximum(int maximum);
    int maximum() const { return maximum_; }
    // Changes the bar only when the value differs from the one shown.
    void setValue(int value);
    // The bytes confirmed so far: the line under the bar, rewritten at most
    // four times a second.
    void setConfirmed(qint64 bytes);
    // Shows "Stop" under the line (the window grows to hold it).
    void showStopButton();
    // `confirmed` bytes of `total`, for several pictures counted as one: the
    // bar on that scale, and the line, which also changes when the last byte
    // comes.
    void setBytes(qint64 confirmed, qint64 total);

    // Called, once, when the user asks for the download to stop.
    std::function<void()> onStopAsked;
    bool stopAsked() const { return stopAsked_; }

protected:
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void askToStop();
    void showProgressLine(qint64 bytes);

    bool stopAsked_ = false;
    int maximum_ = 100;
    qint64 totalBytes_ = 0;
    ProgressPace pace_;
    bool placed_ = false;
    QPoint place_;
};

} // namespace orvik
