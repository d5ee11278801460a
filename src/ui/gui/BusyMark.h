#pragma once

#include <QPointer>
#include <QWidget>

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

} // namespace orvik::ui
