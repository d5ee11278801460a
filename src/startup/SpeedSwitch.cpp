// SPDX-License-Identifier: GPL-3.0-or-later
#include "startup/SpeedSwitch.h"

#include "link/Commands.h"
#include "link/Frame.h"
#include "link/Link.h"
#include "link/Logging.h"
#include "registers/RegisterTransfers.h"
#include "startup/Search.h"

#include <QList>
#include <QStringList>
#include <algorithm>

namespace orvik {

namespace {

// While the module changes speed, a reply that does not come is the usual
// thing rather than a fault: each wait is as long as a probe's of the
// search, not the whole reply time-out.
class ProbeWaits {
public:
    explicit ProbeWaits(Link& link) : link_(link), passes_(link.waitPasses()) {
        link_.setWaitPasses(std::min(passes_, Link::passesFor(SearchProbeWait)));
    }
    ~ProbeWaits() { link_.setWaitPasses(passes_); }
    ProbeWaits(const ProbeWaits&) = delete;
    ProbeWaits& operator=(const ProbeWaits&) = delete;

private:
    Link& link_;
    int passes_;
};

// Initialises the module, whose line speed may change with it: the DC4
// after the command comes at the speed it had, the ACK at the end at either
// speed, garbled by the change, or not at all.
OperationResult initialiseAcrossSpeeds(Link& link) {
    const ProbeWaits waits(link);
    DeviceOperation operation(link);
    if (const auto end = operation.open())
        return *end;
    const FrameResult frame = initialise(link);
    if (frame.ok() || (frame.status == FrameResult::WrongReply && frame.awaited == ACK))
        return OperationResult::done();
    return operation.failed(frame, CommunicationError);
}

// Whether the module answers the search's probe at `speed`, tried twice:
// the first may meet a reply at the old speed still on its way. The link is
// left at `speed`.
bool answersAt(Link& link, LineSpeed speed) {
    link.setLineSpeed(speed);
    const ProbeWaits waits(link);
    DeviceOperation operation(link);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (operation.open())
            return false;
        if (probeModule(link))
            return true;
    }
    return false;
}

// Finds the module: at `expected` first, then at every speed. The link is
// left at the speed that answered, or at `expected` when none did.
bool findModuleAgain(Link& link, LineSpeed expected) {
    if (answersAt(link, expected))
        return true;
    qCDebug(lcSearch).noquote() << "no answer at" << expected.text()
                                << "baud: searching every speed";
    const ProbeWaits waits(link);
    // Told nothing: the outcome goes into the switch's own message.
    QuietSearchView view;
    if (searchForModule(link, view))
        return true;
    link.setLineSpeed(expected);
    return false;
}

QString lostText(LineSpeed own, LineSpeed chosen) {
    return QStringLiteral("The module answers at no line speed now; its own is %1 baud, the one "
                          "chosen %2 baud.")
        .arg(own.text(), chosen.text());
}

// After an abandoned or unanswered exchange while the module's speed is
// switched, the next opening waits for the line to fall quiet: a late DC4
// or ACK of the exchange broken off would otherwise be taken for the answer
// to the next frame, and every frame after it would be one answer behind.
// A reply at 9600 baud takes about a millisecond; a loaded machine or an
// adapter's buffer may hold one back far longer.
constexpr std::chrono::milliseconds QuietBeforeNextFrame{100};

class QuietLine {
public:
    explicit QuietLine(Link& link) : link_(link), quiet_(link.quietAfterUnanswered()) {
        link_.setQuietAfterUnanswered(std::max(quiet_, QuietBeforeNextFrame));
    }
    ~QuietLine() { link_.setQuietAfterUnanswered(quiet_); }
    QuietLine(const QuietLine&) = delete;
    QuietLine& operator=(const QuietLine&) = delete;

private:
    Link& link_;
    std::chrono::milliseconds quiet_;
};

// Reads of the module set-up group before a switch: a value is written back
// only when two reads gave it alike.
constexpr int SetupReads = 3;

// Reads the module set-up group until a read agrees with an earlier one,
// at most SetupReads times; `values` gets the group as read alike.
OperationResult readSetupAlike(Link& link, RegisterValues& values) {
    QList<RegisterValues> reads;
    for (int n = 0; n < SetupReads; ++n) {
        RegisterValues now{};
        if (const OperationResult read = readRegisterGroup(link, now, ModuleSetupGroup); !read.ok())
            return read;
        if (std::find(reads.cbegin(), reads.cend(), now) != reads.cend()) {
            values = now;
            return OperationResult::done();
        }
        reads << now;
    }
    QStringList differing;
    for (int index = ModuleSetupGroup.first;
         index < ModuleSetupGroup.first + ModuleSetupGroup.count; ++index) {
        QStringList seen;
        for (const RegisterValues& read : std::as_const(reads))
            seen << QString::number(read[std::size_t(index)]);
        if (seen.count(seen.first()) != seen.size())
            differing << QStringLiteral("%1 as %2").arg(index).arg(seen.join(QStringLiteral(", ")));
    }
    return OperationResult::failed(
        QStringLiteral("The module's set-up registers read differently each of %1 times (%2): "
                       "the line cannot be trusted to switch the module's speed; nothing was "
                       "written, and nothing was sent.")
            .arg(SetupReads)
            .arg(differing.join(QStringLiteral("; "))));
}

// Tries of the put-back while the module answers.
constexpr int PutBackAttempts = 4;

// Calls the keeper's ended() on the way out, once switching() has said yes.
class SwitchScope {
public:
    explicit SwitchScope(SwitchKeeper* keeper) : keeper_(keeper) {}
    ~SwitchScope() {
        if (keeper_)
            keeper_->ended();
    }
    SwitchScope(const SwitchScope&) = delete;
    SwitchScope& operator=(const SwitchScope&) = delete;

private:
    SwitchKeeper* keeper_;
};

} // namespace

