#include "cli/Runner.h"

#include "cli/Interrupt.h"
#include "cli/Progress.h"
#include "console/Console.h"
#include "image/Bitmap.h"
#include "image/Download.h"
#include "image/RunLength.h"
#include "link/Fields.h"
#include "link/Link.h"
#include "link/Operation.h"
#include "registers/RegisterFile.h"
#include "registers/RegisterTexts.h"
#include "registers/RegisterTransfers.h"
#include "startup/Search.h"
#include "ui/QtSerialPort.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace orvik::cli {

namespace {

void printTo(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// Writes a subcommand's result onto standard output: false when not all of
// it got there (a full disk, a closed output).
bool writeResult(const QByteArray& text) {
    const bool written = std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout) ==
                         std::size_t(text.size());
    return std::fflush(stdout) == 0 && written;
}

// The link's window services without windows: events are processed by the
// application and the device address is the one given. There is no main
// window to hide, so every wait is the length the link is given.
class CommandLineHost final : public LinkHost {
public:
    explicit CommandLineHost(std::uint8_t address) : address_(QString::number(address)) {}
    void processEvents() override { QCoreApplication::processEvents(); }
    bool mainWindowVisible() override { return true; }
    QString deviceAddressText() override { return address_; }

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
        link_.setWaitPasses(Link::passesFor(timeout()));
        // A run before this one may have ended in the middle of a frame (Ctrl-C
        // during a download), which the module still holds open. The first
        // leading reset closes it, and the module's answer to that is dropped
        // rather than taken for the next frame's.
        link_.frameBegun();
    }

    int run() {
        switch (run_.action) {
        case Invocation::Probe:
            return probe();
        case Invocation::Send:
            return send();
        case Invocation::Text:
        case Invocation::Charset:
        case Invocation::Clear:
            return consoleAction();
        case Invocation::ReadRegisters:
            return readRegisters();
        case Invocation::WriteRegisters:
            return writeRegisters();
        case Invocation::Initialise:
            if (const int code = findModule(); code != ExitOk)
                return code;
            return finish(initialiseModule(link_));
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
        if (!writeResult((link_.baudRate + QLatin1Char('\n')).toLocal8Bit()))
            return fail(ExitFile,
                        QStringLiteral("Cannot write the line speed to standard output."));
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
        case Invocation::Send:
        case Invocation::ReadRegisters:
        case Invocation::WriteRegisters:
        case Invocation::Initialise:
            break;
        }
        return ExitUsage;
    }

    // Reads all 81 registers into a register file, or onto standard output.
    // Only a read in which every reply came is kept: a missing value would
    // be taken for 0 and written back so.
    int readRegisters() {
        if (const int code = findModule(); code != ExitOk)
            return code;
        RegisterValues values{};
        if (const OperationResult read = readRegisterValues(link_, values); !read.ok())
            return finish(read);
        RegisterTexts texts;
        for (int index = 0; index < RegisterCount; ++index)
            texts[std::size_t(index)] = hexText(values[std::size_t(index)]);
        const Checked<QByteArray> content = registerFileContent(texts);
        if (!content)
            return fail(ExitFile, content.problem);
        const QString& path = run_.registerFile;
        if (path.isEmpty())
            return writeResult(*content + '\n')
                       ? ExitOk
                       : fail(ExitFile,
                              QStringLiteral("Cannot write the registers to standard output."));
        if (const QString problem = saveRegisterFile(path, *content); !problem.isEmpty())
            return fail(ExitFile, QStringLiteral("Cannot save %1: %2.").arg(path, problem));
        return ExitOk;
    }

    // Loads the register file before the port is touched, then writes all
    // 81 registers.
    int writeRegisters() {
        const QString& path = run_.registerFile;
        const Checked<RegisterTexts> texts = loadRegisterFile(path);
        if (!texts)
            return fail(ExitFile, QStringLiteral("Cannot load %1: %2.").arg(path, texts.problem));
        const Checked<RegisterValues> values =
            registerValues(*texts, QStringLiteral("Nothing was sent to the module."));
        if (!values)
            return fail(ExitFile, values.problem);
        if (const int code = findModule(); code != ExitOk)
            return code;
        return finish(writeAllRegisters(link_, *values));
    }

