// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Runner.h"

#include "cli/Interrupt.h"
#include "cli/Progress.h"
#include "console/Console.h"
#include "driver/FirmwareDriver.h"
#include "files/FileNames.h"
#include "files/MessageText.h"
#include "files/SaveFile.h"
#include "image/Bitmap.h"
#include "image/Conversion.h"
#include "image/Download.h"
#include "image/Layout.h"
#include "image/LayoutExporting.h"
#include "image/LayoutRecord.h"
#include "image/LayoutSending.h"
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
#include "startup/SwitchNote.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <new>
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

// The image readers' own warnings ("libpng error: Read Error") would come
// before the message that names the file and the reason.
void ignoreMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

// An output named so goes to standard output (./- is a file of that name).
const QString StandardOutput = QStringLiteral("-");

// The map of a plan as a table, then the EEPROM used and free. For a layout
// that was refused, `plan` is the attempt: what each picture takes, the
// address of each that was packed, "no room" where packing ran out of room,
// and the bytes the pictures need against the EEPROM's, with how many over.
QString planTable(const LayoutPlan& plan, const QString& file, bool refused) {
    QList<QStringList> rows{{QStringLiteral("name"), QStringLiteral("eeprom"),
                             QStringLiteral("bytes"), QStringLiteral("store"),
                             QStringLiteral("pixels"), QStringLiteral("block"),
                             QStringLiteral("at"), QStringLiteral("display")}};
    const QString none = QStringLiteral("-");
    for (const PlannedPicture& p : plan.pictures) {
        // A picture that could not be converted has no size.
        const bool converted = p.width > 0;
        rows << QStringList{p.name + (p.powerUp ? QStringLiteral(" (power-up)") : QString()),
                            p.packed   ? QString::number(p.eeprom)
                            : p.noRoom ? QStringLiteral("no room")
                                       : none,
                            converted ? QString::number(p.bytes) : none,
                            !converted     ? none
                            : p.compressed ? QStringLiteral("compressed")
                                           : QStringLiteral("raw"),
                            converted ? QStringLiteral("%1x%2").arg(p.width).arg(p.height) : none,
                            converted ? QStringLiteral("%1x%2").arg(p.blockWidthBytes).arg(p.height)
                                      : none,
                            p.at ? QStringLiteral("%1,%2").arg(p.at->x()).arg(p.at->y()) : none,
                            p.display ? QString::number(*p.display) : none};
    }
    QList<qsizetype> widths(rows.first().size(), 0);
    for (const QStringList& row : rows)
        for (qsizetype c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], row.at(c).size());
    QString text = QStringLiteral("%1: %2 picture%3 for %4 (%5)\n")
                       .arg(file)
                       .arg(plan.pictures.size())
                       .arg(plan.pictures.size() == 1 ? QString() : QStringLiteral("s"),
                            panelFormatText(plan.panel), plan.panel.source);
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype c = 0; c < row.size(); ++c)
            // Text to the left, numbers to the right.
            line += (c == 0 || c == 3 ? row.at(c).leftJustified(widths[c])
                                      : row.at(c).rightJustified(widths[c])) +
                    QStringLiteral("  ");
        text += line.trimmed() + QLatin1Char('\n');
    }
    const qint64 left = plan.eepromSize - plan.used;
    return text + QStringLiteral("EEPROM: %1 of %2 bytes %3, %4 %5\n")
                      .arg(grouped(plan.used), grouped(plan.eepromSize),
                           refused ? QStringLiteral("needed") : QStringLiteral("used"),
                           grouped(std::abs(left)),
                           left < 0 ? QStringLiteral("over") : QStringLiteral("free"));
}

// Work on a picture in memory, which has nothing to undo and processes no
// events: a signal ends the program at once, with `interrupted`; and Qt's own
// warnings ("QImage: out of memory") are kept out, as the run's message says
// what went wrong.
class InMemory {
public:
    explicit InMemory(const QString& interrupted)
        : endAtOnce_(QStringLiteral("orvik: ") + interrupted),
          previous_(qInstallMessageHandler(ignoreMessages)) {}
    ~InMemory() { qInstallMessageHandler(previous_); }
    InMemory(const InMemory&) = delete;
    InMemory& operator=(const InMemory&) = delete;

private:
    Interrupt::EndAtOnce endAtOnce_;
    QtMessageHandler previous_;
};