SpeedSwitchOutcome putBack(Link& link, const SwitchNote& note, SwitchKeeper* keeper) {
    SpeedSwitchOutcome outcome;
    outcome.switched = true;
    outcome.settled = false;
    const QuietLine quiet(link);
    const LineSpeed own = note.own();
    LineSpeed expected = link.lineSpeed();
    bool moved = false; // register 78 written, or the module initialised, here
    bool answered = false;
    int misses = 0; // searches in a row that found nothing
    QString problem;
    for (int attempt = 0; attempt < PutBackAttempts; ++attempt) {
        if (!findModuleAgain(link, expected)) {
            // A search's resets can end a frame left open (an initialise
            // whose DC4 did not come), and the module's change of speed
            // with it, once the search has passed the speed it moves to: a
            // module that answered here is searched for once more.
            if (!answered || ++misses > 1)
                break;
            continue;
        }
        answered = true;
        misses = 0;
        expected = link.lineSpeed();
        RegisterValues now{};
        if (const OperationResult read = readRegisterGroup(link, now, ModuleSetupGroup);
            !read.ok()) {
            problem = read.message;
            continue;
        }
        if (now[LineSpeedRegister] == note.ownCode && link.lineSpeed() == own) {
            outcome.settled = true;
            outcome.where =
                moved || attempt > 0
                    ? QStringLiteral("The module is back at its own line speed, %1 baud.")
                          .arg(own.text())
                    : QStringLiteral("The module is at its own line speed, %1 baud: its line "
                                     "speed register was not changed.")
                          .arg(own.text());
            if (keeper)
                keeper->settled();
            return outcome;
        }
        if (now[LineSpeedRegister] != note.ownCode) {
            RegisterValues values{};
            values[LineSpeedRegister] = std::uint8_t(note.ownCode);
            if (const OperationResult written = writeRegisterGroup(link, values, LineSpeedOnly);
                !written.ok()) {
                problem = written.message;
                continue;
            }
            moved = true;
        }
        if (link.lineSpeed() != own) {
            // Whether it moved is told by where it answers next.
            initialiseAcrossSpeeds(link);
            moved = true;
            expected = own;
        }
    }
    if (!answered || misses > 0) {
        outcome.where = lostText(own, note.switchedTo);
        return outcome;
    }
    // The module answered at the last try, but was not put back.
    outcome.where =
        link.lineSpeed() == own
            ? QStringLiteral("The module answers at its own line speed, %1 baud, but its line "
                             "speed register could not be put back: %2")
                  .arg(own.text(), problem)
            : QStringLiteral("The module answers at %1 baud, not at its own %2 baud.")
                  .arg(link.lineSpeed().text(), own.text());
    return outcome;
}

SpeedSwitchOutcome withLineSpeed(Link& link, SpeedChoice choice,
                                 const std::function<OperationResult()>& operation,
                                 const std::function<bool()>& stopAsked) {
    const auto stopped = [&] { return stopAsked && stopAsked(); };
    SpeedSwitchOutcome outcome;
    if (choice.speed.isNone() || choice.speed == link.lineSpeed()) {
        outcome.result = operation();
        return outcome;
    }
    RegisterValues asRead{};
    if (const OperationResult read = readSetupAlike(link, asRead); !read.ok()) {
        outcome.result = read;
        return outcome;
    }
    const SwitchNote note{link.devicePath(), asRead[LineSpeedRegister], choice.speed};
    if (note.own().isNone()) {
        outcome.result = OperationResult::failed(
            QStringLiteral("The module's line speed register (78) holds %1, which names no line "
                           "speed: it was left as it is, and nothing was sent.")
                .arg(asRead[LineSpeedRegister]));
        return outcome;
    }
    if (stopped()) {
        outcome.result = OperationResult::abandoned();
        return outcome;
    }
    if (choice.keeper)
        if (const QString problem = choice.keeper->switching(note); !problem.isEmpty()) {
            outcome.result = OperationResult::failed(
                QStringLiteral("Cannot note the line speed switch: %1; nothing was written, and "
                               "nothing was sent.")
                    .arg(problem));
            return outcome;
        }
    const SwitchScope scope(choice.keeper);
    const QuietLine quiet(link);

    qCDebug(lcSearch).noquote() << "switching the module from" << link.lineSpeed().text() << "to"
                                << choice.speed.text() << "baud";
    RegisterValues switched{};
    switched[LineSpeedRegister] = std::uint8_t(choice.speed.registerCode());
    outcome.switched = true;
    outcome.result = writeRegisterGroup(link, switched, LineSpeedOnly);
    if (outcome.result.ok())
        outcome.result = initialiseAcrossSpeeds(link);
    if (outcome.result.ok() && !answersAt(link, choice.speed))
        outcome.result = OperationResult::failed(
            QStringLiteral("The module did not answer at %1 baud.").arg(choice.speed.text()));
    if (outcome.result.ok())
        outcome.result = stopped() ? OperationResult::abandoned() : operation();

    if (outcome.result.ok() && choice.keep && !stopped()) {
        outcome.kept = true;
        outcome.where = QStringLiteral("The module stays at %1 baud: its line speed register "
                                       "names it now.")
                            .arg(choice.speed.text());
        if (choice.keeper)
            choice.keeper->settled();
        return outcome;
    }
    const SpeedSwitchOutcome back = putBack(link, note, choice.keeper);
    outcome.settled = back.settled;
    outcome.where = back.where;
    qCDebug(lcSearch).noquote() << outcome.where;
    return outcome;
}

} // namespace orvik
