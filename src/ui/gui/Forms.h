#pragma once

#include <QCloseEvent>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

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

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    template <class F> friend class FormSlot;
    std::function<void()> unload_;
};

// Where one window lives. Any reference to a window that is not loaded
// loads it, hidden, running its onLoad handler first; unloading discards the
// window and its control values, so the next reference starts from the
// designed values; unloading a window that is not loaded does nothing;
// showing a loaded window only brings it forward.
template <class F> class FormSlot {
public:
    explicit FormSlot(std::function<F*()> make) : make_(std::move(make)) {}
    ~FormSlot() { delete form_.data(); }
    FormSlot(const FormSlot&) = delete;
    FormSlot& operator=(const FormSlot&) = delete;

    F* get() {
        if (!form_) {
            form_ = make_();
            form_->unload_ = [this] { unload(); };
            form_->onLoad();
        }
        return form_;
    }
    F* operator->() { return get(); }
    bool loaded() const { return !form_.isNull(); }

    void show() {
        F* form = get();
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
        form->onUnload();
        form->hide();
        // The window may be unloading itself from one of its own handlers.
        form->deleteLater();
    }

private:
    std::function<F*()> make_;
    QPointer<F> form_;
};

inline void Form::closeEvent(QCloseEvent* event) {
    event->accept();
    if (unload_)
        unload_();
}

// The application's name and its default font (a small sans-serif, as the
// windows were drawn for).
void initialiseApplication();

// Places a window at the centre of the screen (or of another window).
void centreOn(QWidget* window, const QWidget* owner = nullptr);

// Modal message boxes with the application's title. Tests answer them
// through a handler instead of a screen.
void showMessage(QWidget* parent, const QString& text);
bool askYesNo(QWidget* parent, const QString& text);
using MessageHandler = std::function<bool(const QString& text, bool yesNo)>;
// Replaces the boxes; returns the handler that was in place.
MessageHandler setMessageHandler(MessageHandler handler);

} // namespace orvik::ui
