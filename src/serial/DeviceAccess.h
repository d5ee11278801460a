// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace orvik {

// Who may open a device, and where this user stands.
struct DeviceAccess {
    QString owner;            // the owner's name, or its number
    QString group;            // the group's name, or its number
    mode_t mode = 0;          // the permission bits
    bool userListed = false;  // the user is a member of the group in the system's lists
    bool processInIt = false; // this process runs with the group
};

// What the system says about `path` and the user running this process.
DeviceAccess deviceAccess(const QByteArray& path);

// The reason an opening was not permitted, with the advice that can help:
// joining the device's group when its group may read and write it (logging
// in again when the user joined it after this login began); otherwise the
// device's permissions themselves must change.
QString permissionDeniedReason(const DeviceAccess& access);

// The other programs that have the device at `path` open, each as its name
// and process number ("orvik, process 4242"), found among the open files of
// the processes this user may look into; this process is left out. Empty
// when none is seen.
QStringList deviceHolders(const QByteArray& path);

} // namespace orvik
