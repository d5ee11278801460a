#include "cli/Runner.h"

#include "cli/Interrupt.h"
#include "console/Console.h"
#include "link/Link.h"
#include "link/Operation.h"
#include "startup/Search.h"
#include "ui/QtSerialPort.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>

namespace orvik::cli {

namespace {

void printTo(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// The link's window services without windows: events are processed by the
// application, the device address is the one given, and the main window
// counts as hidden only while searching, so the search's probes wait as
// briefly as at start-up and every other reply the whole time-out.
class CommandLineHost final : public LinkHost {
public:
    explicit CommandLineHost(std::uint8_t address) : address_(QString::number(address)) {}
    void processEvents() override { QCoreApplication::processEvents(); }
    bool mainWindowVisible() override { return !searching; }
    QString deviceAddressText() override { return address_; }

    bool searching = false;

private:
    QString address_;
};

// The search shows nothing, or with --verbose a line for each speed tried.
class SearchLines final : public SearchView {
public:
    explicit SearchLines(bool verbose) : verbose_(verbose) {}
    void showSplash() override {}
    void setStatus(const QString& text) override {
        if (verbose_)
            printTo(stderr, text + QLatin1Char('\n'));
    }
    void setPrompt(const QString&) override {}
    void enableModuleButtons() override {}
    void setPortCaption(const QString&) override {}

private:
    bool verbose_;
};

class Runner {
public:
    explicit Runner(const Invocation& run)
        : run_(run), host_(run.link.address), link_(port_, host_),
          interrupt_([this] { link_.abandonOperation(); }) {
        link_.commPort = run.link.devicePath.isEmpty() ? run.link.comNumber : 1;
        link_.portNumber = std::uint8_t(link_.commPort);
        if (!run.link.devicePath.isEmpty()) {
            const QString path = run.link.devicePath;
            link_.portName = path;
            link_.deviceForPort = [path](int) { return path; };
        }
        link_.setWaitPasses(Link::passesFor(std::chrono::milliseconds(run.link.timeoutMs)));
    }

    int run() {
        switch (run_.action) {
        case Invocation::Probe:
            return probe();
        case Invocation::Text:
        case Invocation::Charset:
        case Invocation::Clear:
            return consoleAction();
        }
        return ExitUsage;
    }

private:
    int probe() {
        if (!run_.link.baudRate.isEmpty()) {
            link_.baudRate = run_.link.baudRate;
            DeviceOperation operation(link_);
            if (const auto ended = operation.open())
                return finish(*ended);
            if (!probeModule(link_))
                return finish(OperationResult::failed(notDetected()));
        } else if (const int code = findModule(); code != ExitOk) {
            return code;
        }
        printTo(stdout, link_.baudRate + QLatin1Char('\n'));
        return ExitOk;
    }

    // The text-mode actions, each its own operation as from the console:
    // the attribute and the position when given, then the action itself.
    int consoleAction() {
        if (const int code = findModule(); code != ExitOk)
            return code;
        const ConsoleOptions& c = run_.console;
        if (c.setAttribute)
            if (const auto r = console::setAttribute(link_, c.tall, c.foreground, c.background);
                !r.ok())
                return finish(r);
        if (c.setPosition)
            if (const auto r = console::setPosition(link_, c.column, c.row); !r.ok())
                return finish(r);
        switch (run_.action) {
        case Invocation::Text:
            return finish(console::sendText(link_, c.text));
        case Invocation::Charset:
            return finish(console::showCharacterSet(link_));
        case Invocation::Clear:
            return finish(console::clearDisplay(link_));
        case Invocation::Probe:
            break;
        }
        return ExitUsage;
    }

    static QString notDetected() { return QStringLiteral("Sorry ORVIK not detected!"); }

    // Sets the line speed for the operations to come: the one given, or the
    // one the search finds. Exit code of a failed search otherwise.
    int findModule() {
        if (!run_.link.baudRate.isEmpty()) {
            link_.baudRate = run_.link.baudRate;
            return ExitOk;
        }
        SearchLines view(run_.link.verbose);
        host_.searching = true;
        const bool found = searchForModule(link_, view);
        host_.searching = false;
        if (found)
            return ExitOk;
        if (interrupt_.interrupted())
            return finish(OperationResult::abandoned());
        // The port did not open at the last attempt: say why rather than
        // that nothing answered.
        if (!link_.openProblem().isEmpty())
            return fail(ExitPort, QStringLiteral("Cannot open %1.").arg(link_.openProblem()));
        return fail(ExitNoAnswer, notDetected());
    }

    int fail(int code, const QString& message) {
        printTo(stderr, QStringLiteral("orvik: %1\n").arg(message));
        return code;
    }

    // The exit code of an operation's result, its message on standard error.
    int finish(const OperationResult& result) {
        if (interrupt_.interrupted() || result.status == OperationResult::Abandoned)
            return fail(ExitInterrupted, QStringLiteral("interrupted; nothing more was sent"));
        switch (result.status) {
        case OperationResult::Done:
            return ExitOk;
        case OperationResult::Failed:
            // The port's opening sets the problem; a later failure is the module's.
            return fail(link_.openProblem().isEmpty() ? ExitNoAnswer : ExitPort, result.message);
        case OperationResult::Refused:
        case OperationResult::Abandoned:
            break;
        }
        return fail(ExitNoAnswer, QStringLiteral("the link was busy"));
    }

    const Invocation& run_;
    QtSerialPort port_;
    CommandLineHost host_;
    Link link_;
    Interrupt interrupt_;
};

} // namespace

int runInvocation(const Invocation& invocation) {
    Runner runner(invocation);
    return runner.run();
}

int runCommandLine(const QStringList& arguments) {
    const Parsed parsed = parseCommandLine(arguments);
    if (!parsed.output.isEmpty())
        printTo(stdout, parsed.output);
    if (!parsed.error.isEmpty())
        printTo(stderr, parsed.error);
    if (!parsed.invocation)
        return parsed.exitCode;
    return runInvocation(*parsed.invocation);
}

} // namespace orvik::cli
