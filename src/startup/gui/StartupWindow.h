// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "startup/Search.h"
#include "ui/gui/Forms.h"

#include <QGroupBox>
#include <QLabel>

namespace orvik {

class Session;

// The start-up window: searches for the module as soon as it loads; a key
// searches again (1 to 4 choose the port first), a click goes on to the
// main window. Closing it (the window manager's close, Alt+F4) ends the
// application, as closing its only visible window should; during a search
// the search ends at once.
class StartupWindow final : public ui::Form, private SearchView {
public:
    explicit StartupWindow(Session& session);
    void onLoad() override;

    QGroupBox* searchFrame;
    QLabel* logo;
    QLabel* webAddressLabel;
    QLabel* titleLabel;
    QLabel* promptLabel;
    QLabel* statusLabel;
    QLabel* portHintLabel;
    QLabel* issueLabel;
    QGroupBox* disclaimerFrame;
    QLabel* disclaimerLabel;

    bool searching() const { return searching_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void search();
    void onSearchFrameClicked();
    // The status as it fits the status line's two lines: a device path in it
    // is shortened in its middle, never the reason that follows it.
    QString fittedStatus(const QString& text) const;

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
