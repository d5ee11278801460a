#include "cli/CommandLine.h"
#include "cli/Runner.h"
#include "main/Application.h"
#include "ui/gui/Forms.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // With a subcommand the job runs without windows, so no display is needed.
    if (orvik::cli::wantsCommandLine(arguments)) {
        QCoreApplication app(argc, argv);
        return orvik::cli::runCommandLine(arguments);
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
    application.start();
    return app.exec();
}
