// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/LayoutExporting.h"

#include "files/FileNames.h"

#include <QDir>
#include <QFileInfo>

namespace orvik {

namespace {

// One file by either name: the same file on disk, or the same name once
// made absolute and clean (a file not there yet).
bool sameFile(const QString& a, const QString& b) {
    return isSameFile(a, b) || QDir::cleanPath(QFileInfo(a).absoluteFilePath()) ==
                                   QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

} // namespace

QByteArray exportContent(const LayoutPlan& plan, const ExportTarget& target,
                         const QString& source) {
    switch (target.what) {
    case LayoutOutput::Map:
        return mapJson(plan);
    case LayoutOutput::Image:
        return eepromImage(plan);
    case LayoutOutput::Header:
        // Standard output has no file name to make a guard from; the empty guard lets
        // firmwareHeader fall back to its default.
        return firmwareHeader(plan, source,
                              target.standardOutput ? QString() : headerGuard(target.path));
    // The driver's files have no content here, so the result is empty bytes.
    case LayoutOutput::DriverFile:
        break;
    }
    return {};
}

QList<LayoutInput> exportInputs(const Layout& layout, const QString& layoutPath,
                                const QList<LayoutInput>& others) {
    QList<LayoutInput> inputs;
    if (!layoutPath.isEmpty())
        inputs << LayoutInput{layoutPath, QStringLiteral("the layout being exported")};
    // The order matters: exportClash names the first input that matches, so a file with two roles
    // is reported under the earlier one.
    return inputs + layoutInputs(layout) + others;
}

std::optional<ExportClash> exportClash(const QList<ExportTarget>& targets,
                                       const QList<LayoutInput>& inputs) {
    const auto samePlace = [](const ExportTarget& a, const ExportTarget& b) {
        // Once either goes to standard output the paths are not compared: two such outputs clash,
        // and one of them never clashes with a file.
        return a.standardOutput || b.standardOutput ? a.standardOutput && b.standardOutput
                                                    : sameFile(a.path, b.path);
    };
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const ExportTarget& target = targets.at(i);
        // Inputs are checked before earlier outputs, so a target that hits both is reported with
        // the input it would overwrite.
        if (!target.standardOutput)
            for (const LayoutInput& input : inputs)
                if (sameFile(target.path, input.path))
                    return ExportClash{target.path, input.what};
        // Looking only at earlier targets tests each pair once and blames the later of the two.
        for (qsizetype j = 0; j < i; ++j)
            if (samePlace(targets.at(j), target))
                return ExportClash{target.path, {}};
    }
    return std::nullopt;
}

} // namespace orvik
