// SPDX-License-Identifier: GPL-3.0-or-later
// The record of what a layout's sends left in the EEPROM, and the check of
// a send of some of its pictures against it.
#include "image/LayoutRecord.h"

#include "files/FileNames.h"
#include "files/SaveFile.h"
#include "link/Fields.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <optional>

namespace orvik {

namespace {

// A record holds a few lines a picture.
constexpr qint64 MaxRecordBytes = 4 << 20;

// Each stretch ends just before first + length, so two that only touch do not overlap: 0 of 100
// bytes against 100 of 50 tests 100 < 100 and gives false. The sums are made in 64 bits, so a
// 32-bit EEPROM address plus a length cannot wrap.
bool overlap(qint64 first, qint64 length, qint64 otherFirst, qint64 otherLength) {
    return first < otherFirst + otherLength && otherFirst < first + length;
}

// The last byte is named, not the one after it: 4096 with 100 bytes reads "4096 to 4195".
QString stretch(qint64 first, qint64 length) {
    return QStringLiteral("%1 to %2").arg(first).arg(first + length - 1);
}

QString cannotWrite(const QString& path, const QString& problem) {
    return QStringLiteral("the record of what was sent, %1, cannot be written: %2")
        .arg(shownFileName(path), problem);
}

} // namespace

// Size and hash are both taken from the stored bytes, the ones a download sends, so the same image
// stored in another form counts as changed. The hexadecimal hash has 64 characters, the length
// readSentRecord insists on.
SentPicture sentPicture(const PlannedPicture& picture) {
    return {picture.name, picture.eeprom, picture.stored.size(),
            QCryptographicHash::hash(picture.stored, QCryptographicHash::Sha256).toHex()};
}

// Only a .json ending is taken off, in either case: "a.JSON" gives "a.sent.json", while "a.txt"
// gives "a.txt.sent.json".
QString sentRecordPath(const QString& layoutPath) {
    QString base = layoutPath;
    if (base.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        base.chop(5);
    return base + QStringLiteral(".sent.json");
}

// One bad entry refuses the whole record. Were it skipped instead, the bytes it stands for would
// look free, and a send could write over them without a word.
Checked<QList<SentPicture>> readSentRecord(const QString& path) {
    const auto refused = [&](const QString& reason) {
        return Checked<QList<SentPicture>>{std::nullopt, reason};
    };
    const FileKind kind = fileKind(path);
    if (!kind.exists)
        return refused(
            QStringLiteral("there is no record of a send of the layout (%1 does not exist)")
                .arg(shownFileName(path)));
    const QString unreadable = QStringLiteral("the record of what was sent, %1, cannot be read: ")
                                   .arg(shownFileName(path));
    // The size is looked at before anything is read, so a huge file is never loaded; one of
    // exactly the limit is still read whole below.
    if (!kind.isFile || kind.size > MaxRecordBytes)
        return refused(unreadable + QStringLiteral("it is no record"));
    QFile file;
    if (const QString problem = openFile(file, path, QIODevice::ReadOnly); !problem.isEmpty())
        return refused(unreadable + problem);
    const QJsonDocument document = QJsonDocument::fromJson(file.read(MaxRecordBytes));
    if (!document.isObject() || !document.object().value(QStringLiteral("pictures")).isArray())
        return refused(unreadable + QStringLiteral("it is damaged"));
    QList<SentPicture> record;
    // A whole number from `min` to `max`, looked at before it is converted.
    const auto whole = [](const QJsonValue& value, double min, double max) {
        // A value that is missing or no number becomes -1, which lies under both minimums used
        // below and so fails like one out of range.
        const double v = value.toDouble(-1);
        // Converting a double that qint64 cannot hold is undefined, hence the range test first.
        // 12.5 is in range but floors to 12, so it is refused rather than rounded.
        return v >= min && v <= max && std::floor(v) == v ? std::optional<qint64>(qint64(v))
                                                          : std::nullopt;
    };
    for (const QJsonValue& value : document.object().value(QStringLiteral("pictures")).toArray()) {
        // An entry that is no object turns into an empty one, whose missing fields the test below
        // refuses.
        const QJsonObject o = value.toObject();
        const auto eeprom = whole(o.value(QStringLiteral("eeprom")), 0, MaxAddress24);
        const auto bytes = whole(o.value(QStringLiteral("bytes")), 1, MaxEepromSize);
        // The zeros of value_or only let the entry be built; an entry that needed one is refused
        // before it is used.
        const SentPicture p{o.value(QStringLiteral("name")).toString(),
                            std::uint32_t(eeprom.value_or(0)), bytes.value_or(0),
                            o.value(QStringLiteral("sha256")).toString().toLatin1()};
        if (p.name.isEmpty() || !eeprom || !bytes || p.sha256.size() != 64)
            return refused(unreadable + QStringLiteral("it is damaged"));
        record << p;
    }
    // An empty list is a good record too: it is what the constructor writes when a send leaves no
    // earlier picture in place.
    return {record, {}};
}

// The field names must stay those readSentRecord looks up. The address is widened to qint64
// because QJsonValue has no constructor for a 32-bit unsigned number.
QByteArray sentRecordContent(const QList<SentPicture>& record) {
    QJsonArray pictures;
    for (const SentPicture& p : record)
        pictures.append(QJsonObject{{QStringLiteral("name"), p.name},
                                    {QStringLiteral("eeprom"), qint64(p.eeprom)},
                                    {QStringLiteral("bytes"), p.bytes},
                                    {QStringLiteral("sha256"), QString::fromLatin1(p.sha256)}});
    return QJsonDocument(QJsonObject{{QStringLiteral("pictures"), pictures}})
        .toJson(QJsonDocument::Indented);
}

// Goes through the plan's pictures that are not chosen. One never sent or moved gives a single
// line; one still in place can give a line for its change and another for each chosen picture that
// would overwrite it. Recorded pictures whose names the plan no longer holds are not looked at, so
// their bytes may be reused.
QStringList partialSendProblems(const LayoutPlan& plan, const QList<PlannedPicture>& chosen,
                                const QList<SentPicture>& record) {
    QSet<QString> sent;
    for (const PlannedPicture& p : chosen)
        sent.insert(p.name);
    QStringList problems;
    for (const PlannedPicture& p : plan.pictures) {
        if (sent.contains(p.name))
            continue;
        const QString which = QStringLiteral("picture \"%1\"").arg(p.name);
        const auto was = std::find_if(record.begin(), record.end(),
                                      [&](const SentPicture& r) { return r.name == p.name; });
        if (was == record.end()) {
            problems << QStringLiteral("%1 was never sent; the plan puts it at EEPROM address %2")
                            .arg(which)
                            .arg(p.eeprom);
            continue;
        }
        // With the picture recorded at 4096 and planned at 4352, the new plan would point at bytes
        // that are not there. The tests below assume both addresses agree, so a move is reported
        // alone.
        if (was->eeprom != p.eeprom) {
            problems << QStringLiteral("%1 would move: it is at EEPROM address %2, the plan puts "
                                       "it at %3")
                            .arg(which)
                            .arg(was->eeprom)
                            .arg(p.eeprom);
            continue;
        }
        // Name and address are known to match by now, so a difference here lies in the length or
        // the hash.
        if (*was != sentPicture(p))
            problems << QStringLiteral("%1 has changed since it was sent to EEPROM address %2")
                            .arg(which)
                            .arg(was->eeprom);
        // The recorded length counts here, not the planned one, as it tells what the EEPROM holds
        // now. Recorded at 1000 with 500 bytes, the picture is hit by one of 200 bytes at 1400:
        // 1400 < 1500 and 1000 < 1600.
        for (const PlannedPicture& over : chosen)
            if (overlap(over.eeprom, over.bytes, was->eeprom, was->bytes))
                problems << QStringLiteral("%1 at EEPROM address %2 would be overwritten by "
                                           "\"%3\" at %4")
                                .arg(which, stretch(was->eeprom, was->bytes), over.name,
                                     stretch(over.eeprom, over.bytes));
    }
    return problems;
}

// Building this object already rewrites the record file, so build it only when the send is to
// follow, and look at refusal() before using the link. Every early return leaves keeping_ false,
// which makes completed() do nothing.
RecordedSend::RecordedSend(const QString& layoutPath, const LayoutPlan& plan,
                           const QList<PlannedPicture>& chosen)
    : chosen_(chosen) {
    // Comparing counts is enough only while `chosen` is a part of the plan without repeats, as
    // chosenPictures returns it.
    const bool partial = chosen.size() < plan.pictures.size();
    if (layoutPath.isEmpty()) {
        // A layout not saved yet has no place for a record.
        if (partial)
            refusal_ << QStringLiteral("the pictures not sent cannot be checked: the layout is "
                                       "not saved");
        return;
    }
    path_ = sentRecordPath(layoutPath);
    const Checked<QList<SentPicture>> record = readSentRecord(path_);
    // A record that is missing or damaged stops only a partial send. A whole send needs nothing
    // from it and starts a new one with kept_ empty.
    if (partial) {
        if (!record) {
            refusal_ << QStringLiteral("the pictures not sent cannot be checked: %1; send the "
                                       "whole layout once")
                            .arg(record.problem);
            return;
        }
        refusal_ = partialSendProblems(plan, chosen, *record);
        if (!refusal_.isEmpty()) {
            refusal_ << QStringLiteral("send those pictures too, or the whole layout");
            return;
        }
    }
    // What the send writes over is no longer known once it has begun.
    if (record)
        for (const SentPicture& p : *record)
            if (std::none_of(chosen.begin(), chosen.end(), [&](const PlannedPicture& c) {
                    // A picture sent again is dropped even when its old place is not written over;
                    // otherwise completed() would add a second entry of the same name, and lookups
                    // by name would find the old one.
                    return c.name == p.name || overlap(c.eeprom, c.bytes, p.eeprom, p.bytes);
                }))
                kept_ << p;
    // Asked before the save, to tell an outdated record from none at all: without an old file, a
    // failed save leaves nothing false behind, and a whole send may go on with a warning.
    const bool existed = fileKind(path_).exists;
    if (const QString problem = saveFileAtomically(path_, sentRecordContent(kept_));
        !problem.isEmpty()) {
        // An old record left as it was would be out of date after the send.
        if (partial || existed)
            refusal_ << cannotWrite(path_, problem);
        else
            warning_ = cannotWrite(path_, problem) +
                       QStringLiteral("; a later send of only some pictures will be refused");
        return;
    }
    keeping_ = true;
}

// Call this only once every chosen picture has been sent. It builds the record anew from kept_ and
// chosen_; if it is never called, the file keeps leaving out whatever the send may have touched.
QString RecordedSend::completed() {
    if (!keeping_)
        return {};
    QList<SentPicture> record = kept_;
    for (const PlannedPicture& p : std::as_const(chosen_))
        record << sentPicture(p);
    if (const QString problem = saveFileAtomically(path_, sentRecordContent(record));
        !problem.isEmpty())
        return cannotWrite(path_, problem) +
               QStringLiteral("; a later send of only some pictures will be refused");
    return {};
}

} // namespace orvik
