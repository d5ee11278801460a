#include "main/Session.h"

#include "image/gui/ImageChooser.h"
#include "main/MainWindow.h"
#include "startup/gui/StartupWindow.h"
#include "ui/QtSerialPort.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

namespace orvik {

namespace {
std::unique_ptr<SerialPort> orDefault(std::unique_ptr<SerialPort> port) {
    return port ? std::move(port) : std::make_unique<QtSerialPort>();
}
} // namespace

Session::Session(std::unique_ptr<SerialPort> port)
    : splash([this] { return new StartupWindow(*this); }), form1([this] { return new MainWindow(*this); }),
      form2([this] { return new ImageChooser(*this); }), port_(orDefault(std::move(port))),
      link_(*port_, *this) {
    link_.beforeOpen = [this] { form1.get(); };
    endApplication = [](const QString& why) {
        // At once: this can happen inside a window's load, with no window
        // to show a message in and nothing worth tearing down.
        std::fprintf(stderr, "orvik: %s\n", qPrintable(why));
        std::fflush(stderr);
        std::_Exit(1);
    };
    quit = [] { QCoreApplication::quit(); };
}

Session::~Session() {
    form2.unload();
    splash.unload();
    form1.unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void Session::unloadOtherWindows() {
    form2.unload();
}

void Session::start() {
    splash.get();
}

void Session::processEvents() {
    QCoreApplication::processEvents();
}

bool Session::mainWindowVisible() {
    return form1.loaded() && form1->isVisible();
}

QString Session::deviceAddressText() {
    return form1->Text6->text();
}

} // namespace orvik
