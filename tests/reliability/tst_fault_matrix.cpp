// SPDX-License-Identifier: GPL-3.0-or-later
// The fault matrix: every device operation end to end, through the real
// serial port over a pseudo-terminal to the module emulator, with each reply
// of its exchange dropped, replaced by a wrong byte, or replaced by NAK.
//
// The cases are generated from the table of operations below. Each operation
// is first run against a faultless emulator; its trace gives the bytes on the
// line and the replies of every frame, and so the reply positions to break:
// every reply of a short frame, and of a long one the first, the middle, the
// last before the frame end and the closing ACK. Each case then checks
//  - the one message the operation ends with (none where the reply is not
//    checked: a register value, or a probe the search makes again),
//  - the exact bytes the emulator received: nothing after a failed check, so
//    a frame broken off stays without its ETX ETX,
//  - the port closed at the end, or open for the console,
//  - and that the same operation then succeeds against the same emulator,
//    with exactly its normal bytes (after an ETX ETX that closes the frame
//    left open, where its first frame has no leading reset of its own).
#include "console/Console.h"
#include "image/Download.h"
#include "image/RunLength.h"
#include "link/Frame.h"
#include "registers/RegisterTransfers.h"
#include "startup/Search.h"
#include "support/BmpFile.h"
#include "support/QuietSearchView.h"
#include "support/SimLink.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>

using namespace orvik;
using namespace orvik::test;
using namespace std::chrono_literals;

