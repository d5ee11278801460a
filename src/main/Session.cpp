/*
 * Ties the program's windows to one serial link and passes requests between them. Each window sits
 * in a holder that is given a factory, and most factories hand the new window this session, so
 * windows reach one another and the loaded bitmap through it. start() brings up the start-up
 * window; later calls are forwarded to the window concerned. Teardown runs the other way, with the
 * main window unloaded last.
 */
#include "main/Session.h"

#include "console/gui/ConsoleWindow.h"
#include "image/gui/ImageChooser.h"
#include "image/gui/ProgressWindow.h"
#include "link/Fields.h"
#include "main/MainWindow.h"
#include "registers/gui/RegisterFileWindow.h"
#include "registers/gui/RegisterWindow.h"
#include "serial/QtSerialPort.h"
#include "startup/gui/StartupWindow.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

namespace orvik {

namespace {
// Takes ownership of the port passed in; a null one is replaced by a new QtSerialPort, so the
// result is never null.
std::unique_ptr<SerialPort> orDefault(std::unique_ptr<SerialPort> port) {
    return port ? std::move(port) : std::make_unique<QtSerialPort>();
}
} // namespace

// link_ is built from *port_, so port_ must be declared before it in the class: members are
// initialised in declaration order, whatever the order here.
Session::Session(std::unique_ptr<SerialPort> port)
    : startupWindow([this] { return new StartupWindow(*this); }, abandonHook()),
      mainWindow([this] { return new MainWindow(*this); }, abandonHook()),
      imageChooser([this] { return new ImageChooser(*this); }, abandonHook()),
      progressWindow([] { return new ProgressWindow; }, abandonHook()),
      consoleWindow([this] { return new ConsoleWindow(*this); }, abandonHook()),
      registerWindow([this] { return new RegisterWindow(*this); }, abandonHook()),
      registerFileWindow([this] { return new RegisterFileWindow(*this); }, abandonHook()),
      port_(orDefault(std::move(port))), link_(*port_, *this) {
    link_.beforeOpen = [this] { mainWindow.get(); };
    endApplication = [](const QString& why) {
        // At once: this can happen inside a window's load, with no window
        // to show a message in and nothing worth tearing down.
        std::fprintf(stderr, "orvik: %s\n", qPrintable(why));
        // _Exit runs no destructors or atexit handlers and need not flush streams, so the message
        // is pushed out first.
        std::fflush(stderr);
        std::_Exit(1);
    };
    // Queued: a quit asked for before the event loop runs (the start-up
    // window closed during the first search) is kept until it does.
    quit = [] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    };
}

Session::~Session() {
    unloadOtherWindows();
    startupWindow.unload();
    mainWindow.unload();
    // deleteLater() normally waits for an event loop; delivering those deletions here destroys the
    // objects while the session's members still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void Session::unloadOtherWindows() {
    imageChooser.unload();
    progressWindow.unload();
    registerWindow.unload();
    consoleWindow.unload();
    registerFileWindow.unload();
}

void Session::showMainWindow() {
    mainWindow.show();
}

void Session::setUpPorts() {
    mainWindow->setUpPorts();
}

void Session::enableModuleButtons() {
    mainWindow->registersButton->setEnabled(true);
    mainWindow->consoleButton->setEnabled(true);
}

void Session::setPortCaption(const QString& text) {
    mainWindow->portFrame->setTitle(text);
}

void Session::imageLoaded(const QString& path, const BitmapInfo& image) {
    MainWindow* main = mainWindow.get();
    main->imagePathField->setText(path);
    main->previewImage->setPixmap(loadPreview(path));
    // Stored before the box is cleared, so an encoder run started by that works on the new
    // picture.
    bitmap = image;
    main->showBitmapAttributes(bitmap);
    // Clearing a checked box runs the encoder on the image just read; the
    // size label then reads zero until the user asks for compression again.
    main->useCompressedBox->setChecked(false);
    main->compressedSizeLabel->setText(QStringLiteral("0 Bytes"));
}

void Session::showImageChooser() {
    imageChooser.show();
}

void Session::showProgressWindow() {
    progressWindow->showNow();
}

void Session::setProgressMaximum(int maximum) {
    // Progress reported while the window is not loaded is dropped.
    if (progressWindow.loaded())
        progressWindow->setMaximum(maximum);
}

void Session::setProgressValue(int value) {
    if (progressWindow.loaded())
        progressWindow->setValue(value);
}

void Session::unloadProgressWindow() {
    progressWindow.unload();
}

void Session::showConsoleWindow() {
    consoleWindow.show();
}

void Session::showRegisterWindow() {
    registerWindow.show();
}

QColor Session::lookUpTableColour(int colour) {
    return registerWindow->tableColour(colour);
}

void Session::start() {
    startupWindow.get();
}

// Handlers run inside this call, so session state may have changed when it returns.
void Session::processEvents() {
    QCoreApplication::processEvents();
}

bool Session::mainWindowVisible() {
    // The loaded() test comes first, so an unloaded window is never dereferenced just to answer
    // no.
    return mainWindow.loaded() && mainWindow->isVisible();
}

QString Session::deviceAddressText() {
    return mainWindow->deviceAddressField->text();
}

} // namespace orvik
