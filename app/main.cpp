#include "cli/CommandLine.h"
#include "cli/Runner.h"
#include "main/Session.h"
#include "ui/gui/Forms.h"

#include <QApplication>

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
    orvik::Session session;
    session.start();
    return app.exec();
}