namespace {

using Run = std::function<OperationResult(Link&)>;

// One reply of an operation's exchange, as the message table sees it.
struct ReplyAt {
    int frame = 0;         // the operation's frames counted from 0
    int inFrame = 0;       // the reply's place in its frame, from 0
    bool closing = false;  // the reply to the frame's ETX ETX
    std::uint8_t byte = 0; // what the module answers there
};

// A device operation and what each of its replies means to it.
struct Operation {
    QString name;
    Run run;
    // The message when the reply fails its check; empty when it is not
    // checked.
    std::function<QString(const ReplyAt&)> message;
    bool leavesPortOpen = false;
    // The start-up search: a probe without an answer is made again.
    bool isSearch = false;
    QStringList simArgs;
    // Reads the registers into registersRead().
    bool readsRegisters = false;
};

// What the last register read delivered, by index; -1 where nothing came.
QList<int>& registersRead() {
    static QList<int> values;
    return values;
}

// The reply wait of every operation, the search's included (its probes
// then wait as long as the others' replies, not the short wait of a hidden
// main window): long enough for an emulator under the sanitizers on a busy
// machine, short enough to keep the cases with a reply dropped quick.
constexpr auto ReplyWait = 600ms;

QString type(const QJsonObject& e) {
    return e.value(QLatin1String("t")).toString();
}

bool isReply(const QJsonObject& e) {
    const QString t = type(e);
    return t == QLatin1String("tx") || t == QLatin1String("lost");
}

// The bytes received at the module's speed from event `from` on.
QByteArray received(const QList<QJsonObject>& trace, qsizetype from = 0) {
    QByteArray bytes;
    for (qsizetype i = from; i < trace.size(); ++i)
        if (type(trace[i]) == QLatin1String("rx"))
            bytes.append(char(trace[i].value(QLatin1String("b")).toInt()));
    return bytes;
}

// The exchange of an operation against a faultless emulator.
struct Reference {
    QByteArray bytes;        // what the module received
    QByteArray again;        // what it received when the link ran it once more
    QList<ReplyAt> replies;  // its replies, in order
    QList<QByteArray> ahead; // the bytes received before each reply
    QList<int> values;       // the registers a read delivered
    QString problem;         // why there is no reference
};

Reference referenceOf(const Operation& op) {
    Reference ref;
    SimProcess sim;
    if (!sim.start(op.simArgs)) {
        ref.problem = QStringLiteral("the emulator did not start: ") + sim.errors();
        return ref;
    }
    SimLink s(sim);
    s.link.setWaitPasses(Link::passesFor(ReplyWait));
    const OperationResult result = op.run(s.link);
    if (!result.ok()) {
        ref.problem = QStringLiteral("faultless run failed: ") + result.message;
        return ref;
    }
    if (op.readsRegisters)
        ref.values = registersRead();
    // The emulator traces each reply before it sends it, so the last reply
    // is in the trace already.
    const QList<QJsonObject> trace = sim.trace();
    QList<qsizetype> frameReplies; // the replies of each frame that had any
    QByteArray ahead;
    for (const QJsonObject& e : trace) {
        const QString t = type(e);
        if (t == QLatin1String("rx")) {
            ahead.append(char(e.value(QLatin1String("b")).toInt()));
        } else if (isReply(e)) {
            ref.replies.append({0, 0, false, std::uint8_t(e.value(QLatin1String("b")).toInt())});
            ref.ahead.append(ahead);
        } else if (t == QLatin1String("frame")) {
            const qsizetype count = e.contains(QLatin1String("replyLength"))
                                        ? qsizetype(e.value(QLatin1String("replyLength")).toInt())
                                        : e.value(QLatin1String("replies")).toArray().size();
            if (count > 0)
                frameReplies << count;
        }
    }
    // Each frame's replies follow those of the frame before it; the last
    // answers its ETX ETX.
    qsizetype next = 0;
    for (int frame = 0; frame < frameReplies.size(); ++frame) {
        for (qsizetype i = 0; i < frameReplies[frame] && next < ref.replies.size(); ++i, ++next) {
            ref.replies[next].frame = frame;
            ref.replies[next].inFrame = int(i);
            ref.replies[next].closing = i == frameReplies[frame] - 1;
        }
    }
    if (next != ref.replies.size())
        ref.problem = QStringLiteral("replies outside the frames in the trace");
    ref.bytes = ahead;
    // A run's first frame closes whatever frame a run before it may have
    // left open, so the same operation later in the run may send less.
    const qsizetype mark = trace.size();
    if (const OperationResult again = op.run(s.link); !again.ok())
        ref.problem = QStringLiteral("faultless second run failed: ") + again.message;
    ref.again = received(sim.trace(), mark);
    return ref;
}

// The replies to break: all of a frame with up to four, otherwise the
// first, the middle, the last before the frame end and the closing one.
// Counted from 1 over the exchange, as the emulator counts them.
QList<int> sampledReplies(const Reference& ref) {
    QList<int> positions;
    for (qsizetype first = 0; first < ref.replies.size();) {
        qsizetype end = first;
        while (end < ref.replies.size() && ref.replies[end].frame == ref.replies[first].frame)
            ++end;
        const qsizetype count = end - first;
        QList<qsizetype> picks;
        if (count <= 4) {
            for (qsizetype i = 0; i < count; ++i)
                picks << i;
        } else {
            picks << 0 << (count - 1) / 2 << count - 2 << count - 1;
        }
        for (qsizetype i : picks)
            positions << int(first + i + 1);
        first = end;
    }
    return positions;
}

enum class Fault { Drop, Wrong, Nak };
// A byte the module never answers with.
constexpr std::uint8_t WrongByte = 0x55;

QStringList faultArgs(Fault fault, int position) {
    switch (fault) {
    case Fault::Drop:
        return {"--fault", QStringLiteral("drop:%1").arg(position)};
    case Fault::Wrong:
        return {"--fault", QStringLiteral("wrong:%1:%2").arg(position).arg(WrongByte)};
    case Fault::Nak:
        return {"--fault", QStringLiteral("wrong:%1:%2").arg(position).arg(NAK)};
    }
    return {};
}

// What a read takes for register `index` when its value reply meets the
// fault: nothing in time is 0; a colour component keeps its upper four bits.
int readUnder(Fault fault, int index) {
    const std::uint8_t taken = fault == Fault::Drop ? 0 : fault == Fault::Wrong ? WrongByte : NAK;
    return isColourRegister(index) ? taken & ColourMask : taken;
}

QString faultName(Fault fault) {
    switch (fault) {
    case Fault::Drop:
        return QStringLiteral("dropped");
    case Fault::Wrong:
        return QStringLiteral("wrong");
    case Fault::Nak:
        return QStringLiteral("NAK");
    }
    return {};
}

QString replyName(std::uint8_t byte) {
    switch (byte) {
    case ACK:
        return QStringLiteral("ACK");
    case DC4:
        return QStringLiteral("DC4");
    default:
        return QStringLiteral("value %1").arg(byte);
    }
}

// The console's two messages, by the reply that failed.
QString consoleMessage(const ReplyAt& r) {
    return r.closing ? NoAckError : console::NoDc4Message;
}

// The download's messages: the address frame, then the data frame.
QString downloadMessage(const ReplyAt& r) {
    if (r.frame == 0)
        return QStringLiteral("Communication error no ack !");
    return r.closing ? QStringLiteral("Communication error no ack2 !")
                     : QStringLiteral("Communication error no Dc4 !");
}

// The block transfer's: two address frames, then the block frame.
QString blockMessage(const ReplyAt& r) {
    return r.closing ? QStringLiteral("Communication error no ack !")
                     : QStringLiteral("Communication error no DC4!");
}

// The register transfers': a value that is not the reply awaited ends a
// write or an initialise, the closing ACK of any of their frames likewise;
// the read takes its values as they come and checks only the ACKs.
QString registerReadMessage(const ReplyAt& r) {
    return r.closing ? CommunicationError : QString();
}
QString registerWriteMessage(const ReplyAt& r) {
    return r.closing ? CommunicationError : NoDc4Error;
}

// The module's registers for the register transfers. No value is one that a
// fault puts in a reply's place (0, 0x55 or NAK, nor after the colour mask
// 0x50 or 0x10), so a read that took the fault's value shows it; none of the
// display set-up is an ACK or a DC4 that a late value could pass for. The
// panel, the line speed and the power-up block are those of a module fresh
// from the factory; the module's own address (0xD0) does not matter, as it
// takes frames for address 0 too.
RegisterValues moduleRegisters() {
    RegisterValues r{};
    for (int i = 0; i < RegisterCount; ++i)
        r[std::size_t(i)] = std::uint8_t(0x80 + i);
    const std::pair<int, std::uint8_t> factory[] = {
        {1, 0xC0},  {3, 39},    {4, 0xEF},  {5, 0},  {16, 160}, {17, 0xEF}, {18, 0},
        {72, 0xFF}, {73, 0xFF}, {74, 0xEF}, {75, 0}, {78, 1},   {79, 1}};
    for (const auto& [index, value] : factory)
        r[std::size_t(index)] = value;
    return r;
}

// The emulator's arguments that start it with moduleRegisters().
QStringList withModuleRegisters() {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("module.hex"));
    if (!QFile::exists(path)) {
        const RegisterValues r = moduleRegisters();
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(QByteArray(reinterpret_cast<const char*>(r.data()), qsizetype(r.size()))
                           .toHex()
                           .toUpper()) != 2 * RegisterCount)
            qFatal("cannot write %s", qPrintable(path));
    }
    return {"--registers", path};
}

