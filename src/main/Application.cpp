// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/Application.h"

#include "console/gui/ConsoleWindow.h"
#include "image/gui/ConversionWindow.h"
#include "image/gui/ImageChooser.h"
#include "image/gui/LayoutWindow.h"
#include "image/gui/ProgressWindow.h"
#include "link/Fields.h"
#include "link/PortNames.h"
#include "main/MainWindow.h"
#include "registers/RegisterTransfers.h"
#include "registers/gui/RegisterFileWindow.h"
#include "registers/gui/RegisterWindow.h"
#include "startup/gui/StartupWindow.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

namespace orvik {

namespace {
// Ties the windows, the link and the loaded picture together, so that a window acts on the others
// only through Session calls answered here. Calls that need a window use load() or show(), while
// those that merely report or refresh use loaded() and cope with null. What the session has
// learnt, namely the picture, whether the module answered and its panel format, is kept here and
// outlives the single windows. Device waits can let a window be closed, so pointers to windows are
// looked up again rather than kept across them.
std::unique_ptr<SerialPort> orDefault(std::unique_ptr<SerialPort> port) {
    return port ? std::move(port) : systemSerialPort();
}
} // namespace

// The slots are declared before port_ and link_, so their lambdas are made while neither exists
// yet. That works because they capture only this and touch the members when called. port_ must
// stay declared before link_, which is built from it.
Application::Application(std::unique_ptr<SerialPort> port)
    : startupWindow([this] { return new StartupWindow(*this); }, abandonHook()),
      mainWindow(
          [this] {
              // The edge is read when the window is made, not here: the constructor's body sets it
              // after this lambda has been created.
              auto* window = new MainWindow(*this);
              if (mainWindowEdge_)
                  window->placeAgainstEdgeOnFirstShow(*mainWindowEdge_);
              return window;
          },
          abandonHook()),
      imageChooser([this] { return new ImageChooser(*this); }, abandonHook()),
      conversionWindow([this] { return new ConversionWindow(*this); }, abandonHook()),
      layoutWindow([this] { return new LayoutWindow(*this); }, abandonHook()),
      progressWindow(
          [this] {
              // The stop button and the unloading of a window share one hook, so both end the
              // operation as abandoned. downloadStopAsked() is what tells a stop from a closed
              // window.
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
              window->centreOnFirstShow(
                  [this]() -> const QWidget* { return registerWindow.loaded(); });
              return window;
          },
          abandonHook()),
      port_(orDefault(std::move(port))), link_(*port_, *this) {
    // The serial port belongs to the main window: opening it loads that
    // window.
    link_.beforeOpen = [this] { mainWindow.load(); };
    // The match is exact, so "Left" or an unset variable leaves the edge empty.
    const QString edge = qEnvironmentVariable("ORVIK_MAIN_WINDOW_AT");
    if (edge == QLatin1String("left"))
        mainWindowEdge_ = Qt::LeftEdge;
    else if (edge == QLatin1String("right"))
        mainWindowEdge_ = Qt::RightEdge;
    // MainWindow::setUpPorts returns right after this call, so a replacement that does come back
    // leaves the port options disabled.
    endApplication = [](const QString& why) {
        // At once: this can happen inside a window's load, with no window
        // to show a message in and nothing worth tearing down.
        std::fprintf(stderr, "orvik: %s\n", qPrintable(why));
        // std::_Exit runs no destructors or exit handlers and need not write out buffered output,
        // so the reason is flushed first.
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

// The windows go in the body, while the members still live: MainWindow::onUnload uses the link and
// calls quit(). The last line carries out deletions that were posted for later, which would
// otherwise wait for an event loop and find this object gone.
Application::~Application() {
    unloadOtherWindows();
    startupWindow.unload();
    mainWindow.unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void Application::start() {
    startupWindow.load();
}

// The main window is left out because its own onUnload calls this.
void Application::unloadOtherWindows() {
    imageChooser.unload();
    conversionWindow.unload();
    layoutWindow.unload();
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

// Each callback asks for the window anew, so one closed in the middle of a download turns the
// remaining reports into no-ops. The callbacks capture this and must not outlive the application.
DownloadProgress Application::showDownloadProgress(qint64 totalBytes) {
    progressWindow.load()->showNow(totalBytes);
    return {[this](int maximum) {
                if (ProgressWindow* window = progressWindow.loaded())
                    window->setMaximum(maximum);
            },
            [this](int value) {
                if (ProgressWindow* window = progressWindow.loaded())
                    window->setValue(value);
            },
            [this](qsizetype bytes) {
                if (ProgressWindow* window = progressWindow.loaded())
                    window->setConfirmed(bytes);
            }};
}

LayoutProgress Application::showLayoutProgress() {
    ProgressWindow* shown = progressWindow.load();
    shown->showStopButton();
    shown->showNow();
    return {[this](qint64 confirmed, qint64 total) {
                if (ProgressWindow* window = progressWindow.loaded())
                    window->setBytes(confirmed, total);
            },
            [this] { return downloadStopAsked(); }};
}

// The answer lives in the progress window and is lost with it, so it has to be read before
// closeDownloadProgress(), as MainWindow::onSendToEeprom does.
bool Application::downloadStopAsked() {
    const ProgressWindow* window = progressWindow.loaded();
    return window && window->stopAsked();
}

void Application::closeDownloadProgress() {
    progressWindow.unload();
}

void Application::quit() {
    quitApplication();
}

// The qualified name is needed: unqualified, it would find this method, which takes no argument.
QString Application::serialPortListProblem() {
    return orvik::serialPortListProblem(serialPortListDir);
}

void Application::showMainWindow() {
    mainWindow.show();
}

void Application::setUpPorts() {
    mainWindow.load()->setUpPorts();
}

// The flag is not cleared again here. It is what lets panelFormat() read the module's registers.
void Application::moduleFound() {
    moduleFound_ = true;
    mainWindow.load()->enableModuleButtons();
}

LineSpeed Application::estimateSpeed() {
    return link_.lineSpeed().ifFound(moduleFound_);
}

void Application::setPortCaption(const QString& text) {
    mainWindow.load()->setPortCaption(text);
}

void Application::imageLoaded(const QString& path, const BitmapInfo& image) {
    // The picture first: the main window's showing of it may compress it.
    MainWindow* main = mainWindow.load();
    loadedPicture_.readFrom(path, image);
    main->showImage(path, loadedPicture_.bitmap);
}

// loadedPicture_ is replaced before the window shows it, because showConvertedImage() goes through
// showImage(), whose panel notice and compression read the session's picture.
void Application::convertedImageLoaded(const QString& path, const BitmapInfo& image,
                                       const QImage& shown, const ConversionOptions& choices) {
    MainWindow* main = mainWindow.load();
    loadedPicture_.convertedFrom(path, image, choices);
    main->showConvertedImage(path, loadedPicture_.bitmap, shown);
}

// show() loads a window that is not loaded, so without the check one closed during setPicture()
// would come back without its picture.
void Application::convertPicture(const QString& path, const QImage& picture) {
    conversionWindow.load()->setPicture(path, picture);
    // Closed while it asked the module for the panel: nothing to show.
    if (conversionWindow.loaded())
        conversionWindow.show();
}

void Application::choosePictureConversion(const QString& path, const QImage& picture,
                                          const ConversionRequest& request) {
    conversionWindow.load()->setPicture(path, picture, request);
    conversionWindow.show();
}

void Application::showLayoutWindow() {
    layoutWindow.show();
}

// Never talks to the module. The boxes of a loaded register window come first; when their texts do
// not make valid values, the format last read from the module is used, and the result is empty if
// there is none.
std::optional<PanelFormat> Application::knownPanelFormat() {
    if (const RegisterWindow* window = registerWindow.loaded()) {
        const auto values = registerValues(window->registerTexts(), QString());
        if (values)
            return panelFormatFromRegisters(*values, QStringLiteral("the register window"));
    }
    return moduleFormat_;
}

PanelFormat Application::panelFormat() {
    if (const std::optional<PanelFormat> known = knownPanelFormat())
        return *known;
    // While another operation holds the link a read would be refused, so the default is returned
    // instead.
    if (moduleFound_ && !link_.busy()) {
        RegisterValues values{};
        if (readRegisterValues(link_, values).ok()) {
            // Kept, so later calls need no second read. A failed read stores nothing, and the next
            // call tries the module again.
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

void Application::prepareTransfer(const StoredBlock& block) {
    mainWindow.load()->prepareTransfer(block);
    mainWindow.show();
}

// 0 also stands for a main window that is not loaded and for text that is no address, so a caller
// cannot tell these from address 0.
std::uint32_t Application::displayAddress() {
    const MainWindow* window = mainWindow.loaded();
    if (!window)
        return 0;
    const Checked<std::uint32_t> address =
        address24Field(window->displayAddressField->text(), QStringLiteral("display address"));
    return address ? *address : 0;
}

// The register set is the register window's boxes: reaching it loads that
// window, hidden, and its load reads the module first.
RegisterTexts Application::registerTexts() {
    return registerWindow.load()->registerTexts();
}

void Application::setRegisterTexts(const RegisterTexts& texts) {
    registerWindow.load()->setRegisterTexts(texts);
}

QColor Application::lookUpTableColour(int colour) {
    return registerWindow.load()->tableColour(colour);
}

// Unlike lookUpTableColour(), this loads no window and so starts no register read. The caller must
// pass a valid index into the table.
QColor Application::knownTableColour(int colour) {
    if (const RegisterWindow* window = registerWindow.loaded())
        return window->tableColour(colour);
    return QColor(knownPanelFormat().value_or(defaultPanelFormat()).table[std::size_t(colour)]);
}

void Application::lookUpTableChanged() {
    if (ConsoleWindow* window = consoleWindow.loaded())
        window->refreshTableColours();
}

void Application::showRegisterFileWindow() {
    registerFileWindow.show();
}

void Application::processEvents() {
    QCoreApplication::processEvents();
}

// Asking must not load the window, so one that is not loaded counts as not visible.
bool Application::mainWindowVisible() {
    const MainWindow* window = mainWindow.loaded();
    return window && window->isVisible();
}

// The device address field is the main window's: reading it loads that
// window.
QString Application::deviceAddressText() {
    return mainWindow.load()->deviceAddressField->text();
}

} // namespace orvik
