// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/LineSpeed.h"
#include "link/Operation.h"
#include "startup/SwitchNote.h"

#include <QString>
#include <functional>

namespace orvik {

class Link;

// What a run keeps while the module's line speed is switched: a note of
// the switch, so that a run killed part way is undone by the next one, and
// anything else that must last exactly as long (the command line holds a
// second Ctrl-C).
class SwitchKeeper {
public:
    virtual ~SwitchKeeper() = default;
    // Before the line speed register is written. The reason the switch
    // cannot be kept, in words that follow "Cannot note the switch: ";
    // the register is then not written. Empty to go on.
    virtual QString switching(const SwitchNote& note) = 0;
    // The module is where the run leaves it, its line speed register read
    // back to say so: the note goes.
    virtual void settled() = 0;
    // The switch is over, settled or not.
    virtual void ended() = 0;
};

// The line speed an operation is to run at, when not the one the module was
// found at.
struct SpeedChoice {
    LineSpeed speed; // none: the speed the module was found at
    // Leaves the module at `speed` once the operation has succeeded, its
    // line speed register naming it; otherwise the module goes back to its
    // own speed.
    bool keep = false;
    // Told of the switch, when given.
    SwitchKeeper* keeper = nullptr;
};

// How an operation run at a chosen line speed ended, and where the module
// was left.
struct SpeedSwitchOutcome {
    // The operation's result, or that of the step that kept it from running.
    OperationResult result;
    // Whether a write of the module's line speed register was begun, so
    // that `where` has something to say.
    bool switched = false;
    // Where the module answers at the end, as the user is told: "The module
    // is back at its own line speed, 19200 baud." Empty when nothing was
    // switched.
    QString where;
    // The module was left where the choice asked: at its own speed, or at the
    // chosen one when kept.
    bool settled = true;
    // The module stays at the chosen speed, as the choice asked.
    bool kept = false;

    bool ok() const { return result.ok() && settled; }
};

// Runs `operation` with the module at `choice.speed`. The link's line speed
// is the one the module answers at. When it differs from the chosen speed:
// the module set-up group (72 to 80) is read until a read agrees with an
// earlier one (three reads at most, else nothing is written); the keeper is told; the
// line speed register (78) alone is written with the chosen speed's code;
// the module is initialised and found at the chosen speed; the operation
// runs; then, unless the choice keeps the speed, the module is put back
// (putBack). After a failure at any step once register 78 was written,
// after `stopAsked` (checked between the steps) or an operation abandoned
// part way, the module is put back all the same. The link ends at the speed
// the module answers at. With `choice.speed` none, or the link's own, the
// operation simply runs.
SpeedSwitchOutcome withLineSpeed(Link& link, SpeedChoice choice,
                                 const std::function<OperationResult()>& operation,
                                 const std::function<bool()>& stopAsked = {});

// Puts the module back at the speed `note` names as its own, from wherever
// a switch left it: found at the link's speed first, then at every speed;
// register 78 read, written with the module's own code when it names
// another, the module initialised when it answers elsewhere; every step
// retried while the module answers, until a read of 72 to 80 at its own
// speed shows register 78 naming it. `where` says where the module is; the
// keeper, when given, is told once it is settled.
SpeedSwitchOutcome putBack(Link& link, const SwitchNote& note, SwitchKeeper* keeper = nullptr);

} // namespace orvik
