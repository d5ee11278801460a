// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/Bitmap.h"
#include "image/Download.h"
#include "link/Link.h"
#include "serial/SerialPort.h"
#include "session/Session.h"
#include "ui/gui/Forms.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace orvik {

class StartupWindow;
class MainWindow;
class ImageChooser;
class ConversionWindow;
class ProgressWindow;
class ConsoleWindow;
class RegisterWindow;
class RegisterFileWindow;

// The running application: it owns the serial port, the link, the loaded
// image and every window, and is the one place that knows them all. The
// windows reach it only as the Session they were made with.
class Application final : public Session, public LinkHost {
public:
    // Without a port of its own, the application talks through QSerialPort.
    explicit Application(std::unique_ptr<SerialPort> port = nullptr);
    ~Application() override;

    // Loads the start-up window, which searches for the module at once.
    void start();

    SerialPort& port() { return *port_; }

    // The image the main window sends, and its compressed stream.
    BitmapInfo bitmap;
    QByteArray compressedStream;
    qsizetype compressedLength = 0;

    ui::FormSlot<StartupWindow> startupWindow;
    ui::FormSlot<MainWindow> mainWindow;
    ui::FormSlot<ImageChooser> imageChooser;
    ui::FormSlot<ConversionWindow> conversionWindow;
    ui::FormSlot<ProgressWindow> progressWindow;
    ui::FormSlot<ConsoleWindow> consoleWindow;
    ui::FormSlot<RegisterWindow> registerWindow;
    ui::FormSlot<RegisterFileWindow> registerFileWindow;

    // Unloads every window but the start-up and main windows, each only if
    // it is loaded: the image chooser, the progress window, then the others.
    void unloadOtherWindows();

    // What the main window asks of the others. Each reference to a window
    // that is not loaded loads it first.
    void showImageChooser();
    // Shows the character console; its first showing sends the writing
    // position 0/0.
    void showConsoleWindow();
    // Shows the register window; its first showing reads the module.
    void showRegisterWindow();
    // The progress window of a download: shown and drawn at once; the
    // progress moves its bar, and goes nowhere once the window is unloaded.
    DownloadProgress showProgressWindow();
    void unloadProgressWindow();
    // The panel's format as far as it is known without asking the module:
    // the register window's values once it is loaded, else the module's
    // registers once read for a conversion; nothing otherwise.
    std::optional<PanelFormat> knownPanelFormat();

    // Session
    Link& link() override { return link_; }
    void quit() override;
    void showMainWindow() override;
    void setUpPorts() override;
    void moduleFound() override;
    void setPortCaption(const QString& text) override;
    void imageLoaded(const QString& path, const BitmapInfo& image) override;
    void convertedImageLoaded(const QString& path, const BitmapInfo& image,
                              const QImage& shown) override;
    void convertPicture(const QString& path, const QImage& picture) override;
    PanelFormat panelFormat() override;
    std::uint32_t displayAddress() override;
    RegisterTexts registerTexts() override;
    void setRegisterTexts(const RegisterTexts& texts) override;
    QColor lookUpTableColour(int colour) override;
    void lookUpTableChanged() override;
    void showRegisterFileWindow() override;

    // LinkHost
    void processEvents() override;
    bool mainWindowVisible() override;
    QString deviceAddressText() override;

    // Where the system lists its serial ports; when it cannot be read the
    // application ends at once, saying why on standard error.
    QString serialPortListDir = QStringLiteral("/sys/class/tty");
    std::function<void(const QString& why)> endApplication;
    // What quit() does: ends the event loop.
    std::function<void()> quitApplication;

private:
    // Ends the running device operation when its window is unloaded in the
    // middle of it.
    std::function<void()> abandonHook() {
        return [this] { link_.abandonOperation(); };
    }

    std::unique_ptr<SerialPort> port_;
    Link link_;
    bool moduleFound_ = false;
    std::optional<PanelFormat> moduleFormat_;
    // Where the main window first shows: centred, or against the screen's
    // edge that ORVIK_MAIN_WINDOW_AT names (left or right), which leaves
    // room for the emulator's panel against the other one.
    std::optional<Qt::Edge> mainWindowEdge_;
};

} // namespace orvik
