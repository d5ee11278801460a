// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/LineSpeed.h"
#include "link/Operation.h"

#include <QString>
#include <functional>

namespace orvik {

class Link;

// The line speed an operation is to run at, when not the one the module was
// found at.
struct SpeedChoice {
    LineSpeed speed; // none: the speed the module was found at
    // Leaves the module at `speed` once the operation has succeeded, its
    // line speed register naming it; otherwise the module goes back to its
    // own speed.
    bool keep = false;
};

// How an operation run at a chosen line speed ended, and where the module
// was left.
struct SpeedSwitchOutcome {
    // The operation's result, or that of the step that kept it from running.
    OperationResult result;
    // Whether the module's line speed register was written, so that `where`
    // has something to say.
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
// the registers are read; the module set-up group (72 to 80) is written as
// read but for the line speed register; the module is initialised and found
// at the chosen speed; the operation runs; then, unless the choice keeps the
// speed, the group goes back as read, the module is initialised again and
// found at its own speed. After a failure at any step once the group was
// written, after `stopAsked` (checked between the steps) or an operation
// abandoned part way, the module is put back at its own speed all the same,
// searched for at every speed when it is not where it should be. The link
// ends at the speed the module answers at. With `choice.speed` none, or the
// link's own, the operation simply runs.
SpeedSwitchOutcome withLineSpeed(Link& link, SpeedChoice choice,
                                 const std::function<OperationResult()>& operation,
                                 const std::function<bool()>& stopAsked = {});

} // namespace orvik
