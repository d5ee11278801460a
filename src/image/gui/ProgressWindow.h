// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/gui/Forms.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPoint>
#include <QProgressBar>
#include <QPushButton>
#include <functional>

namespace orvik {

// The small "Sending..." window that shows how far a download has got. It
// has no close box and cannot be moved by the user; Escape or the window
// manager's close asks for the download to stop, and the download unloads
// the window when it ends.
class ProgressWindow final : public ui::Form {
public:
    ProgressWindow();

    QProgressBar* progressBar;
    // Under the bar, shown only for a download of several pictures counted
    // as one: the bytes, the rate and the time left, and "Stop".
    QLabel* detailsLabel;
    QPushButton* stopButton;

    // Shows the window and draws it at once, before the download's first
    // wait for the module.
    void showNow();
    // The scale of the bar. A scale of 0 (nothing to send) shows an empty bar.
    void setMaximum(int maximum);
    int maximum() const { return maximum_; }
    // Changes the bar only when the value differs from the one shown.
    void setValue(int value);
    // Shows the bytes, the rate, the time left and "Stop" under the bar (the
    // window grows to hold them), and counts the time from now.
    void showDetails();
    // `confirmed` bytes of `total`: the bar, and the line under it, which
    // changes at most four times a second and when the last byte comes.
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

    QString detailsText(qint64 confirmed, qint64 total) const;

    bool stopAsked_ = false;
    QElapsedTimer started_;
    QElapsedTimer lastDetails_;
    int maximum_ = 100;
    bool placed_ = false;
    QPoint place_;
};

} // namespace orvik