// A picture of 8 x 2 bytes at 8 bits per pixel, stored bottom row first.
BitmapInfo smallPicture() {
    return storedBitmap(8, 2, 8, QByteArray::fromHex("0102030405060708 0909090903000003"));
}

using MessageOf = std::function<QString(const ReplyAt&)>;

Operation operation(const QString& name, Run run, MessageOf message, bool leavesPortOpen = false,
                    bool isSearch = false, const QStringList& simArgs = {}) {
    Operation op;
    op.name = name;
    op.run = std::move(run);
    op.message = std::move(message);
    op.leavesPortOpen = leavesPortOpen;
    op.isSearch = isSearch;
    op.simArgs = simArgs;
    return op;
}

QList<Operation> operations() {
    QList<Operation> ops;
    ops << operation(
        QStringLiteral("search"),
        [](Link& l) {
            QuietSearchView view;
            return searchForModule(l, view) ? OperationResult::done()
                                            : OperationResult::failed(QStringLiteral("not found"));
        },
        [](const ReplyAt&) { return QString(); }, false, true);

    ops << operation(
        QStringLiteral("console attribute"),
        [](Link& l) { return console::setAttribute(l, true, 3, 0); }, consoleMessage, true);
    ops << operation(
        QStringLiteral("console position"), [](Link& l) { return console::setPosition(l, 3, 7); },
        consoleMessage, true);
    ops << operation(
        QStringLiteral("console character set"),
        [](Link& l) { return console::showCharacterSet(l); }, consoleMessage, true);
    ops << operation(
        QStringLiteral("console text"), [](Link& l) { return console::sendText(l, u"A\u0003"); },
        consoleMessage, true);
    ops << operation(
        QStringLiteral("console clear"), [](Link& l) { return console::clearDisplay(l); },
        consoleMessage, true);

    // A picture of 8 x 2 at 8 bits: a run, a 3 that goes escaped, and a
    // literal, raw and as its run-length stream.
    ops << operation(
        QStringLiteral("download raw"),
        [](Link& l) { return downloadImage(l, downloadData(smallPicture(), false, {}, 0), 768); },
        downloadMessage);
    ops << operation(
        QStringLiteral("download compressed"),
        [](Link& l) {
            const auto c = compressImage(smallPicture());
            return downloadImage(l, downloadData(smallPicture(), true, c->stream, c->length), 768);
        },
        downloadMessage);
    ops << operation(
        QStringLiteral("block raw"),
        [](Link& l) { return transferBlock(l, 640, 768, 7, 1, false); }, blockMessage);
    ops << operation(
        QStringLiteral("block compressed"),
        [](Link& l) { return transferBlock(l, 640, 768, 7, 1, true); }, blockMessage);

    Operation read = operation(
        QStringLiteral("registers read"),
        [](Link& l) {
            registersRead() = QList<int>(RegisterCount, -1);
            return readAllRegisters(l,
                                    [](int index, std::uint8_t v) { registersRead()[index] = v; });
        },
        registerReadMessage, false, false, withModuleRegisters());
    read.readsRegisters = true;
    ops << read;
    ops << operation(
        QStringLiteral("registers write"),
        [](Link& l) { return writeAllRegisters(l, moduleRegisters()); }, registerWriteMessage,
        false, false, withModuleRegisters());
    ops << operation(
        QStringLiteral("registers initialise"), [](Link& l) { return initialiseModule(l); },
        registerWriteMessage, false, false, withModuleRegisters());
    return ops;
}

