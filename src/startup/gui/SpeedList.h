// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/LineSpeed.h"
#include "startup/SpeedSwitch.h"

#include <QComboBox>
#include <QString>

namespace orvik {

// The list a window's downloads take their line speed from: "Own speed"
// (the one the module answers at), then the module's five speeds from the
// fastest, "115200 Baud" and so on. A new list starts at "Own speed".
void addSpeedChoices(QComboBox* list);

// The speed chosen in such a list; none for the module's own.
LineSpeed chosenSpeed(const QComboBox* list);

// `text`, followed on a line of its own by where the module was left when a
// switch of its speed did not end as it should; `text` alone otherwise.
QString withWhereLeft(const SpeedSwitchOutcome& outcome, const QString& text);

} // namespace orvik
