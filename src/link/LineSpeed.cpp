// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/LineSpeed.h"

#include <QStringList>

namespace orvik {

// Converts a line speed to and from text and register codes, using two orders of the same five
// rates. Text is matched and listed in search order, while a code is an index into the register
// order. None is in neither, so the text "0" gives nothing.
std::optional<LineSpeed> LineSpeed::fromText(QStringView text) {
    // The match is exact: "019200" or a text with a blank gives nothing.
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

namespace {

// The speeds in the order of their codes in the module's register.
constexpr std::array<LineSpeed::Rate, 5> RegisterCodeOrder{
    LineSpeed::Baud9600, LineSpeed::Baud19200, LineSpeed::Baud38400, LineSpeed::Baud57600,
    LineSpeed::Baud115200};

} // namespace

std::optional<LineSpeed> LineSpeed::fromRegisterCode(int code) {
    // Checked before the cast, which would turn -1 into a huge index.
    if (code < 0 || code >= int(RegisterCodeOrder.size()))
        return std::nullopt;
    return LineSpeed(RegisterCodeOrder[std::size_t(code)]);
}

int LineSpeed::registerCode() const {
    for (std::size_t code = 0; code < RegisterCodeOrder.size(); ++code)
        if (RegisterCodeOrder[code] == rate_)
            return int(code);
    return -1;
}

QString LineSpeed::text() const {
    return isNone() ? QString() : QString::number(rate_);
}

} // namespace orvik
