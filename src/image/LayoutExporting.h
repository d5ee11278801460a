// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/Layout.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace orvik {

// A planned layout exported, as both the command line and the layout window
// do it: which outputs there are, what each holds, and which files they may
// not be written to.

// The outputs of an export. A file of the firmware driver is written by the
// driver's own writer; it is an output here for the clash check alone.
enum class LayoutOutput { Map, Image, Header, DriverFile };

// One output and where it goes.
struct ExportTarget {
    LayoutOutput what = LayoutOutput::Map;
    QString path;                // the file; as given for standard output
    bool standardOutput = false; // the header then has the default guard
};

// The bytes of one output of `plan`: the map as JSON (mapJson), the EEPROM
// image (eepromImage) or the C header (firmwareHeader), whose opening
// comment names `source` and whose guard follows the file's name.
QByteArray exportContent(const LayoutPlan& plan, const ExportTarget& target, const QString& source);

// What the export reads and must not write over: the layout's file (when it
// has one), its pictures and its panel's register file (layoutInputs), then
// `others`.
QList<LayoutInput> exportInputs(const Layout& layout, const QString& layoutPath,
                                const QList<LayoutInput>& others = {});

// An output the export may not write: it is one of the inputs, by its name
// or another name of the same file (`input` says which), or it goes where
// an earlier output goes, the same file or standard output (`input` empty).
struct ExportClash {
    QString path;  // the output's, as given
    QString input; // "the layout being exported", ...
};
// The first clash among `targets`, in order; none when all may be written.
std::optional<ExportClash> exportClash(const QList<ExportTarget>& targets,
                                       const QList<LayoutInput>& inputs);

} // namespace orvik
