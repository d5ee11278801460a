// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/Application.h"

#include "console/gui/ConsoleWindow.h"
#include "image/gui/ConversionWindow.h"
#include "image/gui/ImageChooser.h"
#include "image/gui/ProgressWindow.h"
#include "link/Fields.h"
#include "main/MainWindow.h"
#include "registers/RegisterTransfers.h"
#include "registers/gui/RegisterFileWindow.h"
#include "registers/gui/RegisterWindow.h"
#include "serial/QtSerialPort.h"
#include "startup/gui/StartupWindow.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

namespace orvik {

namespace {
std::unique_ptr<SerialPort> orDefault(std::unique_ptr<SerialPort> port) {
    return port ? std::move(port) : std::make_unique<QtSerialPort>();
}
} // namespace

Application::Application(std::unique_ptr<SerialPort> port)
    : startupWindow([this] { return new StartupWindow(*this); }, abandonHook()),
      mainWindow(
          [this] {
              auto* window = new MainWindow(*this);
              if (mainWindowEdge_)
                  window->placeAgainstEdgeOnFirstShow(*mainWindowEdge_);
              return window;
          },
          abandonHook()),
      imageChooser([this] { return new ImageChooser(*this); }, abandonHook()),
      conversionWindow([this] { return new ConversionWindow(*this); }, abandonHook()),
      progressWindow(
          [this] {
              auto* window = new ProgressWindow;
              window->onStopAsked = abandonHook();
              return window;
          },
          abandonHook()),
      consoleWindow([this] { return new ConsoleWindow(*this); }, abandonHook()),
      registerWindow([this] { return new RegisterWindow(*this); }, abandonHook()),
      registerFileWindow(
          [this] {
              auto* window = new RegisterFileWindow(*this);
              // Over the register window when that one is on screen.
              window->centreOnFirstShow([this]() -> const QWidget* {
                  return registerWindow.loaded() ? registerWindow.get() : nullptr;
              });
              return window;
          },
          abandonHook()),
      port_(orDefault(std::move(port))), link_(*port_, *this) {
    link_.beforeOpen = [this] { mainWindow.get(); };
    const QString edge = qEnvironmentVariable("ORVIK_MAIN_WINDOW_AT");
    if (edge == QLatin1String("left"))
        mainWindowEdge_ = Qt::LeftEdge;
    else if (edge == QLatin1String("right"))
        mainWindowEdge_ = Qt::RightEdge;
    endApplication = [](const QString& why) {
        // At once: this can happen inside a window's load, with no window
        // to show a message in and nothing worth tearing down.
        std::fprintf(stderr, "orvik: %s\n", qPrintable(why));
        std::fflush(stderr);
        std::_Exit(1);
    };
    // Queued: a quit asked for before the event loop runs (the start-up
    // window closed during the first search) is kept until it does.
    quitApplication = [] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    };
}

Application::~Application() {
    unloadOtherWindows();
    startupWindow.unload();
    mainWindow.unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void Application::start() {
    startupWindow.get();
}

void Application::unloadOtherWindows() {
    imageChooser.unload();
    conversionWindow.unload();
    progressWindow.unload();
    registerWindow.unload();
    consoleWindow.unload();
    registerFileWindow.unload();
}

void Application::showImageChooser() {
    imageChooser.show();
}

void Application::showConsoleWindow() {
    consoleWindow.show();
}

void Application::showRegisterWindow() {
    registerWindow.show();
}

DownloadProgress Application::showProgressWindow() {
    progressWindow->showNow();
    return {[this](int maximum) {
                if (progressWindow.loaded())
                    progressWindow->setMaximum(maximum);
            },
            [this](int value) {
                if (progressWindow.loaded())
                    progressWindow->setValue(value);
            }};
}

void Application::unloadProgressWindow() {
    progressWindow.unload();
}

void Application::quit() {
    quitApplication();
}

void Application::showMainWindow() {
    mainWindow.show();
}

void Application::setUpPorts() {
    mainWindow->setUpPorts();
}

void Application::moduleFound() {
    moduleFound_ = true;
    mainWindow->enableModuleButtons();
}

void Application::setPortCaption(const QString& text) {
    mainWindow->setPortCaption(text);
}

void Application::imageLoaded(const QString& path, const BitmapInfo& image) {
    // The image first: the main window's showing of it may compress it.
    MainWindow* main = mainWindow.get();
    bitmap = image;
    main->showImage(path, bitmap);
}

void Application::convertedImageLoaded(const QString& path, const BitmapInfo& image,
                                       const QImage& shown) {
    MainWindow* main = mainWindow.get();
    bitmap = image;
    main->showConvertedImage(path, bitmap, shown);
}

void Application::convertPicture(const QString& path, const QImage& picture) {
    ConversionWindow* window = conversionWindow.get();
    window->setPicture(path, picture);
    if (conversionWindow.loaded())
        conversionWindow.show();
}

std::optional<PanelFormat> Application::knownPanelFormat() {
    if (registerWindow.loaded()) {
        const auto values = registerValues(registerWindow->registerTexts(), QString());
        if (values)
            return panelFormatFromRegisters(*values, QStringLiteral("the register window"));
    }
    return moduleFormat_;
}

PanelFormat Application::panelFormat() {
    if (const std::optional<PanelFormat> known = knownPanelFormat())
        return *known;
    if (moduleFound_ && !link_.busy()) {
        RegisterValues values{};
        if (readRegisterValues(link_, values).ok()) {
            moduleFormat_ = panelFormatFromRegisters(values, QStringLiteral("the module"));
            return *moduleFormat_;
        }
        PanelFormat format = defaultPanelFormat();
        format.source =
            QStringLiteral("the default panel (the module's registers could not be read)");
        return format;
    }
    return defaultPanelFormat();
}

std::uint32_t Application::displayAddress() {
    if (!mainWindow.loaded())
        return 0;
    const Checked<std::uint32_t> address =
        address24Field(mainWindow->displayAddressField->text(), QStringLiteral("display address"));
    return address ? *address : 0;
}

RegisterTexts Application::registerTexts() {
    return registerWindow->registerTexts();
}

void Application::setRegisterTexts(const RegisterTexts& texts) {
    registerWindow->setRegisterTexts(texts);
}

QColor Application::lookUpTableColour(int colour) {
    return registerWindow->tableColour(colour);
}

void Application::lookUpTableChanged() {
    if (consoleWindow.loaded())
        consoleWindow->refreshTableColours();
}

void Application::showRegisterFileWindow() {
    registerFileWindow.show();
}

void Application::processEvents() {
    QCoreApplication::processEvents();
}

bool Application::mainWindowVisible() {
    return mainWindow.loaded() && mainWindow->isVisible();
}

QString Application::deviceAddressText() {
    return mainWindow->deviceAddressField->text();
}

} // namespace orvik
