// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The register transfers' frames as the module receives them.
#include "core/Registers.h"
#include "registers/RegisterSet.h"

#include <QByteArray>
#include <cstdint>

namespace orvik::test {

// The bytes of a frame's body as they go on the wire: a byte 3 is followed
// by an extra 0.
inline QByteArray escaped(const QByteArray& bytes) {
    QByteArray wire;
    for (const char b : bytes) {
        wire.append(b);
        if (b == 3)
            wire.append('\0');
    }
    return wire;
}

// A frame to the common address after its leading reset.
inline QByteArray resetFrame(std::uint8_t command, const QByteArray& parameters,
                             bool withEnd = true) {
    QByteArray wire = QByteArray::fromHex("03030200");
    wire += escaped(QByteArray(1, char(command)) + parameters);
    if (withEnd)
        wire += QByteArray::fromHex("0303");
    return wire;
}

// The read frame of one group, whole.
inline QByteArray readFrame(const RegisterGroup& group) {
    QByteArray indexes;
    for (int i = group.first; i < group.first + group.count; ++i)
        indexes.append(char(i));
    return resetFrame(21, indexes);
}

// The three read frames, whole.
inline QByteArray readFrames() {
    QByteArray wire;
    for (const RegisterGroup& group : RegisterGroups)
        wire += readFrame(group);
    return wire;
}

// The write frame of one group carrying `values` from its start index on.
inline QByteArray writeFrame(const RegisterGroup& group, const sim::RegisterFile& values,
                             bool withEnd = true, int count = -1) {
    QByteArray parameters(1, char(group.first));
    for (int i = 0; i < (count < 0 ? group.count : count); ++i)
        parameters.append(char(values[std::size_t(group.first + i)]));
    return resetFrame(22, parameters, withEnd);
}

inline QByteArray writeFrames(const sim::RegisterFile& values) {
    QByteArray wire;
    for (const RegisterGroup& group : RegisterGroups)
        wire += writeFrame(group, values);
    return wire;
}

} // namespace orvik::test