const Operation* operationNamed(const QString& name) {
    static const QList<Operation> all = operations();
    for (const Operation& op : all)
        if (op.name == name)
            return &op;
    return nullptr;
}

// The emulator's trace once it has received the `written` bytes the link
// wrote to it and sees the port open or closed as the link left it: nothing
// is on its way then.
QList<QJsonObject> settled(const SimProcess& sim, qint64 written, const Link& link) {
    sim.waitForSettled(written, link.isOpen());
    return sim.trace();
}

} // namespace

class TestFaultMatrix : public QObject {
    Q_OBJECT

    // The rows of the operations whose names begin with `prefix`.
    void addRows(const QString& prefix) {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QByteArray>("ahead");
        QTest::addColumn<QByteArray>("again");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("leftOpen");
        QTest::addColumn<QList<int>>("values");
        for (const Operation& op : operations()) {
            if (!op.name.startsWith(prefix))
                continue;
            const Reference ref = referenceOf(op);
            if (!ref.problem.isEmpty())
                QFAIL(qPrintable(op.name + QStringLiteral(": ") + ref.problem));
            for (int position : sampledReplies(ref)) {
                const ReplyAt& at = ref.replies[position - 1];
                const QString message = op.message(at);
                for (Fault fault : {Fault::Drop, Fault::Wrong, Fault::Nak}) {
                    // A read delivers the registers as they came: the one
                    // the fault met as the fault left it, and none of the
                    // groups after a frame that was not acknowledged.
                    QList<int> values = ref.values;
                    if (op.readsRegisters) {
                        const RegisterGroup group = RegisterGroups[std::size_t(at.frame)];
                        if (at.closing) {
                            for (int i = group.first + group.count; i < RegisterCount; ++i)
                                values[i] = -1;
                        } else {
                            const int index = group.first + at.inFrame;
                            values[index] = readUnder(fault, index);
                            if (values[index] == ref.values[index])
                                QFAIL(qPrintable(op.name + QStringLiteral(": register %1 holds "
                                                                          "what the fault gives")
                                                               .arg(index)));
                        }
                    }
                    const QString row =
                        QStringLiteral("%1: reply %2 (%3 of frame %4) %5")
                            .arg(op.name)
                            .arg(position)
                            .arg(at.closing ? QStringLiteral("closing ACK") : replyName(at.byte))
                            .arg(at.frame + 1)
                            .arg(faultName(fault));
                    QTest::newRow(qPrintable(row))
                        << op.name << position << int(fault) << ref.bytes << ref.ahead[position - 1]
                        << ref.again << message << (!message.isEmpty() && !at.closing) << values;
                }
            }
        }
    }

