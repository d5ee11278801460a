// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The kinds of path a save may be handed, made in a temporary folder, and
// what a save must leave there: a plain file is replaced and a missing one
// made; a link, to the file or to the folder it lies in, is written
// through, the link kept; a pipe, a device node, a link to a pipe and a link
// another user planted in a shared sticky folder, to the file or to a
// folder, are refused and stay exactly as they were.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace orvik::test {

// Adds the columns "variant" (QString), "kind" (QString) and "saved" (bool)
// and a row for each variant and kind of target, named "variant: kind".
void addSaveTargetRows(const QStringList& variants = {QString()});

class SaveTarget {
public:
    // Makes a target of `kind` named `fileName` (a link's target beside it)
    // in the folder `folder`, which must exist and be empty.
    SaveTarget(const QString& folder, const QString& kind, const QString& fileName);

    // The path to give the save.
    QString path() const { return path_; }
    // The file a save writes: the path, or the link's target.
    QString writtenPath() const { return written_; }
    // Why this kind cannot be made here (not root, no mknod); the test skips.
    QString skipReason() const { return skip_; }
    // Why the fixture could not be made; the test fails.
    QString setupProblem() const { return setup_; }
    // After the save: empty when `saved` and the file the save writes holds
    // `content`, the path still of its kind; or when not `saved` and
    // everything is as it was made. Otherwise what differs.
    QString check(bool saved, const QByteArray& content) const;

private:
    QString folder_;
    QString kind_;
    QString path_;
    QString written_; // where a save's content lands
    QString link_;    // the link on the way, for the kinds with one
    QString skip_;
    QString setup_;
    dev_t device_ = 0;
};

// Makes the SaveTarget `target` in a test function: skips the test where
// the kind cannot be made, fails it where the fixture cannot be made.
#define ORVIK_SAVE_TARGET(target, folder, kind, fileName)                                          \
    const orvik::test::SaveTarget target(folder, kind, fileName);                                  \
    if (!target.skipReason().isEmpty())                                                            \
        QSKIP(qPrintable(target.skipReason()));                                                    \
    QVERIFY2(target.setupProblem().isEmpty(), qPrintable(target.setupProblem()))

// The old content of the plain files a target is made with.
inline const QByteArray saveTargetOldContent = QByteArrayLiteral("old content");

} // namespace orvik::test
