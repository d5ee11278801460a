// SPDX-License-Identifier: GPL-3.0-or-later
#include "startup/gui/SpeedList.h"

namespace orvik {

// Fills a speed list whose entries carry their baud rate as item data, with 0 for the own speed,
// and reads the choice back from that data, so the labels are never parsed.
void addSpeedChoices(QComboBox* list) {
    list->addItem(QStringLiteral("Own speed"), 0);
    for (const LineSpeed::Rate rate :
         {LineSpeed::Baud115200, LineSpeed::Baud57600, LineSpeed::Baud38400, LineSpeed::Baud19200,
          LineSpeed::Baud9600})
        list->addItem(QStringLiteral("%1 Baud").arg(rate), int(rate));
}

LineSpeed chosenSpeed(const QComboBox* list) {
    // With nothing selected the data is invalid and converts to 0, the same as the own speed.
    return LineSpeed(LineSpeed::Rate(list->currentData().toInt()));
}

QString withWhereLeft(const SpeedSwitchOutcome& outcome, const QString& text) {
    if (!outcome.switched || outcome.ok() || outcome.where.isEmpty())
        return text;
    return text.isEmpty() ? outcome.where : text + QLatin1Char('\n') + outcome.where;
}

} // namespace orvik
