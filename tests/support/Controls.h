// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QPoint>
#include <QScrollBar>
#include <QWidget>
#include <QtGlobal>

namespace orvik::test {

// The control of a window that carries the objectName `name`: the tests reach
// each control by the name it has in the window's drawing. A missing control,
// or one of another kind, stops the test at once with both names.
template <class W> W* control(QWidget* window, const char* name) {
    W* found = window->findChild<W*>(QString::fromLatin1(name));
    if (!found)
        qFatal("%s has no control %s of the expected kind", qPrintable(window->objectName()), name);
    return found;
}

// Where a vertical scroll bar's upper arrow is, to click it (a horizontal
// bar's left arrow).
QPoint upperArrow(QScrollBar* bar);
// And its lower arrow (a horizontal bar's right arrow).
QPoint lowerArrow(QScrollBar* bar);
// The middle of a scroll bar's thumb, to drag it.
QPoint thumb(QScrollBar* bar);

} // namespace orvik::test
