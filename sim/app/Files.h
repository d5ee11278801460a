#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvik::sim {

// Replaces the file at `path` by `data` through a temporary file in the same
// directory: every write and the close are checked and the data is on the
// disk before the rename, so a reader (or a crash) finds either the old
// content or the new, never a part. On failure the temporary file is
// removed, the old file stays as it was, and `error` says why.
bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> data,
                         std::string& error);

// The content of a regular file of at most `maxSize` bytes; nullopt and a
// message for anything else (a directory, a device, a larger file, a file
// that cannot be read).
std::optional<std::vector<std::uint8_t>> readRegularFile(const std::string& path,
                                                         std::size_t maxSize, std::string& error);

// True when a file can be written at `path` the way writeFileAtomically()
// writes it; checks by making and removing a file beside it.
bool canReplaceFile(const std::string& path, std::string& error);

} // namespace orvik::sim
