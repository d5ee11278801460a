// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/LineSpeed.h"

#include <QStringList>

namespace orvik {

std::optional<LineSpeed> LineSpeed::fromText(QStringView text) {
    for (const Rate rate : SearchOrder)
        if (text == QString::number(rate))
            return LineSpeed(rate);
    return std::nullopt;
}

QString LineSpeed::listed() {
    QStringList texts;
    for (const Rate rate : SearchOrder)
        texts << QString::number(rate);
    return texts.join(QStringLiteral(", "));
}

QString LineSpeed::text() const {
    return isNone() ? QString() : QString::number(rate_);
}

} // namespace orvik