    void runCase() {
        QFETCH(QString, operation);
        QFETCH(int, position);
        QFETCH(int, fault);
        QFETCH(QByteArray, wire);
        QFETCH(QByteArray, ahead);
        QFETCH(QByteArray, again);
        QFETCH(QString, message);
        QFETCH(bool, leftOpen);
        QFETCH(QList<int>, values);
        const Operation* op = operationNamed(operation);
        QVERIFY(op);

        SimProcess sim;
        QVERIFY2(sim.start(op->simArgs + faultArgs(Fault(fault), position)),
                 qPrintable(sim.errors()));
        SimLink s(sim);
        s.link.setWaitPasses(Link::passesFor(ReplyWait));

        const OperationResult result = op->run(s.link);
        QCOMPARE(result.message, message);
        QCOMPARE(result.ok(), message.isEmpty());
        if (op->readsRegisters)
            QCOMPARE(registersRead(), values);

        // The bytes up to the one the broken reply answered, and nothing
        // after them; all of them where the reply is not checked. A search
        // whose probe went unanswered probes once more.
        QByteArray expected = message.isEmpty() ? wire : ahead;
        if (op->isSearch && Fault(fault) != Fault::Nak)
            expected = wire + wire;
        QList<QJsonObject> trace = settled(sim, s.port.written(), s.link);
        QCOMPARE(received(trace).toHex(' '), expected.toHex(' '));
        QCOMPARE(s.link.isOpen(), op->leavesPortOpen);
        QCOMPARE(simPortOpen(trace), op->leavesPortOpen);

        // The same operation again, against the same emulator: its normal
        // bytes, after an ETX ETX that closes the frame left open where the
        // operation's first frame does not begin with one.
        const qsizetype mark = trace.size();
        const OperationResult retried = op->run(s.link);
        QVERIFY2(retried.ok(), qPrintable(retried.message));
        QByteArray retry = again;
        if (leftOpen && !retry.startsWith("\x03\x03"))
            retry.prepend("\x03\x03");
        trace = settled(sim, s.port.written(), s.link);
        QCOMPARE(received(trace, mark).toHex(' '), retry.toHex(' '));
        QCOMPARE(s.link.isOpen(), op->leavesPortOpen);
    }

private slots:
    void search_data() { addRows(QStringLiteral("search")); }
    void search() { runCase(); }
    void console_data() { addRows(QStringLiteral("console")); }
    void console() { runCase(); }
    void download_data() { addRows(QStringLiteral("download")); }
    void download() { runCase(); }
    void block_data() { addRows(QStringLiteral("block")); }
    void block() { runCase(); }
    void registers_data() { addRows(QStringLiteral("registers")); }
    void registers() { runCase(); }

