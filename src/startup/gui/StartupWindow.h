#pragma once

#include "startup/Search.h"
#include "ui/gui/Forms.h"

#include <QGroupBox>
#include <QLabel>

namespace orvik {

class Session;

// The start-up window: searches for the module as soon as it loads; a key
// searches again (1 to 4 choose the port first), a click goes on to the
// main window.
class StartupWindow final : public ui::Form, private SearchView {
public:
    explicit StartupWindow(Session& session);
    void Form_Load() override;

    QGroupBox* Frame1;
    QLabel* imgLogo;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label6;
    QLabel* Label5;
    QGroupBox* Frame2;
    QLabel* Label7;

    bool searching() const { return searching_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void search();
    void Frame1_Click();

    // SearchView
    void showSplash() override;
    void setStatus(const QString& text) override;
    void setPrompt(const QString& text) override;
    void enableModuleButtons() override;
    void setPortCaption(const QString& text) override;

    Session& session_;
    bool searching_ = false;
};

} // namespace orvik
