// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "files/Checked.h"
#include "image/Layout.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace orvik {

// A C99 driver for a product's firmware, written for a layout's plan: the
// module's protocol (orvik.h and orvik.c, the same for every layout) and
// the layout's tables with the functions that show its pictures and screens
// (orvik_layout.h and orvik_layout.c). Every file carries a permissive
// notice (MIT-0): what the export writes is the user's, for any firmware.
//
// Screens: until a layout names screens of its own, its placed pictures,
// in the layout's order, are the one screen "main".

struct DriverFile {
    QString name; // in the driver's folder
    QByteArray content;
};

// The files' names, in the order they are written.
QStringList firmwareDriverFileNames();
// The path of each file in `directory`; none when `directory` is empty.
QStringList firmwareDriverPaths(const QString& directory);

// The files for `plan`; `source` names the layout in their opening
// comment. Refused, with the reason, for a layout without pictures: C has
// no empty tables.
Checked<QList<DriverFile>> firmwareDriverFiles(const LayoutPlan& plan, const QString& source);

// Writes the files into `directory`, which is made when it is missing, each
// file atomically. Empty when written; otherwise the message: "Cannot write
// the driver into out: it is a file, not a folder."
QString writeFirmwareDriver(const LayoutPlan& plan, const QString& source,
                            const QString& directory);

} // namespace orvik
