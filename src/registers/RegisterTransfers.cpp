// SPDX-License-Identifier: GPL-3.0-or-later
#include "registers/RegisterTransfers.h"

#include "link/Commands.h"
#include "link/Frame.h"

#include <span>

namespace orvik {

namespace {

// A frame that failed waiting for DC4 says so; one that was not
// acknowledged is a communication error.
OperationResult frameFailed(const DeviceOperation& operation, const FrameResult& frame) {
    return operation.failed(frame, frame.awaited == DC4 ? NoDc4Error : CommunicationError);
}

// The read frames of `groups`, each on an opening of its own; a colour
// component keeps only its upper four bits.
OperationResult readGroups(Link& link, std::span<const RegisterGroup> groups,
                           const std::function<void(int, std::uint8_t)>& value,
                           const std::function<void()>& colourTableRead, MissingValue missing) {
    // One operation spans all the groups, while the port is opened anew for each of them in the
    // loop.
    DeviceOperation operation(link);
    for (const RegisterGroup& group : groups) {
        // A result from open() ends the transfer before this group's frame. Values already handed
        // out from earlier groups stay with the caller.
        if (const auto end = operation.open())
            return *end;
        const FrameResult frame = readRegisters(
            link, std::uint8_t(group.first), group.count,
            [&](int index, std::uint8_t v) {
                // The callback may be empty; the frame is read all the same. `index` counts over
                // the whole register set, not within the group, so the colour test works on it
                // directly: 0x3F for register 30 is passed on as 0x30.
                if (value)
                    value(index, isColourRegister(index) ? std::uint8_t(v & ColourMask) : v);
            },
            missing);
        if (!frame.ok())
            return operation.failed(frame, CommunicationError);
        // Closed before the next round so that the next group starts on an opening of its own. The
        // colour table callback below therefore runs with this frame finished and the next not yet
        // begun.
        link.closeLinkIfOpen();
        if (group.first == ColourTableGroup.first && colourTableRead)
            colourTableRead();
    }
    return OperationResult::done();
}

// The groups given, each in a frame on an opening of its own.
OperationResult writeGroups(Link& link, const RegisterValues& values,
                            std::span<const RegisterGroup> groups) {
    DeviceOperation operation(link);
    // A view of the caller's array, not a copy. Each group must lie within the 81 registers, as
    // subspan does not check: the colour table takes 48 bytes from index 24, up to index 71.
    const std::span<const std::uint8_t> all(values);
    for (const RegisterGroup& group : groups) {
        if (const auto end = operation.open())
            return *end;
        const FrameResult frame =
            writeRegisters(link, std::uint8_t(group.first), all.subspan(group.first, group.count));
        // Returns at once, so the groups after a failed one are not sent and those before it stay
        // written.
        if (!frame.ok())
            return frameFailed(operation, frame);
        link.closeLinkIfOpen();
    }
    return OperationResult::done();
}

} // namespace

OperationResult readAllRegisters(Link& link, const std::function<void(int, std::uint8_t)>& value,
                                 const std::function<void()>& colourTableRead) {
    // Zero suits a display: a late value shows as 0 and the read goes on. It would not suit values
    // meant to be written back.
    return readGroups(link, RegisterGroups, value, colourTableRead, MissingValue::Zero);
}

OperationResult readRegisterValues(Link& link, RegisterValues& values) {
    // Fails, because a zero standing in for a lost reply would later be written to the module as
    // if it were real. Colour components are still masked here, so the copy holds their upper four
    // bits only.
    return readGroups(
        link, RegisterGroups, [&](int index, std::uint8_t v) { values[std::size_t(index)] = v; },
        {}, MissingValue::Fails);
}

OperationResult readRegisterGroup(Link& link, RegisterValues& values, RegisterGroup group) {
    // The span points at the by-value parameter, which is sound because readGroups finishes before
    // this returns. Entries of `values` outside the group are left alone.
    return readGroups(
        link, std::span<const RegisterGroup>(&group, 1),
        [&](int index, std::uint8_t v) { values[std::size_t(index)] = v; }, {},
        MissingValue::Fails);
}

OperationResult writeAllRegisters(Link& link, const RegisterValues& values) {
    return writeGroups(link, values, RegisterGroups);
}

OperationResult writeRegisterGroup(Link& link, const RegisterValues& values, RegisterGroup group) {
    // Just the group's own entries of `values` are sent: with LineSpeedOnly that is values[78]
    // alone, and the other 80 need not be meaningful.
    return writeGroups(link, values, std::span<const RegisterGroup>(&group, 1));
}

OperationResult initialiseModule(Link& link) {
    DeviceOperation operation(link);
    if (const auto end = operation.open())
        return *end;
    // A single frame that carries no register values: the module applies what it already holds, so
    // new values must be written first.
    const FrameResult frame = initialise(link);
    if (!frame.ok())
        return frameFailed(operation, frame);
    return OperationResult::done();
}

} // namespace orvik