// Keeps a note of a line speed switch in the user's state folder while the
// module is away from its own speed, and holds a second signal until the
// module is put back.
class NotedSwitch final : public SwitchKeeper {
public:
    QString switching(const SwitchNote& note) override {
        if (const QString problem = notes_.save(note); !problem.isEmpty())
            return QStringLiteral("%1: %2").arg(notes_.filePath(note.port), problem);
        hold(note);
        return {};
    }
    void settled() override {
        if (note_)
            notes_.remove(note_->port);
    }
    void ended() override { hold_.reset(); }

    // Holds a second signal while the module is put back as `note` says.
    void hold(const SwitchNote& note) {
        note_ = note;
        hold_.emplace(QStringLiteral("orvik: putting the module back at its own line speed, %1 "
                                     "baud, first; a third signal ends at once")
                          .arg(note.own().text()),
                      QStringLiteral("orvik: ended while the module's line speed was switched: "
                                     "it may be at %1 baud, its own being %2 baud; the next run "
                                     "on %3 puts it back")
                          .arg(note.switchedTo.text(), note.own().text(), note.port));
    }

private:
    SwitchNotes notes_;
    std::optional<SwitchNote> note_;
    std::optional<Interrupt::HoldSecond> hold_;
};

class Runner {
public:
    explicit Runner(const Invocation& run)
        : run_(run), host_(run.link.address), link_(*port_, host_), interrupt_([this] {
              // The pictures not yet begun are left out.
              conversion_.cancel();
              link_.abandonOperation();
          }) {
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
        case Invocation::LayoutPlan:
            return layoutPlan();
        case Invocation::LayoutSend:
            return layoutSend();
        case Invocation::LayoutExport:
            return layoutExport();
        case Invocation::Show:
            return show();
        }
        return ExitUsage;
    }

