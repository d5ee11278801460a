// SPDX-License-Identifier: GPL-3.0-or-later
// orvik-sim: the ORVIK display module on a pseudo-terminal or a serial device.

#include "Emulator.h"
#include "Options.h"
#include "PanelWindow.h"

#include <QApplication>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    using namespace orvik::sim;
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const auto options = parseOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "orvik-sim: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (options->help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options->version) {
        std::fputs("orvik-sim " ORVIK_VERSION "\n", stdout);
        return 0;
    }
    if (!installStopSignals(error)) {
        std::fprintf(stderr, "orvik-sim: %s\n", error.c_str());
        return 1;
    }

    // The display connection comes first: without one the program ends
    // before it has made a link.
    std::optional<QApplication> app;
    if (options->window)
        app.emplace(argc, argv);
    // A device is opened through the utility's serial port, whose notifiers
    // need an event dispatcher on this thread (they are never run).
    std::optional<QCoreApplication> core;
    if (!app && !options->device.empty())
        core.emplace(argc, argv);

    Emulator emulator(*options);
    if (const int status = emulator.start(error)) {
        std::fprintf(stderr, "orvik-sim: %s\n", error.c_str());
        return status;
    }

    if (app) {
        PanelWindow window(emulator);
        if (!options->windowAt.empty())
            window.placeAgainstEdge(options->windowAt == "right" ? Qt::RightEdge : Qt::LeftEdge);
        window.show();
        // The port is served on a thread of its own; whichever ends first,
        // the window or the port (on a signal), ends the other.
        std::thread port([&] {
            emulator.serve();
            QMetaObject::invokeMethod(&*app, &QCoreApplication::quit, Qt::QueuedConnection);
        });
        app->exec();
        Emulator::requestStop();
        port.join();
    } else {
        emulator.serve();
    }
    // What was written and could not be kept is a failure, not a clean end.
    return emulator.finish() ? 0 : 1;
}
