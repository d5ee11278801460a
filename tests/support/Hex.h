// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

namespace orvik::test {

// Bytes written as hexadecimal digits, blanks allowed between them:
// hex("0303 0200120000000303").
inline QByteArray hex(const char* digits) {
    return QByteArray::fromHex(digits);
}

} // namespace orvik::test