    // Every reply just too late: the wait gives up before it comes. The
    // operation ends at its first checked reply with that reply's message and
    // writes nothing more; the late replies are not taken by the next try,
    // which, waiting long enough, succeeds with its normal bytes. The
    // register read takes the late values as they come: only its ACK counts,
    // and that is behind all of them, so a shorter delay keeps it quick.
    void lateReply_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("download") << QStringLiteral("download raw") << 250;
        QTest::newRow("register read") << QStringLiteral("registers read") << 150;
    }
    void lateReply() {
        QFETCH(QString, operation);
        QFETCH(int, delayMs);
        const Operation* op = operationNamed(operation);
        QVERIFY(op);
        const Reference ref = referenceOf(*op);
        QVERIFY2(ref.problem.isEmpty(), qPrintable(ref.problem));
        qsizetype checked = 0;
        while (checked < ref.replies.size() && op->message(ref.replies[checked]).isEmpty())
            ++checked;
        QVERIFY(checked < ref.replies.size());
        // A value that the module gives before the first checked reply could
        // pass its check when it comes late.
        for (qsizetype i = 0; i < checked; ++i)
            QVERIFY(ref.replies[i].byte != ACK && ref.replies[i].byte != DC4);

        constexpr auto wait = 100ms;
        const std::chrono::milliseconds delay(delayMs);
        SimProcess sim;
        QVERIFY2(sim.start(
                     op->simArgs +
                     QStringList{
                         "--fault",
                         QStringLiteral("delay:%1").arg(std::chrono::microseconds(delay).count())}),
                 qPrintable(sim.errors()));
        SimLink s(sim);
        s.link.setWaitPasses(Link::passesFor(wait));
        const OperationResult result = op->run(s.link);
        QCOMPARE(result.message, op->message(ref.replies[checked]));
        QVERIFY(!s.link.isOpen());
        QList<QJsonObject> trace = settled(sim, s.port.written(), s.link);
        QCOMPARE(received(trace).toHex(' '), ref.ahead[checked].toHex(' '));
        // The emulator gives its late replies one after the other; the next
        // try begins once the last of them is out (and lost on the closed
        // port).
        QVERIFY(sim.waitForTrace(
            [&](const QList<QJsonObject>& t) {
                return std::count_if(t.begin(), t.end(), isReply) > checked;
            },
            int(checked + 1) * delayMs + 5000));
        trace = sim.trace();

        const qsizetype mark = trace.size();
        s.link.setWaitPasses(Link::passesFor(delay + 1s));
        const OperationResult again = op->run(s.link);
        QVERIFY2(again.ok(), qPrintable(again.message));
        trace = settled(sim, s.port.written(), s.link);
        QCOMPARE(received(trace, mark).toHex(' '), ref.bytes.toHex(' '));
    }

    // The adapter pulled in the middle of an operation: one message, soon,
    // and the port closed. Once the emulator is started again on the same
    // link, the same operation reaches it and succeeds with its normal bytes.
    void pulledAdapter_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("bytesBefore");
        QTest::addColumn<QString>("message");
        QTest::newRow("download, in its data frame")
            << QStringLiteral("download raw") << 20
            << QStringLiteral("Communication error no Dc4 !");
        // The read goes on through the rest of the colour table's frame with
        // no reply, then misses its ACK.
        QTest::newRow("register read, in its colour table frame")
            << QStringLiteral("registers read") << 50 << CommunicationError;
    }
    void pulledAdapter() {
        QFETCH(QString, operation);
        QFETCH(int, bytesBefore);
        QFETCH(QString, message);
        const Operation* op = operationNamed(operation);
        QVERIFY(op);
        const Reference ref = referenceOf(*op);
        QVERIFY2(ref.problem.isEmpty(), qPrintable(ref.problem));
        QVERIFY(bytesBefore < ref.bytes.size());

        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("com1"));
        auto sim = std::make_unique<SimProcess>();
        QVERIFY2(
            sim->start(op->simArgs + QStringList{"--link", link, "--fault",
                                                 QStringLiteral("unplug:%1").arg(bytesBefore)}),
            qPrintable(sim->errors()));
        SimLink s(link);
        s.link.setWaitPasses(Link::passesFor(ReplyWait));
        QElapsedTimer clock;
        clock.start();
        const OperationResult result = op->run(s.link);
        QCOMPARE(result.message, message);
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!s.link.isOpen());
        QCOMPARE(received(sim->trace()), ref.bytes.first(bytesBefore));
        QCOMPARE(sim->stop(), 0);

        sim = std::make_unique<SimProcess>();
        QVERIFY2(sim->start(op->simArgs + QStringList{"--link", link}), qPrintable(sim->errors()));
        const qint64 writtenBefore = s.port.written();
        const OperationResult again = op->run(s.link);
        QVERIFY2(again.ok(), qPrintable(again.message));
        const QList<QJsonObject> trace = settled(*sim, s.port.written() - writtenBefore, s.link);
        QCOMPARE(received(trace).toHex(' '), ref.bytes.toHex(' '));
    }
};

QTEST_MAIN(TestFaultMatrix)
#include "tst_fault_matrix.moc"