    // Reads the bitmap before the port is touched, downloads it with a
    // progress line, and with --show copies it onto the display.
    int send() {
        const SendOptions& s = run_.send;
        const auto bitmap = readBitmap(s.file);
        if (!bitmap)
            return fail(ExitFile, bitmap.problem);
        if (sendingOrder(*bitmap).isEmpty())
            return fail(ExitFile,
                        QStringLiteral("The file \"%1\" holds no pixels to send: it is %2 by %3.")
                            .arg(s.file)
                            .arg(bitmap->width)
                            .arg(bitmap->height));
        // The block the windows propose for the picture: its row bytes by its
        // height.
        const auto width =
            blockExtentField(QString::number(bitmap->rowBytes), QStringLiteral("block width X"));
        const auto height =
            blockExtentField(QString::number(bitmap->height), QStringLiteral("block height Y"));
        if (s.show && (!width || !height))
            return fail(ExitFile, QStringLiteral("The picture in \"%1\" cannot be shown: %2")
                                      .arg(s.file, width ? height.problem : width.problem));
        QByteArray stream;
        qsizetype streamLength = 0;
        if (s.compressed) {
            const auto encoded = compressImage(*bitmap);
            if (!encoded)
                return fail(ExitFile,
                            QStringLiteral("The picture in \"%1\" cannot be encoded.").arg(s.file));
            stream = encoded->stream;
            streamLength = encoded->length;
        }
        const DownloadData data = downloadData(*bitmap, s.compressed, stream, streamLength);

        if (const int code = findModule(); code != ExitOk)
            return code;
        ProgressDisplay display(stderr);
        const DownloadProgress progress{
            {}, {}, [&](qsizetype confirmed) { display.update(confirmed, data.total); }};
        const OperationResult downloaded = downloadImage(link_, data, s.eepromAddress, progress);
        if (downloaded.ok())
            display.update(data.total, data.total);
        display.finish();
        if (!downloaded.ok() || !s.show)
            return finish(downloaded);
        return finish(
            transferBlock(link_, s.displayAddress, s.eepromAddress, *width, *height, s.compressed));
    }

    std::chrono::milliseconds timeout() const {
        return std::chrono::milliseconds(run_.link.timeoutMs);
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
        // Each probe waits SearchProbeWait unless the time-out is shorter: the
        // start-up window's 40 ms is too short for a busy machine or a USB
        // adapter's latency, and here nobody waits for a window to go on.
        link_.setWaitPasses(Link::passesFor(std::min(timeout(), SearchProbeWait)));
        const bool found = searchForModule(link_, view);
        link_.setWaitPasses(Link::passesFor(timeout()));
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
            return fail(interrupt_.interrupted() ? 128 + interrupt_.signalNumber()
                                                 : ExitInterrupted,
                        QStringLiteral("interrupted; nothing more was sent"));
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

QStringList decodedArguments(const QList<QByteArray>& arguments) {
    QStringList texts;
    for (const QByteArray& argument : arguments)
        texts << QFile::decodeName(argument);
    return texts;
}

int runCommandLine(const QList<QByteArray>& arguments) {
    const QStringList texts = decodedArguments(arguments);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (QFile::encodeName(texts[i]) == arguments[i])
            continue;
        // Shown with the bytes that are no text written out, e.g. out\xe9.hex.
        QString shown;
        for (const char c : arguments[i]) {
            const auto b = std::uint8_t(c);
            shown += b >= 0x20 && b < 0x7f
                         ? QString(QLatin1Char(c))
                         : QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
        }
        printTo(stderr, QStringLiteral("orvik: the argument \"%1\" is not text in the system's "
                                       "encoding of file names and texts (UTF-8); nothing was "
                                       "done: a file needs a name in UTF-8 to be given here\n")
                            .arg(shown));
        return ExitUsage;
    }
    return runCommandLine(texts);
}

void occupyClosedStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            // The lowest free descriptor: this one, the ones below being open.
            [[maybe_unused]]
            const int taken = ::open("/dev/null", O_RDONLY);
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
