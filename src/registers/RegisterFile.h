// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "files/Checked.h"
#include "registers/RegisterSet.h"

#include <QByteArray>
#include <QString>

namespace orvik {

// A register file holds 81 fields of two hexadecimal digits, registers 0 to
// 80 in index order: 162 bytes, no header, no separator, no line end.
inline constexpr int RegisterFileSize = 2 * RegisterCount;

// The file's content for the texts of the register boxes. Each field is the
// text's digits without leading zeros, a "0" before a single digit, in the
// text's own letter case: "a" -> "0a", "0A" -> "0A", "F0" -> "F0". A text
// that is not a byte in hexadecimal is refused, naming its box and its text.
Checked<QByteArray> registerFileContent(const RegisterTexts& texts);

// The register texts of a file's content. Only the first 162 bytes count;
// a field whose first character is "0" is its second character alone
// ("0A" -> "A", "00" -> "0"), any other field is both ("F0", "1a"). Content
// shorter than 162 bytes, or with a character that is not a hexadecimal
// digit in the first 162, is refused, naming the length or the offset.
Checked<RegisterTexts> registerTextsFromFile(const QByteArray& content);

// The register texts of the file at `path`, or why it cannot be loaded, in
// words that follow "Cannot load PATH: ": no such file, a directory, not a
// plain file (a pipe or a device, which could block or never end), the
// system's reason it cannot be read, or the content's problem above. Only the
// first 162 bytes are read.
Checked<RegisterTexts> loadRegisterFile(const QString& path);

// Writes `content` to the file at `path`, created when missing. The content
// goes into a file beside it that is renamed over it once complete, so a save
// that fails, a write cut short included, leaves an existing file as it was.
// A symbolic link is followed and its target replaced, the link kept; a link
// that the system would not follow (another user's, in a sticky folder that
// everyone may write) is refused. Only a plain file is replaced: a directory,
// a pipe or a device is refused and stays as it is. Empty when saved;
// otherwise the reason, in words that follow "Cannot save PATH: ".
QString saveRegisterFile(const QString& path, const QByteArray& content);

} // namespace orvik
