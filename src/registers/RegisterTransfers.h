// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/Link.h"
#include "link/Operation.h"
#include "registers/RegisterSet.h"

#include <cstdint>
#include <functional>

namespace orvik {

// What a failed transfer says.
inline const QString CommunicationError = QStringLiteral("Communication error !");

// Reads all 81 registers in three frames, each on an opening of its own
// with its leading reset, the port closed between them and at the end.
// `value` gets each register as it arrives, a colour component with only
// its upper four bits (0 after a reply that did not come in time);
// `colourTableRead` is called once the colour table's frame has been
// acknowledged, before the module set-up is read. A frame that is not
// acknowledged ends the read: the later groups are not read.
OperationResult readAllRegisters(Link& link,
                                 const std::function<void(int index, std::uint8_t value)>& value,
                                 const std::function<void()>& colourTableRead = {});

// Reads all 81 registers, as readAllRegisters does, for a copy that is to be
// written back as it stands: every value must come. A value reply that does
// not come in time ends the read there with CommunicationError, its frame
// left open and the later groups not read. `values` holds what was read
// before the read ended.
OperationResult readRegisterValues(Link& link, RegisterValues& values);

// Reads one group, as readRegisterValues does: every value must come.
OperationResult readRegisterGroup(Link& link, RegisterValues& values, RegisterGroup group);

// Writes all 81 registers, as they stand, in three frames (start indexes 0,
// 24 and 72), each on an opening of its own. A write that fails part way
// leaves the module with what was acknowledged before.
OperationResult writeAllRegisters(Link& link, const RegisterValues& values);

// Writes one group of registers, as they stand in `values`, in one frame:
// a whole group, or any run of registers (LineSpeedOnly, PowerUpBlockGroup),
// which leaves every other register as it is.
OperationResult writeRegisterGroup(Link& link, const RegisterValues& values, RegisterGroup group);

// Tells the module to apply its registers.
OperationResult initialiseModule(Link& link);

} // namespace orvik
