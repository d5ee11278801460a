// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

namespace orvik {

// How messages, tables and lists write names and numbers, the same
// wherever they are written.

// A name or a value as a message quotes it: "icon".
QString quoted(const QString& text);

// A count with its thousands set apart by commas, whatever the user's
// locale, so that a message reads the same everywhere: 131072 as 131,072,
// -1234 as -1,234.
QString grouped(qint64 n);

} // namespace orvik
