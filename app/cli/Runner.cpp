// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Runner.h"

#include "cli/Interrupt.h"
#include "cli/Progress.h"
#include "console/Console.h"
#include "files/FileNames.h"
#include "files/SaveFile.h"
#include "image/Bitmap.h"
#include "image/Conversion.h"
#include "image/Download.h"
#include "image/PanelFormat.h"
#include "image/RunLength.h"
#include "link/Fields.h"
#include "link/Link.h"
#include "link/Operation.h"
#include "registers/RegisterFile.h"
#include "registers/RegisterTexts.h"
#include "registers/RegisterTransfers.h"
#include "serial/SerialPort.h"
#include "startup/Search.h"
#include "startup/SpeedSwitch.h"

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

// Every text the command line prints shows the names in it as names are
// shown: a byte of an argument that is no text written out as \xNN.
void printTo(std::FILE* stream, const QString& text) {
    std::fputs(shownFileName(text).toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// Writes a subcommand's result onto standard output: false when not all of
// it got there (a full disk, a closed output).
bool writeResult(const QByteArray& text) {
    const bool written = std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout) ==
                         std::size_t(text.size());
    return std::fflush(stdout) == 0 && written;
}

// The same for a text, its names shown as printTo() shows them.
bool printResult(const QString& text) {
    return writeResult(shownFileName(text).toLocal8Bit());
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

// The search shows nothing, or with --verbose a line for each speed tried
// (once, though each is tried twice) and the speed found. A failed search is
// told once, by the run's own message.
class SearchLines final : public SearchView {
public:
    explicit SearchLines(bool verbose) : verbose_(verbose) {}
    void showSplash() override {}
    void setStatus(const QString& text) override {
        if (text == shown_)
            return;
        shown_ = text;
        if (verbose_)
            printTo(stderr, text + QLatin1Char('\n'));
    }
    void showOutcome(const QString& text, bool found) override {
        if (found)
            setStatus(text);
    }
    void setPrompt(const QString&) override {}
    void enableModuleButtons() override {}
    void setPortCaption(const QString&) override {}

private:
    bool verbose_;
    QString shown_;
};

class Runner {
public:
    explicit Runner(const Invocation& run)
        : run_(run), host_(run.link.address), link_(*port_, host_),
          interrupt_([this] { link_.abandonOperation(); }) {
        link_.setPortNumber(run.link.devicePath.isEmpty() ? run.link.comNumber : 1);
        if (!run.link.devicePath.isEmpty()) {
            const QString path = run.link.devicePath;
            link_.portName = path;
            link_.deviceForPort = [path](int) { return path; };
        }
        link_.setWaitPasses(Link::passesFor(timeout()));
    }

    int run() {
        switch (run_.action) {
        case Invocation::Probe:
            return probe();
        case Invocation::Send:
            return send();
        case Invocation::Convert:
            return convert();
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
        if (!run_.link.lineSpeed.isNone()) {
            link_.setLineSpeed(run_.link.lineSpeed);
            DeviceOperation operation(link_);
            if (const auto ended = operation.open())
                return finish(*ended);
            if (!probeModule(link_))
                return finish(OperationResult::failed(NotDetected));
        } else if (const int code = findModule(); code != ExitOk) {
            return code;
        }
        if (!writeResult((link_.lineSpeed().text() + QLatin1Char('\n')).toLocal8Bit()))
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
        case Invocation::Convert:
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
    // With --convert the picture is converted in memory first, for the
    // register file's panel or the module's.
    int send() {
        const SendOptions& s = run_.send;
        std::optional<PanelFormat> panel;
        Checked<BitmapInfo> bitmap;
        if (run_.convert.enabled) {
            if (const int code = convertPicture(panel, bitmap); code != ExitOk)
                return code;
        } else {
            bitmap = readBitmap(run_.pictureFile);
            if (!bitmap)
                return fail(ExitFile, bitmap.problem + convertHint(run_.pictureFile));
            if (const int code = panelFormat(panel); code != ExitOk)
                return code;
        }
        if (panel)
            if (const QString text = panelDisagreement(*bitmap, *panel); !text.isEmpty())
                printTo(stderr, QStringLiteral("orvik: %1\n").arg(text));
        if (sendingOrder(*bitmap).isEmpty())
            return fail(ExitFile,
                        QStringLiteral("The file \"%1\" holds no pixels to send: it is %2 by %3.")
                            .arg(run_.pictureFile)
                            .arg(bitmap->width)
                            .arg(bitmap->height));
        // The block the windows propose for the picture: its row bytes by its
        // height.
        const auto width =
            blockExtentField(QString::number(bitmap->rowBytes), QStringLiteral("block width X"));
        const auto height =
            blockExtentField(QString::number(bitmap->height), QStringLiteral("block height Y"));
        if (s.show && (!width || !height))
            return fail(ExitFile,
                        QStringLiteral("The picture in \"%1\" cannot be shown: %2")
                            .arg(run_.pictureFile, width ? height.problem : width.problem));
        QByteArray stream;
        qsizetype streamLength = 0;
        if (s.compressed) {
            const auto encoded = compressImage(*bitmap);
            if (!encoded)
                return fail(ExitFile, QStringLiteral("The picture in \"%1\" cannot be encoded.")
                                          .arg(run_.pictureFile));
            stream = encoded->stream;
            streamLength = encoded->length;
        }
        const DownloadData data = downloadData(*bitmap, s.compressed, stream, streamLength);

        if (const int code = findModule(); code != ExitOk)
            return code;
        ProgressDisplay display(stderr);
        const DownloadProgress progress{
            {}, {}, [&](qsizetype confirmed) { display.update(confirmed, data.total); }};
        // The download, and the block transfer after it, at the speed chosen.
        const auto sendPicture = [&] {
            const OperationResult downloaded =
                downloadImage(link_, data, s.eepromAddress, progress);
            if (downloaded.ok())
                display.update(data.total, data.total);
            display.finish();
            if (!downloaded.ok() || !s.show)
                return downloaded;
            return transferBlock(link_, s.displayAddress, s.eepromAddress, *width, *height,
                                 s.compressed);
        };
        const SpeedSwitchOutcome outcome =
            withLineSpeed(link_, {s.speed, s.keepSpeed}, sendPicture,
                          [this] { return interrupt_.interrupted(); });
        display.finish();
        return finishSwitched(outcome);
    }

    // The exit code of an operation run at a chosen line speed. Once the
    // module's speed was switched, where it is left is said after a failure,
    // after Ctrl-C, when it stays at the chosen speed, and with --verbose.
    int finishSwitched(const SpeedSwitchOutcome& outcome) {
        if (!outcome.switched)
            return finish(outcome.result);
        if (!outcome.result.ok() || interrupt_.interrupted())
            return finish(outcome.result, outcome.where);
        if (!outcome.settled)
            return fail(ExitNoAnswer, outcome.where);
        if (outcome.kept || run_.link.verbose)
            printTo(stderr, QStringLiteral("orvik: %1\n").arg(outcome.where));
        return ExitOk;
    }

    // Writes the converted picture as a bitmap file and says on standard
    // output what it is and what its download costs. An output that is the
    // picture itself (its name, a link to it or a second name) is refused
    // before anything is read: the bitmap would take the picture's place.
    int convert() {
        const QString& out = run_.convert.output;
        if (isSameFile(out, run_.pictureFile))
            return fail(
                ExitFile,
                QStringLiteral("Cannot save %1: it is the picture being converted.").arg(out));
        std::optional<PanelFormat> panel;
        Checked<BitmapInfo> bitmap;
        if (const int code = convertPicture(panel, bitmap); code != ExitOk)
            return code;
        if (const QString problem = saveFileAtomically(out, bmpFile(converted_));
            !problem.isEmpty())
            return fail(ExitFile, QStringLiteral("Cannot save %1: %2.").arg(out, problem));
        if (!printResult(conversionSummary(out, *bitmap, *panel, estimateSpeed())))
            return fail(ExitFile,
                        QStringLiteral("%1 is saved, but its summary cannot be written to "
                                       "standard output.")
                            .arg(out));
        return ExitOk;
    }

    // The line speed a download's time is estimated at: the one given with
    // --baud, else the one the module answered at (--from-module), else the
    // first the search tries, the module's own.
    LineSpeed estimateSpeed() const {
        if (!run_.link.lineSpeed.isNone())
            return run_.link.lineSpeed;
        return moduleFound_ ? link_.lineSpeed().orModuleDefault() : LineSpeed::ModuleDefault;
    }

    static QString conversionSummary(const QString& out, const BitmapInfo& bitmap,
                                     const PanelFormat& panel, LineSpeed speed) {
        const DownloadEstimate e = estimateDownload(bitmap, speed.baud());
        return QStringLiteral("%1: %2 x %3 at %4 bits a pixel, for %5: %6\n"
                              "download at %7 baud: %8 bytes raw (%9), %10 bytes run-length "
                              "encoded (%11)\n")
            .arg(out)
            .arg(bitmap.width)
            .arg(bitmap.height)
            .arg(bitmap.bitsPerPixel)
            .arg(panel.source, panelFormatText(panel))
            .arg(speed.baud())
            .arg(e.rawBytes)
            .arg(durationText(e.rawSeconds))
            .arg(e.runLengthBytes)
            .arg(durationText(e.runLengthSeconds));
    }

    // Reads the picture and converts it for the panel: the picture is read
    // and the options checked before the port is touched.
    int convertPicture(std::optional<PanelFormat>& panel, Checked<BitmapInfo>& bitmap) {
        const ConvertOptions& c = run_.convert;
        // The image readers' own warnings ("libpng error: Read Error") would
        // come before the message that names the file and the reason.
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        const Checked<QImage> picture = readPicture(run_.pictureFile);
        qInstallMessageHandler(previous);
        if (!picture)
            return fail(ExitFile, picture.problem);
        if (const int code = panelFormat(panel); code != ExitOk)
            return code;
        if (!panel)
            panel = defaultPanelFormat();
        if (c.conversion.size && !isConvertibleSize(*c.conversion.size, panel->bitsPerPixel))
            return fail(ExitUsage,
                        QStringLiteral("--size %1x%2 is too wide for a bitmap of %3 bits a pixel: "
                                       "at most %4 pixels")
                            .arg(c.conversion.size->width())
                            .arg(c.conversion.size->height())
                            .arg(panel->bitsPerPixel)
                            .arg(MaxBitmapRowBits / panel->bitsPerPixel));
        converted_ = orvik::convertPicture(*picture, *panel, c.conversion);
        bitmap = Checked<BitmapInfo>{panelBitmap(converted_), {}};
        return ExitOk;
    }

    // The panel's format as --registers or --from-module give it; none
    // without them.
    int panelFormat(std::optional<PanelFormat>& panel) {
        const ConvertOptions& c = run_.convert;
        if (!c.panelFormatFile.isEmpty()) {
            const Checked<RegisterTexts> texts = loadRegisterFile(c.panelFormatFile);
            if (!texts)
                return fail(
                    ExitFile,
                    QStringLiteral("Cannot load %1: %2.").arg(c.panelFormatFile, texts.problem));
            const Checked<RegisterValues> values = registerValues(*texts, {});
            if (!values)
                return fail(ExitFile, values.problem);
            panel = panelFormatFromRegisters(
                *values, QStringLiteral("the register file %1").arg(c.panelFormatFile));
        } else if (c.fromModule) {
            if (const int code = findModule(); code != ExitOk)
                return code;
            RegisterValues values{};
            if (const OperationResult read = readRegisterValues(link_, values); !read.ok())
                return finish(read);
            panel = panelFormatFromRegisters(values, QStringLiteral("the module"));
        }
        return ExitOk;
    }

    // After the bitmap reader's reason: a picture that is no bitmap can be
    // sent converted.
    static QString convertHint(const QString& path) {
        QFile file;
        if (!openFile(file, path, QIODevice::ReadOnly).isEmpty() || file.read(2) == "BM" ||
            file.size() < 2)
            return {};
        return QStringLiteral("\norvik: to send a picture of another format, convert it for the "
                              "panel: orvik send %1 --convert")
            .arg(path);
    }

    std::chrono::milliseconds timeout() const {
        return std::chrono::milliseconds(run_.link.timeoutMs);
    }

    // Sets the line speed for the operations to come: the one given, or the
    // one the search finds. Exit code of a failed search otherwise.
    int findModule() {
        if (moduleFound_)
            return ExitOk;
        moduleFound_ = true;
        if (!run_.link.lineSpeed.isNone()) {
            link_.setLineSpeed(run_.link.lineSpeed);
            return ExitOk;
        }
        SearchLines view(run_.link.verbose);
        // Each probe waits SearchProbeWait unless the time-out is shorter: the
        // start-up window's 40 ms is too short for a busy machine or a USB
        // adapter's latency, and here nobody waits for a window to go on.
        link_.setWaitPasses(Link::passesFor(std::min(timeout(), SearchProbeWait)));
        const bool found = searchForModule(link_, view);
        moduleFound_ = found;
        link_.setWaitPasses(Link::passesFor(timeout()));
        if (found)
            return ExitOk;
        if (interrupt_.interrupted())
            return finish(OperationResult::abandoned());
        // The port did not open at the last attempt: say why rather than
        // that nothing answered.
        if (!link_.openProblem().isEmpty())
            return fail(ExitPort, QStringLiteral("Cannot open %1.").arg(link_.openProblem()));
        return fail(ExitNoAnswer, NotDetected);
    }

    int fail(int code, const QString& message) {
        printTo(stderr, QStringLiteral("orvik: %1\n").arg(message));
        return code;
    }

    // The exit code of an operation's result, its message on standard error.
    // `where`, when given, says where the module was left after its line
    // speed was switched and put back: nothing more than that was sent.
    int finish(const OperationResult& result, const QString& where = {}) {
        const auto withWhere = [&](const QString& message) {
            return where.isEmpty() ? message : message + QStringLiteral("\norvik: ") + where;
        };
        if (interrupt_.interrupted() || result.status == OperationResult::Abandoned)
            return fail(interrupt_.interrupted() ? 128 + interrupt_.signalNumber()
                                                 : ExitInterrupted,
                        where.isEmpty() ? QStringLiteral("interrupted; nothing more was sent")
                                        : withWhere(QStringLiteral("interrupted")));
        switch (result.status) {
        case OperationResult::Done:
            return ExitOk;
        case OperationResult::Failed:
            // The port's opening sets the problem; a later failure is the module's.
            return fail(link_.openProblem().isEmpty() ? ExitNoAnswer : ExitPort,
                        withWhere(result.message));
        case OperationResult::Refused:
        case OperationResult::Abandoned:
            break;
        }
        return fail(ExitNoAnswer, withWhere(QStringLiteral("the link was busy")));
    }

    const Invocation& run_;
    bool moduleFound_ = false; // the line speed is set
    PanelPicture converted_;   // the picture convert and send --convert made
    std::unique_ptr<SerialPort> port_ = systemSerialPort();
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
        texts << fileNameFromBytes(argument);
    return texts;
}

int runCommandLine(const QList<QByteArray>& arguments) {
    return runCommandLine(decodedArguments(arguments));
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
    if (!parsed.output.isEmpty() && !printResult(parsed.output)) {
        printTo(stderr, QStringLiteral("orvik: Cannot write to standard output.\n"));
        return ExitFile;
    }
    if (!parsed.error.isEmpty())
        printTo(stderr, parsed.error);
    if (!parsed.invocation)
        return parsed.exitCode;
    return runInvocation(*parsed.invocation);
}

} // namespace orvik::cli
