#pragma once

#include "image/Bitmap.h"
#include "link/Link.h"
#include "ui/SerialPort.h"
#include "ui/gui/Forms.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace orvik {

class StartupWindow;
class MainWindow;
class ImageChooser;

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

    QString FilePath;
    BitmapInfo Bitmap;
    QByteArray CompBuf;
    qsizetype CompLen = 0;

    ui::FormSlot<StartupWindow> splash;
    ui::FormSlot<MainWindow> form1;
    ui::FormSlot<ImageChooser> form2;

    // Unloads every window but the start-up and main windows, each only if
    // it is loaded.
    void unloadOtherWindows();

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
    std::unique_ptr<SerialPort> port_;
    Link link_;
};

} // namespace orvik
