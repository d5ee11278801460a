// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/gui/BusyMark.h"

namespace orvik::ui {

// Uses the button's wait cursor as its busy flag. Only a cursor set on the button itself counts,
// not one inherited from its window.
bool BusyMark::isBusy(const QWidget* button) {
    return button->testAttribute(Qt::WA_SetCursor) && button->cursor().shape() == Qt::WaitCursor;
}

BusyMark::BusyMark(QWidget* button) : button_(button), acquired_(!isBusy(button)) {
    if (acquired_)
        button->setCursor(Qt::WaitCursor);
}

BusyMark::~BusyMark() {
    // Only the mark that set the cursor clears it, so a refused second click leaves the first
    // one's mark standing.
    if (acquired_ && button_)
        button_->unsetCursor();
}

void showResult(QWidget* window, const OperationResult& result) {
    if (result.hasMessage())
        showMessage(window, result.message);
}

void runOperation(Form* window, QWidget* button,
                  const std::function<OperationResult()>& operation) {
    const Form::Running running(window);
    const BusyMark busy(button);
    if (!busy.acquired())
        return;
    showResult(window, operation());
}

} // namespace orvik::ui
