// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCloseEvent>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace orvik::ui {

// The title of the application, which captions every message box.
inline const QString AppTitle = QStringLiteral("ORVIK Image Download Utility");

// A window of the application. Its onLoad handler runs when the window is
// first referenced, before it is shown; closing it unloads it.
class Form : public QWidget {
public:
    using QWidget::QWidget;
    virtual void onLoad() {}
    virtual void onUnload() {}

    // Unloads the window from its slot, as closing it does; nothing when it
    // is not loaded in one.
    void unload() {
        if (unload_)
            unload_();
    }

    // Places the window at the centre of the screen the first time it
    // shows, or at the centre of the window `owner` returns when that one
    // is visible then. Later showings leave it where it is.
    void centreOnFirstShow(std::function<const QWidget*()> owner = {}) {
        centring_ = Centring::Pending;
        centringOwner_ = std::move(owner);
        edge_.reset();
    }
    // Places the window against the left or right edge of the screen, half
    // way down, the first time it shows: room beside it for another
    // program's window placed against the other edge.
    void placeAgainstEdgeOnFirstShow(Qt::Edge edge) {
        centring_ = Centring::Pending;
        edge_ = edge;
    }

    // Marks a handler of the window as running for as long as it lives. A
    // handler that waits for the module processes window events, and so can
    // see its own window closed: the window is then unloaded at once (hidden,
    // its operation abandoned, the next reference loading a new one), but it
    // is deleted only when the last of its running handlers has returned.
    class Running {
    public:
        explicit Running(Form* form) : form_(form) { ++form_->running_; }
        ~Running() {
            if (--form_->running_ == 0 && form_->deleteWhenIdle_)
                form_->deleteLater();
        }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        Form* form_;
    };
    bool handlerRunning() const { return running_ > 0; }

    // The first placement happens before the window is mapped, where a
    // window manager takes it as the program's own (a move just after
    // mapping may be overruled by its own placement), and again once shown,
    // when the frame's size is known.
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    template <class F> friend class FormSlot;
    std::function<void()> unload_;
    void placeFirstTime();
    enum class Centring { None, Pending, Done };
    Centring centring_ = Centring::None;
    std::function<const QWidget*()> centringOwner_;
    std::optional<Qt::Edge> edge_;
    int running_ = 0;
    bool deleteWhenIdle_ = false;
};

// Where one window lives. Loading a window that is not loaded makes it,
// hidden, and runs its onLoad handler; nothing else loads one, so a caller
// that means to reach a window whether or not it is loaded says so with
// load() or show(), and one that only looks at a loaded window asks loaded().
// Unloading discards the window and its control values, so the next load
// starts from the designed values; unloading a window that is not loaded
// does nothing; showing a loaded window only brings it forward.
template <class F> class FormSlot {
public:
    // `abandon` ends the device operation that a handler of the window is
    // running when the window is unloaded in the middle of it.
    explicit FormSlot(std::function<F*()> make, std::function<void()> abandon = {})
        : make_(std::move(make)), abandon_(std::move(abandon)) {}
    ~FormSlot() { delete form_.data(); }
    FormSlot(const FormSlot&) = delete;
    FormSlot& operator=(const FormSlot&) = delete;

    // The loaded window, loading it first when needed. A window unloaded
    // during its own Load handler is returned all the same (hidden, and
    // deleted once events are processed), so a caller never gets null.
    F* load() {
        if (form_)
            return form_;
        F* form = make_();
        form_ = form;
        form->unload_ = [this] { unload(); };
        {
            const Form::Running loading(form);
            form->onLoad();
        }
        return form;
    }
    // The window when it is loaded, null otherwise; it never loads one.
    F* loaded() const { return form_.data(); }

    // Shows the window, loading it first when needed.
    void show() {
        F* form = load();
        form->show();
        form->raise();
        form->activateWindow();
    }

    void unload() {
        if (!form_)
            return;
        F* form = form_;
        form_ = nullptr;
        form->unload_ = nullptr;
        if (form->handlerRunning() && abandon_)
            abandon_();
        form->onUnload();
        form->hide();
        if (form->handlerRunning())
            form->deleteWhenIdle_ = true;
        else
            form->deleteLater(); // it may be unloading itself from a handler
    }

private:
    std::function<F*()> make_;
    std::function<void()> abandon_;
    QPointer<F> form_;
};

inline void Form::closeEvent(QCloseEvent* event) {
    event->accept();
    unload();
}

// The application's name and its default font (a small sans-serif, as the
// windows were drawn for).
void initialiseApplication();

// Places a window at the centre of the screen (or of another window).
void centreOn(QWidget* window, const QWidget* owner = nullptr);
// Places a window against the left or right edge of the screen, half way
// down.
void placeAgainstEdge(QWidget* window, Qt::Edge edge);

// Modal message boxes with the application's title. Tests answer them
// through a handler instead of a screen.
void showMessage(QWidget* parent, const QString& text);
bool askYesNo(QWidget* parent, const QString& text);
using MessageHandler = std::function<bool(const QString& text, bool yesNo)>;
// Replaces the boxes; returns the handler that was in place.
MessageHandler setMessageHandler(MessageHandler handler);

} // namespace orvik::ui