private:
    int probe() {
        if (const int code = putBackNotedSwitch(); code != ExitOk)
            return code;
        // With --baud the module is probed at that speed alone, unless a
        // noted switch was just put back and the module found.
        if (!run_.link.lineSpeed.isNone() && !moduleFound_) {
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
    // the attribute (its defaults where none is given: the module keeps the
    // last one set, of another run too), the position when given, then the
    // action itself.
    int consoleAction() {
        if (const int code = findModule(); code != ExitOk)
            return code;
        const ConsoleOptions& c = run_.console;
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
        case Invocation::LayoutPlan:
        case Invocation::LayoutSend:
        case Invocation::LayoutExport:
        case Invocation::Show:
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
            if (encoded->largerThanRaw())
                printTo(stderr, QStringLiteral("orvik: %1 Without --compressed it is sent raw.\n")
                                    .arg(largerThanRawText(encoded->length, encoded->rawBytes)));
        }
        const DownloadData data = downloadData(*bitmap, s.compressed, stream, streamLength);
        if (const QString past = pastTheEnd(QStringLiteral("picture"), data.bytes.size());
            !past.isEmpty())
            return fail(ExitFile, past);
        std::uint32_t displayAddress = s.displayAddress;
        if (s.at) {
            // The block covers whole bytes of the panel's pixels.
            const PanelFormat on = panel.value_or(defaultPanelFormat());
            const auto address = displayAddressAt(
                on, *s.at, QSize(bitmap->rowBytes * 8 / on.bitsPerPixel, bitmap->height),
                QStringLiteral("--at"));
            if (!address)
                return fail(ExitUsage, address.problem);
            displayAddress = *address;
        }

        if (const int signal = Interrupt::caughtSignal())
            return endedBy(signal);
        if (const int code = findModule(); code != ExitOk)
            return code;
        ProgressDisplay display(stderr);
        const DownloadProgress progress{
            {}, {}, [&](qsizetype confirmed) { display.update(confirmed, data.bytes.size()); }};
        // The download, and the block transfer after it, at the speed chosen.
        const auto sendPicture = [&] {
            const OperationResult downloaded =
                downloadImage(link_, data, s.eepromAddress, progress);
            if (downloaded.ok())
                display.update(data.bytes.size(), data.bytes.size());
            display.finish();
            if (!downloaded.ok() || !s.show)
                return downloaded;
            return transferBlock(link_, displayAddress, s.eepromAddress, *width, *height,
                                 s.compressed);
        };
        NotedSwitch keeper;
        const SpeedSwitchOutcome outcome =
            withLineSpeed(link_, {s.speed, s.keepSpeed, &keeper}, sendPicture,
                          [this] { return interrupt_.interrupted(); });
        display.finish();
        return finishSwitched(outcome);
    }

    // Why `bytes` from --eeprom would not fit into the EEPROM of
    // --eeprom-size: empty when they fit. The EEPROM would wrap to its
    // start, or answer no more.
    QString pastTheEnd(const QString& what, qint64 bytes) const {
        const SendOptions& s = run_.send;
        const qint64 past = qint64(s.eepromAddress) + bytes - s.eepromSize;
        if (past <= 0)
            return {};
        return QStringLiteral("The %1's %2 bytes from EEPROM address %3 would pass the end of the "
                              "%4-byte EEPROM by %5 byte%6; nothing was sent.")
            .arg(what)
            .arg(bytes)
            .arg(s.eepromAddress)
            .arg(s.eepromSize)
            .arg(past)
            .arg(past == 1 ? QString() : QStringLiteral("s"));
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
            return fail(exitCodeOfFailure(), outcome.where);
        if (outcome.kept || run_.link.verbose)
            printTo(stderr, QStringLiteral("orvik: %1\n").arg(outcome.where));
        return ExitOk;
    }

    // Reads the layout and plans it for its panel, converting on the
    // threads of the pool while Ctrl-C is heard. The exit code of a failure,
    // every reason told.
    int planLayoutFile(std::optional<LayoutPlan>& plan) {
        const Checked<Layout> layout = readLayoutFile(run_.layout.file);
        if (!layout)
            return fail(ExitFile, layout.problem);
        std::optional<PanelFormat> given;
        if (const int code = panelFormat(given); code != ExitOk)
            return code;
        const Checked<PanelFormat> panel = layoutPanelFormat(*layout, given);
        if (!panel)
            return fail(ExitFile, panel.problem);
        // Qt's own warnings are kept out while the pictures are converted:
        // each picture's problem says what went wrong. The handler is
        // swapped before the conversion begins and put back once it has
        // finished, when no thread of it runs.
        const QtMessageHandler previous = qInstallMessageHandler(ignoreMessages);
        QFutureWatcher<ConvertedPicture> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        conversion_ = startConvertingLayout(*layout, *panel);
        watcher.setFuture(conversion_);
        if (!conversion_.isFinished())
            loop.exec();
        conversion_.waitForFinished();
        qInstallMessageHandler(previous);
        if (interrupt_.interrupted())
            return finish(OperationResult::abandoned());
        Planning planning =
            packLayout(*layout, *panel, convertedPictures(conversion_, layout->pictures.size()));
        conversion_ = {};
        if (!planning) {
            QString text = QStringLiteral("orvik: %1 cannot be planned%2:\n")
                               .arg(run_.layout.file, run_.action == Invocation::LayoutSend
                                                          ? QStringLiteral("; nothing was sent")
                                                          : QString());
            for (const QString& problem : std::as_const(planning.problems))
                text += QStringLiteral("  %1\n").arg(problem);
            // The plan so far shows what to shrink; the reasons come last.
            if (run_.action == Invocation::LayoutPlan)
                printResult(planTable(planning.attempt, run_.layout.file, true));
            printTo(stderr, text);
            return ExitFile;
        }
        plan = std::move(planning.plan);
        return ExitOk;
    }

    int layoutPlan() {
        std::optional<LayoutPlan> plan;
        if (const int code = planLayoutFile(plan); code != ExitOk)
            return code;
        if (!printResult(planTable(*plan, run_.layout.file, false)))
            return fail(ExitFile, QStringLiteral("Cannot write the plan to standard output."));
        return ExitOk;
    }

    // Plans, then downloads the chosen pictures with one progress line,
    // shows the placed ones with --show, both at --speed's line speed, and
    // makes a power-up picture the module's.
    int layoutSend() {
        std::optional<LayoutPlan> plan;
        if (const int code = planLayoutFile(plan); code != ExitOk)
            return code;
        ProgressDisplay display(stderr);
        int readyCode = ExitOk; // the search's, when the module was not found
        // Off a terminal, a line for each picture sent and one for them all.
        const LayoutProgress progress{
            [&](qint64 confirmed, qint64 total) { display.update(confirmed, total); },
            [this] { return interrupt_.interrupted(); },
            [&](const PlannedPicture& p, double seconds) {
                display.log(QStringLiteral("orvik: \"%1\": %2")
                                .arg(p.name, downloadSentText(p.bytes, p.eeprom, seconds)));
            },
            [&](const QString& warning) {
                if (!warning.isEmpty())
                    printTo(stderr, QStringLiteral("orvik: %1\n").arg(warning));
                readyCode = findModule();
                return readyCode == ExitOk;
            },
            [&](const QList<PlannedPicture>& chosen, const OperationResult& result,
                double seconds) {
                display.finish();
                if (result.ok())
                    display.log(QStringLiteral("orvik: ") + layoutSentText(chosen, seconds));
            }};
        NotedSwitch keeper;
        const LayoutSendOutcome sent =
            sendLayout(link_, *plan,
                       {run_.layout.file,
                        run_.layout.only,
                        run_.layout.show,
                        {run_.layout.speed, run_.layout.keepSpeed, &keeper}},
                       progress);
        display.finish();
        if (!sent.unknownPicture.isEmpty())
            return fail(ExitUsage, QStringLiteral("--only: %1").arg(sent.unknownPicture));
        if (!sent.refusal.isEmpty()) {
            QString text = QStringLiteral("orvik: %1 cannot be sent; nothing was sent:\n")
                               .arg(run_.layout.file);
            for (const QString& reason : sent.refusal)
                text += QStringLiteral("  %1\n").arg(reason);
            printTo(stderr, text);
            return ExitFile;
        }
        if (sent.notReady)
            return readyCode;
        if (const int code = finishSwitched(sent.sending); code != ExitOk)
            return code;
        if (!sent.recordProblem.isEmpty())
            printTo(stderr, QStringLiteral("orvik: %1\n").arg(sent.recordProblem));
        for (const PlannedPicture& p : sent.poweredUp)
            if (!printResult(QStringLiteral("The module shows \"%1\" at power-up: registers 72 "
                                            "to 75 set to a block of %2 bytes by %3 rows from "
                                            "EEPROM address 0.\n")
                                 .arg(p.name)
                                 .arg(p.blockWidthBytes)
                                 .arg(p.height)))
                return fail(ExitFile, QStringLiteral("The power-up picture is set, but this "
                                                     "cannot be written to standard output."));
        if (!sent.powerUp.ok())
            return finish(sent.powerUp);
        return ExitOk;
    }

    // Writes the map, the EEPROM image and the header asked for. An output
    // must not overwrite a file the export reads (the layout, a picture of
    // it, its panel's register file, --registers) or another output: the
    // same name, or another name of the same file.
    int layoutExport() {
        const LayoutOptions& l = run_.layout;
        const Checked<Layout> layout = readLayoutFile(l.file);
        if (!layout)
            return fail(ExitFile, layout.problem);
        QList<LayoutInput> given;
        if (!run_.convert.panelFormatFile.isEmpty())
            given << LayoutInput{run_.convert.panelFormatFile,
                                 QStringLiteral("the register file given with --registers")};
        QList<ExportTarget> targets;
        for (const auto& [what, path] :
             {std::pair(LayoutOutput::Map, l.mapFile), std::pair(LayoutOutput::Image, l.imageFile),
              std::pair(LayoutOutput::Header, l.headerFile)})
            if (!path.isEmpty())
                targets << ExportTarget{what, path, path == StandardOutput};
        // The driver's files are written by its own writer, after the others,
        // but may clash with them all the same.
        QList<ExportTarget> driverTargets;
        for (const QString& path : firmwareDriverPaths(l.driverDir))
            driverTargets << ExportTarget{LayoutOutput::DriverFile, path, false};
        if (const auto clash =
                exportClash(targets + driverTargets, exportInputs(*layout, l.file, given)))
            return fail(ExitFile,
                        QStringLiteral("Cannot save %1: it is %2; nothing was written.")
                            .arg(clash->path, clash->input.isEmpty()
                                                  ? QStringLiteral("given for two outputs")
                                                  : clash->input));
        std::optional<LayoutPlan> plan;
        if (const int code = planLayoutFile(plan); code != ExitOk)
            return code;
        for (const ExportTarget& target : std::as_const(targets)) {
            const QByteArray content = exportContent(*plan, target, l.file);
            if (target.standardOutput) {
                if (!writeResult(content))
                    return fail(ExitFile, QStringLiteral("Cannot write the export to standard "
                                                         "output."));
            } else if (const QString problem = saveFileAtomically(target.path, content);
                       !problem.isEmpty()) {
                return fail(ExitFile,
                            QStringLiteral("Cannot save %1: %2.").arg(target.path, problem));
            }
        }
        if (!l.driverDir.isEmpty())
            if (const QString problem = writeFirmwareDriver(*plan, l.file, l.driverDir);
                !problem.isEmpty())
                return fail(ExitFile, problem);
        return ExitOk;
    }

    // A block transfer of a stored picture: a picture of a layout, or a
    // block named by its address and size.
    int show() {
        const SendOptions& s = run_.send;
        if (!run_.layout.pictureName.isEmpty()) {
            std::optional<LayoutPlan> plan;
            if (const int code = planLayoutFile(plan); code != ExitOk)
                return code;
            const auto chosen = chosenPictures(*plan, {run_.layout.pictureName});
            if (!chosen)
                return fail(ExitUsage, chosen.problem);
            const PlannedPicture& p = chosen->first();
            std::optional<std::uint32_t> display = p.display;
            if (s.at) {
                const auto address = pictureAddressAt(*plan, p, *s.at, QStringLiteral("--at"));
                if (!address)
                    return fail(ExitUsage, address.problem);
                display = *address;
            }
            if (!display)
                return fail(ExitUsage, QStringLiteral("\"%1\" has no place in the layout; give "
                                                      "--at X,Y")
                                           .arg(p.name));
            if (const int code = findModule(); code != ExitOk)
                return code;
            return finish(showPictureAt(link_, p, *display));
        }
        // A stream is read up to its end, which only the module finds; its
        // first byte at least is in the EEPROM.
        if (s.compressed && s.eepromAddress >= s.eepromSize)
            return fail(ExitUsage, QStringLiteral("EEPROM address %1 is past the end of the "
                                                  "%2-byte EEPROM; nothing was sent.")
                                       .arg(s.eepromAddress)
                                       .arg(s.eepromSize));
        std::optional<PanelFormat> panel;
        if (const int code = panelFormat(panel); code != ExitOk)
            return code;
        const PanelFormat on = panel.value_or(defaultPanelFormat());
        const QSize size = *s.blockSize;
        const qint64 widthBytes = (qint64(size.width()) * on.bitsPerPixel + 7) / 8;
        if (const QString past = pastTheEnd(QStringLiteral("block"), widthBytes * size.height());
            !s.compressed && !past.isEmpty())
            return fail(ExitUsage, past);
        std::uint32_t display = s.displayAddress;
        if (s.at) {
            const auto address = displayAddressAt(on, *s.at, size, QStringLiteral("--at"));
            if (!address)
                return fail(ExitUsage, address.problem);
            display = *address;
        }
        if (const int code = findModule(); code != ExitOk)
            return code;
        return finish(transferBlock(link_, display, s.eepromAddress, std::uint16_t(widthBytes - 1),
                                    std::uint16_t(size.height() - 1), s.compressed));
    }

    // Writes the converted picture as a bitmap file and says on standard
    // output what it is and what its download costs. An output that is the
    // picture itself (its name, a link to it or a second name) is refused
    // before anything is read: the bitmap would take the picture's place. A
    // signal before the file is saved ends the run with nothing written.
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
        QByteArray file;
        QString summary;
        if (const int code = inMemory(notEnoughMemory(converted_.width, converted_.height),
                                      [&] {
                                          file = bmpFile(converted_);
                                          summary = conversionSummary(out, *bitmap, *panel,
                                                                      estimateSpeed());
                                      });
            code != ExitOk)
            return code;
        if (const int signal = Interrupt::caughtSignal())
            return endedBy(signal);
        if (const QString problem = saveFileAtomically(out, file); !problem.isEmpty())
            return fail(ExitFile, QStringLiteral("Cannot save %1: %2.").arg(out, problem));
        if (!printResult(summary))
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
        return link_.lineSpeed().ifFound(moduleFound_);
    }

    static QString conversionSummary(const QString& out, const BitmapInfo& bitmap,
                                     const PanelFormat& panel, LineSpeed speed) {
        const DownloadEstimate e = estimateDownload(bitmap, speed.baud());
        return QStringLiteral("%1: %2 x %3 at %4 bits a pixel, for %5: %6\n"
                              "download at %7 baud: %8 bytes raw (%9), %10 bytes run-length "
                              "encoded (%11)%12\n")
            .arg(out)
            .arg(bitmap.width)
            .arg(bitmap.height)
            .arg(bitmap.bitsPerPixel)
            .arg(panel.source, panelFormatText(panel))
            .arg(speed.baud())
            .arg(e.rawBytes)
            .arg(durationText(e.rawSeconds))
            .arg(e.runLengthBytes)
            .arg(durationText(e.runLengthSeconds))
            .arg(e.runLengthLargerThanRaw() ? QStringLiteral(", more than raw") : QString());
    }

    // Reads the picture and converts it for the panel: the picture is read
    // and the options checked before the port is touched, and a picture too
    // large for the module refused before it is made.
    int convertPicture(std::optional<PanelFormat>& panel, Checked<BitmapInfo>& bitmap) {
        const ConvertOptions& c = run_.convert;
        const QString& path = run_.pictureFile;
        Checked<QImage> picture;
        if (const int code =
                inMemory(QStringLiteral("Cannot read %1: not enough memory.").arg(path),
                         [&] { picture = readPicture(path); });
            code != ExitOk)
            return code;
        if (!picture)
            return fail(ExitFile, picture.problem);
        if (const int code = panelFormat(panel); code != ExitOk)
            return code;
        if (!panel)
            panel = defaultPanelFormat();
        const int depth = panel->bitsPerPixel;
        if (c.conversion.size && !isConvertibleSize(*c.conversion.size, depth))
            return fail(ExitUsage,
                        QStringLiteral("--size %1x%2 is too wide for a bitmap of %3 bits a pixel: "
                                       "at most %4 pixels")
                            .arg(c.conversion.size->width())
                            .arg(c.conversion.size->height())
                            .arg(depth)
                            .arg(MaxBitmapRowBits / depth));
        const QSize size = convertedSize(picture->size(), *panel, c.conversion);
        if (const QString problem = downloadSizeProblem(size, depth); !problem.isEmpty())
            return c.conversion.size
                       ? fail(ExitUsage, QStringLiteral("--size %1x%2 is too large: %3")
                                             .arg(size.width())
                                             .arg(size.height())
                                             .arg(problem))
                       : fail(ExitFile, QStringLiteral("Cannot convert %1 for the panel: %2; "
                                                       "give a smaller --size")
                                            .arg(path, problem));
        return inMemory(notEnoughMemory(size.width(), size.height()), [&] {
            converted_ = orvik::convertPicture(*picture, *panel, c.conversion);
            bitmap = Checked<BitmapInfo>{panelBitmap(converted_), {}};
        });
    }

    QString notEnoughMemory(int width, int height) const {
        return QStringLiteral("Cannot convert %1: not enough memory for a picture of %2 x %3.")
            .arg(run_.pictureFile)
            .arg(width)
            .arg(height);
    }

    // Runs `work` on the picture in memory (InMemory): a signal ends the
    // program at once, one that came before at the start. Exit 4 with
    // `outOfMemory` when memory runs out.
    int inMemory(const QString& outOfMemory, const std::function<void()>& work) {
        const InMemory scope(interruptedText());
        if (const int signal = Interrupt::caughtSignal())
            return endedBy(signal);
        try {
            work();
        } catch (const std::bad_alloc&) {
            return fail(ExitFile, outOfMemory);
        }
        return ExitOk;
    }

    // What an interrupted run says has not happened.
    QString interruptedText() const {
        switch (run_.action) {
        case Invocation::Convert:
        case Invocation::LayoutPlan:
        case Invocation::LayoutExport:
            return QStringLiteral("interrupted; nothing was written");
        default:
            return QStringLiteral("interrupted; nothing more was sent");
        }
    }

    int endedBy(int signal) { return fail(128 + signal, interruptedText()); }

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
        if (const int code = putBackNotedSwitch(); code != ExitOk)
            return code;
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

    // A run that ended in the middle of a line speed switch on this port
    // (killed, or its put-back failed) left a note of it: before anything
    // else is sent, the module is found wherever it is and put back at its
    // own speed, and the run says so. The note goes once the module is back.
    int putBackNotedSwitch() {
        if (notesChecked_)
            return ExitOk;
        notesChecked_ = true;
        const QString port = link_.devicePath();
        const std::optional<SwitchNote> note = SwitchNotes().find(port);
        if (!note)
            return ExitOk;
        NotedSwitch keeper;
        keeper.hold(*note);
        link_.setLineSpeed(note->switchedTo);
        const SpeedSwitchOutcome back = putBack(link_, *note, &keeper);
        keeper.ended();
        const QString text =
            QStringLiteral("A run on %1 ended while the module's line speed was switched to %2 "
                           "baud. %3")
                .arg(port, note->switchedTo.text(), back.where);
        if (interrupt_.interrupted())
            return finish(OperationResult::abandoned(), text);
        if (!back.settled)
            return fail(exitCodeOfFailure(), text);
        printTo(stderr, QStringLiteral("orvik: %1\n").arg(text));
        moduleFound_ = true;
        return ExitOk;
    }

    // A failure once the module was found: the port's, when the last opening
    // failed (the adapter pulled), else the module's.
    int exitCodeOfFailure() const {
        return link_.openProblem().isEmpty() ? ExitNoAnswer : ExitPort;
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
        if (interrupt_.interrupted() || result.status == OperationResult::Abandoned) {
            const QString text =
                where.isEmpty() ? interruptedText() : withWhere(QStringLiteral("interrupted"));
            return interrupt_.interrupted() ? fail(128 + interrupt_.signalNumber(), text)
                                            : fail(ExitInterrupted, text);
        }
        switch (result.status) {
        case OperationResult::Done:
            return ExitOk;
        case OperationResult::Failed:
            // The port's opening sets the problem; a later failure is the module's.
            return fail(exitCodeOfFailure(), withWhere(result.message));
        case OperationResult::Refused:
        case OperationResult::Abandoned:
            break;
        }
        return fail(ExitNoAnswer, withWhere(QStringLiteral("the link was busy")));
    }

    const Invocation& run_;
    bool moduleFound_ = false;             // the line speed is set
    bool notesChecked_ = false;            // a noted switch was looked for
    QFuture<ConvertedPicture> conversion_; // a layout's pictures being converted
    PanelPicture converted_;               // the picture convert and send --convert made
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
