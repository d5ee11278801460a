// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/MessageText.h"

namespace orvik {

QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString grouped(qint64 n) {
    QString digits = QString::number(n);
    // The sign, when there is one, stays in front of the first group.
    for (qsizetype at = digits.size() - 3; at > (n < 0 ? 1 : 0); at -= 3)
        digits.insert(at, QLatin1Char(','));
    return digits;
}

} // namespace orvik
