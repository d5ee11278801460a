// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <chrono>

namespace orvik {

class Link;

// What the start-up search shows, and where.
class SearchView {
public:
    virtual ~SearchView() = default;
    virtual void showSplash() = 0;
    virtual void setStatus(const QString& text) = 0;
    virtual void setPrompt(const QString& text) = 0;
    // Enables the main window's "Modify Registers" and "Character set".
    virtual void enableModuleButtons() = 0;
    virtual void setPortCaption(const QString& text) = 0;
    // How the search ended: "Found ORVIK on 19200 Baud", or why not. Shown
    // as the status unless the view tells the outcome its own way.
    virtual void showOutcome(const QString& text, bool found) {
        (void)found;
        setStatus(text);
    }
};

// The search's view when nothing is to be shown: a search whose outcome the
// caller tells in its own words.
class QuietSearchView : public SearchView {
public:
    void showSplash() override {}
    void setStatus(const QString&) override {}
    void setPrompt(const QString&) override {}
    void enableModuleButtons() override {}
    void setPortCaption(const QString&) override {}
};

// How long a search run while the main window shows waits for each probe's
// reply: long enough for a loaded machine, short enough that ten probes
// without an answer end in seconds.
inline constexpr std::chrono::milliseconds SearchProbeWait{500};

inline const QString NotDetected = QStringLiteral("Sorry ORVIK not detected!");
// A search's last status; when nothing answered, the port searched follows
// on a line of its own: "Sorry ORVIK not detected!\nCOM1 (/dev/ttyS0)".
QString withPortSearched(const QString& status, const Link& link);

inline const QString ClickPrompt = QStringLiteral("Click to continue or enter to try again.");

// The probe: the display address 0, after a leading reset. The module has
// answered when the reply is ACK or NAK.
bool probeModule(Link& link);

// Looks for the module on the chosen port: the probe at each line speed of
// LineSpeed::SearchOrder, two attempts each, until it is answered ACK or NAK.
// A port that cannot be opened for a reason no line speed changes (no device,
// in use, not permitted) ends the search at once. The link keeps the line
// speed that answered, or the last one tried. Returns whether the module
// answered. A search abandoned while it waits (its window was closed) sends
// nothing more and returns at once, without touching the view.
bool searchForModule(Link& link, SearchView& view);

} // namespace orvik
