// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A switch of the module's line speed as the emulator receives it: the
// frames of the switch there and back, each byte with the line speed it
// was sent at, and a download's frames.
#include "link/LineSpeed.h"
#include "registers/RegisterSet.h"
#include "support/Probes.h"
#include "support/RegisterFrames.h"
#include "support/SimProcess.h"

#include <QByteArray>
#include <QList>
#include <cstdint>

namespace orvik::test {

// The module's own line speed in the emulator's registers.
constexpr int OwnSpeed = 19200;

inline orvik::sim::RegisterFile withSpeed(orvik::sim::RegisterFile r, int baud) {
    r[78] = std::uint8_t(orvik::LineSpeed::fromText(QString::number(baud))->registerCode());
    return r;
}

// The bytes the emulator should receive, each with the line speed the
// program had set.
struct Wire {
    QByteArray bytes;
    QList<int> bauds;
    Wire& add(const QByteArray& more, int baud) {
        bytes += more;
        for (qsizetype i = 0; i < more.size(); ++i)
            bauds << baud;
        return *this;
    }
    Wire& add(const Wire& more) {
        bytes += more.bytes;
        bauds += more.bauds;
        return *this;
    }
};

// What the emulator received, a run of the same probe at the same speed
// counted once: a probe whose answer comes after its wait, as on a loaded
// machine, is sent again.
inline SimReceived probesOnce(const SimReceived& r) {
    SimReceived once;
    const qsizetype n = probeBytes.size();
    for (qsizetype i = 0; i < r.bytes.size();) {
        if (r.bytes.mid(i, n) != probeBytes) {
            once.bytes.append(r.bytes[i]);
            once.bauds.append(r.bauds[i]);
            ++i;
            continue;
        }
        const int baud = r.bauds[i];
        once.bytes += probeBytes;
        once.bauds += QList<int>(n, baud);
        for (i += n; r.bytes.mid(i, n) == probeBytes && r.bauds.value(i) == baud;)
            i += n;
    }
    return once;
}

inline const QByteArray initialiseFrame = resetFrame(23, {});

inline const QByteArray setupReadFrame = readFrame(ModuleSetupGroup);

// The line speed register alone written with the code in `registers`.
inline QByteArray speedWriteFrame(const orvik::sim::RegisterFile& registers) {
    return writeFrame(orvik::LineSpeedOnly, registers);
}

// From the module found at its own speed (`reads` reads of the set-up group,
// the last alike with an earlier one) to the module found at `baud`.
inline Wire switchTo(int baud, const orvik::sim::RegisterFile& registers, bool searched = true,
                     int reads = 2) {
    Wire w;
    if (searched)
        w.add(probeBytes, OwnSpeed);
    w.add(setupReadFrame.repeated(reads), OwnSpeed)
        .add(speedWriteFrame(withSpeed(registers, baud)), OwnSpeed)
        .add(initialiseFrame, OwnSpeed)
        .add(probeBytes, baud);
    return w;
}

// From the module at `baud` back to its own speed: its register 78 read,
// written with its own code, the module initialised, found, and the group
// read again to confirm.
inline Wire switchBack(int baud, const orvik::sim::RegisterFile& registers) {
    Wire w;
    w.add(probeBytes, baud)
        .add(setupReadFrame, baud)
        .add(speedWriteFrame(registers), baud)
        .add(initialiseFrame, baud)
        .add(probeBytes, OwnSpeed)
        .add(setupReadFrame, OwnSpeed);
    return w;
}

inline QByteArray bytes24(std::uint32_t value) {
    QByteArray bytes;
    for (int shift : {0, 8, 16})
        bytes.append(char((value >> shift) & 0xFF));
    return bytes;
}

// The download of `pixels` to an EEPROM address.
inline QByteArray downloadFrames(const QByteArray& pixels, std::uint32_t eeprom = 0) {
    return resetFrame(19, bytes24(eeprom)) + QByteArray::fromHex("020011") + escaped(pixels) +
           QByteArray::fromHex("0303");
}

} // namespace orvik::test
