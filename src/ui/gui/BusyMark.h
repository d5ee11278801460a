// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/Operation.h"
#include "ui/gui/Forms.h"

#include <QPointer>
#include <QWidget>
#include <functional>

namespace orvik::ui {

// A button's busy mark: its own mouse pointer is the wait cursor while its
// action runs, and the default pointer otherwise. A click that finds the
// wait cursor returns at once:
//
//   const BusyMark busy(readButton);
//   if (!busy.acquired())
//       return;
class BusyMark {
public:
    explicit BusyMark(QWidget* button);
    ~BusyMark();
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;

    // False when the button was busy already: the click must return at once.
    bool acquired() const { return acquired_; }

    static bool isBusy(const QWidget* button);

private:
    QPointer<QWidget> button_;
    bool acquired_;
};

// Shows the message of an operation that failed; a refused or abandoned
// one ends quietly.
void showResult(QWidget* window, const OperationResult& result);

// A device button's click: runs the operation under the button's busy mark
// (a click on a busy button does nothing), as a running handler of its
// window, and shows the operation's message, if any.
void runOperation(Form* window, QWidget* button, const std::function<OperationResult()>& operation);

} // namespace orvik::ui
