// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/Bitmap.h"
#include "image/Download.h"
#include "image/Picture.h"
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
class LayoutWindow;
class ProgressWindow;
class ConsoleWindow;
class RegisterWindow;
class RegisterFileWindow;

// The running application: it owns the serial port, the link, the loaded
// picture and every window, and is the one place that knows them all. The
// windows reach it only as the Session they were made with. A window is
// loaded only where a call here says so (load() or show()); the others look
// at it only when it is loaded.
class Application final : public Session, public LinkHost {
public:
    // Without a port of its own, the application talks through QSerialPort.
    explicit Application(std::unique_ptr<SerialPort> port = nullptr);
    ~Application() override;

    // Loads the start-up window, which searches for the module at once.
    void start();

    SerialPort& port() { return *port_; }

    ui::FormSlot<StartupWindow> startupWindow;
    ui::FormSlot<MainWindow> mainWindow;
    ui::FormSlot<ImageChooser> imageChooser;
    ui::FormSlot<ConversionWindow> conversionWindow;
    ui::FormSlot<LayoutWindow> layoutWindow;
    ui::FormSlot<ProgressWindow> progressWindow;
    ui::FormSlot<ConsoleWindow> consoleWindow;
    ui::FormSlot<RegisterWindow> registerWindow;
    ui::FormSlot<RegisterFileWindow> registerFileWindow;

    // Session
    Link& link() override { return link_; }
    void quit() override;
    QString serialPortListProblem() override;
    void endAtOnce(const QString& why) override { endApplication(why); }
    // The image chooser, the progress window, then the others.
    void unloadOtherWindows() override;
    void showMainWindow() override;
    void setUpPorts() override;
    void moduleFound() override;
    LineSpeed estimateSpeed() override;
    void setPortCaption(const QString& text) override;
    Picture& loadedPicture() override { return loadedPicture_; }
    ConversionOptions& conversionChoices() override { return conversionChoices_; }
    void imageLoaded(const QString& path, const BitmapInfo& image) override;
    void convertedImageLoaded(const QString& path, const BitmapInfo& image, const QImage& shown,
                              const ConversionOptions& choices) override;
    void showImageChooser() override;
    void showConsoleWindow() override;
    void showRegisterWindow() override;
    DownloadProgress showDownloadProgress(qint64 totalBytes) override;
    bool downloadStopAsked() override;
    void closeDownloadProgress() override;
    void convertPicture(const QString& path, const QImage& picture) override;
    void choosePictureConversion(const QString& path, const QImage& picture,
                                 const ConversionRequest& request) override;
    void showLayoutWindow() override;
    LayoutProgress showLayoutProgress() override;
    PanelFormat panelFormat() override;
    void prepareTransfer(const StoredBlock& block) override;
    std::uint32_t displayAddress() override;
    std::optional<PanelFormat> knownPanelFormat() override;
    RegisterTexts registerTexts() override;
    void setRegisterTexts(const RegisterTexts& texts) override;
    QColor lookUpTableColour(int colour) override;
    QColor knownTableColour(int colour) override;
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
    Picture loadedPicture_;
    ConversionOptions conversionChoices_;
    bool moduleFound_ = false;
    std::optional<PanelFormat> moduleFormat_;
    // Where the main window first shows: centred, or against the screen's
    // edge that ORVIK_MAIN_WINDOW_AT names (left or right), which leaves
    // room for the emulator's panel against the other one.
    std::optional<Qt::Edge> mainWindowEdge_;
};

} // namespace orvik
