// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvik::sim {

// An exclusive lock (flock) on a file that writeFileAtomically() keeps
// replacing, so that two emulators never share one EEPROM file: each new
// file is locked before it is renamed into place, and the lock moves to it.
class FileLock {
public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();
    // Locks the existing file at `path`; false and a message when another
    // process holds its lock or it cannot be opened.
    bool acquire(const std::string& path, std::string& error);
    // Holds the lock through `fd` from now on, letting go of the one before.
    void take(int fd);

private:
    int fd_ = -1;
};

// The file a write to `path` replaces: `path`, or the end of the chain of
// symbolic links it starts, so that a link is written through and kept.
// nullopt and a message when that is not a regular file (nor missing): a
// rename would put a regular file in place of a device, a pipe or a
// directory. A link the system would not follow (made by another user in a
// sticky directory that everyone may write, such as /tmp) is refused too,
// wherever it stands on the path: at its end or as a directory on the way.
std::optional<std::string> replaceableFile(const std::string& path, std::string& error);

// Makes the file at `path`, which must not exist, holding `data` and locked
// by `lock` in one step: written and locked beside it, then given the name
// only while the name is free. Of two emulators that find the file missing
// at once, one makes it and the other finds it made (Exists), locked.
enum class FileCreation { Made, Exists, Failed };
FileCreation createLockedFile(const std::string& path, std::span<const std::uint8_t> data,
                              FileLock& lock, std::string& error);

// Replaces the file at `path` (see replaceableFile()) by `data` through a
// temporary file in the same directory: every write and the close are
// checked and the data is on the disk before the rename, so a reader (or a
// crash) finds either the old content or the new, never a part. On failure
// the temporary file is removed, the old file stays as it was, and `error`
// says why. With `lock`, the new file takes over the lock.
bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> data,
                         std::string& error, FileLock* lock = nullptr);

// The content of a regular file of at most `maxSize` bytes; nullopt and a
// message for anything else (a directory, a device, a larger file, a file
// that cannot be read).
std::optional<std::vector<std::uint8_t>> readRegularFile(const std::string& path,
                                                         std::size_t maxSize, std::string& error);

// True when a file can be written at `path` the way writeFileAtomically()
// writes it; checks the kind of file and makes and removes a file beside it.
bool canReplaceFile(const std::string& path, std::string& error);

} // namespace orvik::sim
