// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandLine.h"
#include "cli/Interrupt.h"
#include "cli/Runner.h"
#include "main/Application.h"
#include "ui/gui/Forms.h"

#include <QApplication>
#include <QIcon>
#include <csignal>

namespace {

QtMessageHandler previousHandler = nullptr;

// The platform's start looks for the user's runtime folder and says on
// standard error when XDG_RUNTIME_DIR is unset (under a service, in a
// script); a subcommand opens no window, so that is no concern of its.
void withoutRuntimeFolderNotes(QtMsgType type, const QMessageLogContext& context,
                               const QString& text) {
    if (text.startsWith(QLatin1String("QStandardPaths: ")))
        return;
    if (previousHandler)
        previousHandler(type, context, text);
}

} // namespace

int main(int argc, char* argv[]) {
    // A write past the file size limit (ulimit -f) fails with EFBIG, and the
    // save says so and removes what it began, rather than the signal ending
    // the program with the temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    const QList<QByteArray> given(argv + 1, argv + argc);
    const QStringList arguments = orvik::cli::decodedArguments(given);
    // With a subcommand the job runs without windows, so no display is needed.
    if (orvik::cli::wantsCommandLine(arguments)) {
        orvik::cli::occupyClosedStandardStreams();
        // A GUI application on the platform that needs no display: the text
        // of an SVG picture is drawn with the fonts only such an application
        // has. It opens no window.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        previousHandler = qInstallMessageHandler(withoutRuntimeFolderNotes);
        QGuiApplication app(argc, argv);
        qInstallMessageHandler(previousHandler);
        return orvik::cli::runCommandLine(given);
    }
    QApplication app(argc, argv);
    orvik::ui::initialiseApplication();
    // The icon of the installed desktop entry, which a desktop finds by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("orvik"));
    QIcon icon;
    icon.addFile(QStringLiteral(":/orvik/icon/48.png"));
    icon.addFile(QStringLiteral(":/orvik/icon/256.png"));
    QApplication::setWindowIcon(icon);
    orvik::Application application;
    // Ctrl-C, SIGTERM and SIGHUP end the windows as closing the main window
    // does: the operation in progress is abandoned, and the windows are
    // unloaded and the port with its lock released on the way out.
    orvik::cli::Interrupt interrupt([&application] {
        application.link().abandonOperation();
        application.quit();
    });
    application.start();
    const int status = app.exec();
    return interrupt.interrupted() ? 128 + interrupt.signalNumber() : status;
}
