// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/LineSpeed.h"

#include <QString>
#include <optional>

namespace orvik {

// A switch of the module's line speed in progress: kept on disk from before
// the module's line speed register is first written until the module is
// back where the run means to leave it. A run that ends before that (killed,
// the machine off) leaves the note, and the next run on the same port finds
// the module and puts it back at its own speed.
struct SwitchNote {
    QString port;         // the port's path, as the run opened it
    int ownCode = -1;     // register 78 as read before the switch
    LineSpeed switchedTo; // the speed the module was switched to
    // The speed the module's own code names; none for a code that names
    // none, which a note is never written with.
    LineSpeed own() const;
};

// The notes of one user, one file a port, in the user's state folder:
// $XDG_STATE_HOME/orvik, or ~/.local/state/orvik.
class SwitchNotes {
public:
    // In `folder`; the user's state folder when empty.
    explicit SwitchNotes(QString folder = {});
    static QString userFolder();

    // The note kept for `port`, if any. One that cannot be read, or names
    // another port or no speed, is no note.
    std::optional<SwitchNote> find(const QString& port) const;
    // Writes the note atomically, the folder made when missing. The reason
    // it could not, in words that follow "Cannot save PATH: "; else empty.
    QString save(const SwitchNote& note) const;
    void remove(const QString& port) const;
    // The file that holds the note of `port`.
    QString filePath(const QString& port) const;

private:
    QString folder_;
};

} // namespace orvik
