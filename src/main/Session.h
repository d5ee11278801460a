#pragma once

#include "image/Bitmap.h"
#include "link/Link.h"
#include "serial/SerialPort.h"
#include "ui/gui/Forms.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <functional>
#include <memory>

namespace orvik {

class StartupWindow;
class MainWindow;
class ImageChooser;
class ProgressWindow;
class ConsoleWindow;
class RegisterWindow;
class RegisterFileWindow;

// The state the windows share for the whole run: the serial link, the
// loaded image and its compressed stream, the file path of the two file
// windows, and the windows themselves.
class Session final : public LinkHost {
public:
    // Without a port of its own, the session talks through QSerialPort.
    explicit Session(std::unique_ptr<SerialPort> port = nullptr);
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Loads the start-up window, which searches for the module at once.
    void start();

    SerialPort& port() { return *port_; }
    Link& link() { return link_; }

    QString filePath;
    BitmapInfo bitmap;
    QByteArray compressedStream;
    qsizetype compressedLength = 0;

    ui::FormSlot<StartupWindow> startupWindow;
    ui::FormSlot<MainWindow> mainWindow;
    ui::FormSlot<ImageChooser> imageChooser;
    ui::FormSlot<ProgressWindow> progressWindow;
    ui::FormSlot<ConsoleWindow> consoleWindow;
    ui::FormSlot<RegisterWindow> registerWindow;
    ui::FormSlot<RegisterFileWindow> registerFileWindow;

    // Unloads every window but the start-up and main windows, each only if
    // it is loaded: the image chooser, the progress window, then the others.
    void unloadOtherWindows();

    // What the windows ask of one another. Each reference to a window that
    // is not loaded loads it first.
    void showMainWindow();
    // The main window shows the port in use (see MainWindow::setUpPorts).
    void setUpPorts();
    // Enables the main window's "Modify Registers" and "Character set".
    void enableModuleButtons();
    // The caption of the main window's port frame.
    void setPortCaption(const QString& text);
    // A bitmap file was read: the main window shows its path, its picture,
    // attributes and block size, enables the image buttons, clears the
    // compression choice and writes "0 Bytes"; `image` becomes the loaded
    // image.
    void imageLoaded(const QString& path, const BitmapInfo& image);
    void showImageChooser();
    // Shows the character console; its first showing sends the writing
    // position 0/0.
    void showConsoleWindow();
    // Shows the register window; its first showing reads the module.
    void showRegisterWindow();
    // Colour `colour` (0..15) of the register window's look-up table, from
    // its red, green and blue boxes as they stand (each read as a lenient
    // hex value, at most 255). Loads the register window hidden, reading
    // the module, when it is not loaded.
    QColor lookUpTableColour(int colour);

    // The progress window of a download: shown and drawn at once, its bar's
    // scale and value, unloaded at the download's end. The scale and value
    // go nowhere when the window is not loaded.
    void showProgressWindow();
    void setProgressMaximum(int maximum);
    void setProgressValue(int value);
    void unloadProgressWindow();

    // LinkHost
    void processEvents() override;
    bool mainWindowVisible() override;
    QString deviceAddressText() override;

    // Where the system lists its serial ports; when it cannot be read the
    // application ends at once, saying why on standard error.
    QString serialPortListDir = QStringLiteral("/sys/class/tty");
    std::function<void(const QString& why)> endApplication;
    // Ends the application normally, once the main window has unloaded.
    std::function<void()> quit;

private:
    // Ends the running device operation when its window is unloaded in the
    // middle of it.
    std::function<void()> abandonHook() {
        return [this] { link_.abandonOperation(); };
    }

    std::unique_ptr<SerialPort> port_;
    Link link_;
};

} // namespace orvik
