// SPDX-License-Identifier: GPL-3.0-or-later
#include "startup/SpeedSwitch.h"

#include "link/Commands.h"
#include "link/Frame.h"
#include "link/Link.h"
#include "link/Logging.h"
#include "registers/RegisterTransfers.h"
#include "startup/Search.h"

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

// Puts the module back at its own speed with its set-up group as read,
// from wherever the switch left it, and says where it is.
void goBack(Link& link, const RegisterValues& asRead, LineSpeed own, LineSpeed chosen,
            SpeedSwitchOutcome& outcome) {
    outcome.settled = false;
    if (!findModuleAgain(link, link.lineSpeed())) {
        outcome.where = lostText(own, chosen);
        return;
    }
    if (const OperationResult written = writeRegisterGroup(link, asRead, ModuleSetupGroup);
        !written.ok()) {
        outcome.where = QStringLiteral("The module answers at %1 baud, but its line speed "
                                       "register could not be put back: %2")
                            .arg(link.lineSpeed().text(), written.message);
        return;
    }
    if (link.lineSpeed() != own) {
        // Whether it moved is told by where it answers next.
        initialiseAcrossSpeeds(link);
        if (!findModuleAgain(link, own)) {
            outcome.where = lostText(own, chosen);
            return;
        }
    }
    if (link.lineSpeed() != own) {
        outcome.where = QStringLiteral("The module answers at %1 baud, not at its own %2 baud.")
                            .arg(link.lineSpeed().text(), own.text());
        return;
    }
    outcome.settled = true;
    outcome.where =
        QStringLiteral("The module is back at its own line speed, %1 baud.").arg(own.text());
}

} // namespace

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
    if (const OperationResult read = readRegisterValues(link, asRead); !read.ok()) {
        outcome.result = read;
        return outcome;
    }
    const std::optional<LineSpeed> own = LineSpeed::fromRegisterCode(asRead[LineSpeedRegister]);
    if (!own) {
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

    qCDebug(lcSearch).noquote() << "switching the module from" << link.lineSpeed().text() << "to"
                                << choice.speed.text() << "baud";
    RegisterValues switched = asRead;
    switched[LineSpeedRegister] = std::uint8_t(choice.speed.registerCode());
    outcome.switched = true;
    outcome.result = writeRegisterGroup(link, switched, ModuleSetupGroup);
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
        return outcome;
    }
    goBack(link, asRead, *own, choice.speed, outcome);
    qCDebug(lcSearch).noquote() << outcome.where;
    return outcome;
}

} // namespace orvik
