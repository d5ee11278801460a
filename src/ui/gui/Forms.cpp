// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/gui/Forms.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

// The pictures live in the static window library, whose resources must be
// registered by hand.
static void initialiseResources() {
    Q_INIT_RESOURCE(orvik);
}

namespace orvik::ui {

namespace {
MessageHandler& handler() {
    static MessageHandler current;
    return current;
}
} // namespace

void initialiseApplication() {
    initialiseResources();
    QCoreApplication::setApplicationName(AppTitle);
    // Liberation Sans keeps the widths the layouts were drawn for; any
    // sans-serif stands in where it is missing.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8);
    QApplication::setFont(font);
}

void centreOn(QWidget* window, const QWidget* owner) {
    QRect area;
    if (owner && owner->isVisible())
        area = owner->frameGeometry();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    else
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(area.center());
    window->move(frame.topLeft());
}

void placeAgainstEdge(QWidget* window, Qt::Edge edge) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect frame = window->frameGeometry();
    frame.moveCenter(area.center());
    if (edge == Qt::RightEdge)
        frame.moveRight(area.right());
    else
        frame.moveLeft(area.left());
    window->move(frame.topLeft());
}

void Form::placeFirstTime() {
    if (edge_)
        placeAgainstEdge(this, *edge_);
    else
        centreOn(this, centringOwner_ ? centringOwner_() : nullptr);
}

void Form::setVisible(bool visible) {
    if (visible && centring_ == Centring::Pending)
        placeFirstTime();
    QWidget::setVisible(visible);
}

void Form::showEvent(QShowEvent* event) {
    if (centring_ == Centring::Pending) {
        placeFirstTime();
        centring_ = Centring::Done;
    }
    QWidget::showEvent(event);
}

namespace {
// A message box centred on the window it belongs to, once its size is
// known; a window manager that places new windows itself would otherwise
// put it anywhere, often at the screen's edge.
class CentredMessageBox final : public QMessageBox {
public:
    CentredMessageBox(Icon icon, const QString& text, StandardButtons buttons, QWidget* parent)
        : QMessageBox(icon, AppTitle, text, buttons, parent) {}

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
        centreOn(this, owner && owner->isVisible() ? owner : nullptr);
    }
};
} // namespace

void showMessage(QWidget* parent, const QString& text) {
    if (handler()) {
        handler()(text, false);
        return;
    }
    CentredMessageBox box(QMessageBox::NoIcon, text, QMessageBox::Ok, parent);
    box.exec();
}

bool askYesNo(QWidget* parent, const QString& text) {
    if (handler())
        return handler()(text, true);
    CentredMessageBox box(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, parent);
    return box.exec() == QMessageBox::Yes;
}

MessageHandler setMessageHandler(MessageHandler next) {
    MessageHandler previous = std::move(handler());
    handler() = std::move(next);
    return previous;
}

} // namespace orvik::ui
