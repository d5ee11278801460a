// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/Bitmap.h"
#include "image/Conversion.h"
#include "image/Download.h"
#include "image/LayoutSending.h"
#include "image/PanelFormat.h"
#include "image/Picture.h"
#include "link/Link.h"
#include "registers/RegisterSet.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace orvik {

// A conversion asked for by a window that keeps the choices rather than the
// converted picture: the panel it is for, the choices to start from, the
// display address the preview puts the picture at, and what OK does with
// the choices made.
struct ConversionRequest {
    PanelFormat panel;
    ConversionOptions choices;
    std::uint32_t displayAddress = 0;
    std::function<void(const ConversionOptions& made)> accepted;
};

// A block stored in the EEPROM by another window than the main window (a
// layout's picture), for the main window's block transfer: where it is
// stored, its width in bytes and height in rows, raw or compressed, the
// display address it goes to, and what it is, in words.
struct StoredBlock {
    std::uint32_t eeprom = 0;
    int widthBytes = 0;
    int height = 0;
    bool compressed = false;
    std::uint32_t display = 0;
    QString what;
};

// What a window may ask of the running application: the serial link, the
// file path the two file windows share, the loaded picture, and the few
// things a window does to another window. A window holds a Session& and
// knows no other window; the application implements it and is the one
// place that knows them all. A new window that needs something of another
// adds one method here, named for what it wants done, not for the window
// that does it.
class Session {
public:
    virtual ~Session() = default;

    virtual Link& link() = 0;

    // The file last picked in the image chooser or the register file
    // window; it outlives both.
    QString filePath;

    // Ends the application normally, once the main window has unloaded.
    virtual void quit() = 0;
    // Why the system's list of serial ports cannot be read; empty when it
    // can.
    virtual QString serialPortListProblem() = 0;
    // Ends the application at once, saying why on standard error: it may be
    // inside a window's load, with nothing worth tearing down.
    virtual void endAtOnce(const QString& why) = 0;
    // Unloads every window but the start-up and main windows, each only if
    // it is loaded.
    virtual void unloadOtherWindows() = 0;

    // The main window: shown; its port options set up (the port in use
    // shown and handed to the link); the buttons that need the module
    // enabled; the caption of its port frame.
    virtual void showMainWindow() = 0;
    virtual void setUpPorts() = 0;
    virtual void moduleFound() = 0;
    // The line speed a download's time is estimated at: the one the module
    // answered at, else the module's own (19200).
    virtual LineSpeed estimateSpeed() = 0;
    virtual void setPortCaption(const QString& text) = 0;
    // The picture the main window shows and sends: its bitmap, source,
    // conversion choices and run-length stream. It lives as long as the
    // session.
    virtual Picture& loadedPicture() = 0;
    // The choices the last conversion was taken with, for whichever window
    // (the main window's picture or a layout's); a new picture is converted
    // starting from them. They live as long as the session.
    virtual ConversionOptions& conversionChoices() = 0;
    // A bitmap file was read: it becomes the loaded picture, and the main
    // window shows it.
    virtual void imageLoaded(const QString& path, const BitmapInfo& image) = 0;
    // A picture was converted for the panel with `choices`: `image` is the
    // bitmap of the panel's format that becomes the loaded picture, and
    // `shown` what the panel will show of it.
    virtual void convertedImageLoaded(const QString& path, const BitmapInfo& image,
                                      const QImage& shown, const ConversionOptions& choices) = 0;
    // The windows the main window's buttons open: the image chooser, the
    // character console (its first showing sends the writing position 0/0)
    // and the register window (its first showing reads the module).
    virtual void showImageChooser() = 0;
    virtual void showConsoleWindow() = 0;
    virtual void showRegisterWindow() = 0;
    // The progress of a download of `totalBytes` bytes, shown at once in the
    // progress window; the progress moves its bar and its line of bytes,
    // rate and time left, and goes nowhere once the window is unloaded.
    virtual DownloadProgress showDownloadProgress(qint64 totalBytes) = 0;
    // Whether the user asked the progress window to stop the download; false
    // once that window is unloaded.
    virtual bool downloadStopAsked() = 0;
    // Unloads the progress window: the download has ended.
    virtual void closeDownloadProgress() = 0;
    // The conversion window, opened on the picture read from `path`.
    virtual void convertPicture(const QString& path, const QImage& picture) = 0;
    // The same window for `request`: its OK hands the choices to the
    // request, and the loaded picture stays as it is.
    virtual void choosePictureConversion(const QString& path, const QImage& picture,
                                         const ConversionRequest& request) = 0;
    // The window that lays out several pictures in the EEPROM.
    virtual void showLayoutWindow() = 0;
    // The progress of several downloads counted as one, shown at once in the
    // progress window with the bytes, the rate, the time left and a button
    // that stops; the progress goes nowhere once that window is unloaded,
    // and asks to stop once the user did. closeDownloadProgress ends it.
    virtual LayoutProgress showLayoutProgress() = 0;
    // The panel a picture is converted for: the register window's values
    // once that window is loaded; else the module's registers, read over the
    // link (once) when the start-up search found the module; otherwise the
    // default panel.
    virtual PanelFormat panelFormat() = 0;
    // The main window's transfer fields (EEPROM and display address, block
    // size, compression choice) set to `block` and "Transfer image to
    // display" enabled, the main window brought forward: its transfer then
    // shows the block.
    virtual void prepareTransfer(const StoredBlock& block) = 0;
    // Where the main window's block transfer puts a picture on the panel: its
    // display address as it stands (0 when it cannot be read).
    virtual std::uint32_t displayAddress() = 0;
    // The panel as far as it is known without asking the module: the
    // register window's values once that window is loaded, else the
    // module's registers once read for a conversion; nothing otherwise.
    virtual std::optional<PanelFormat> knownPanelFormat() = 0;

    // The register window's boxes as they stand, and new texts for them.
    // Either loads that window, hidden, reading the module, when it is not
    // loaded.
    virtual RegisterTexts registerTexts() = 0;
    virtual void setRegisterTexts(const RegisterTexts& texts) = 0;
    // Colour `colour` (0..15) of the register window's look-up table, from
    // its red, green and blue boxes as they stand (each read as a lenient
    // hex value, at most 255); loads that window as above.
    virtual QColor lookUpTableColour(int colour) = 0;
    // The same colour as far as it is known without asking the module: the
    // register window's once it is loaded, else the panel's table as known
    // (knownPanelFormat), else the module's own table as it starts. Loads
    // nothing.
    virtual QColor knownTableColour(int colour) = 0;
    // The register window's look-up table changed without a user's hand (a
    // read that waited for the link): whatever shows its colours takes
    // them afresh.
    virtual void lookUpTableChanged() = 0;
    virtual void showRegisterFileWindow() = 0;

protected:
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
};

} // namespace orvik
