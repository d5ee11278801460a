// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "files/Checked.h"
#include "image/Layout.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace orvik {

// What the sends of a layout left in the module's EEPROM, kept beside the
// layout file (layout.json: layout.sent.json): each picture sent, where it
// lies and a hash of its bytes. A send of only some of a layout's pictures
// is checked against it, so that it never moves, overwrites or leaves out
// of date a picture it does not send: a picture that grew moves every
// picture packed after it, and the new plan's map and header would point
// at bytes that were never sent there.
//
// The record only ever says what is known: before a send, what the send
// will write over is taken out of it; once the send is complete, what it
// sent is put in.

// One picture as it was sent.
struct SentPicture {
    QString name;
    std::uint32_t eeprom = 0;
    qint64 bytes = 0;
    QByteArray sha256; // of the stored bytes, in hexadecimal

    bool operator==(const SentPicture&) const = default;
};

SentPicture sentPicture(const PlannedPicture& picture);

// Where the record of the layout at `layoutPath` is kept.
QString sentRecordPath(const QString& layoutPath);

// The record; a problem, in words that follow "the pictures not sent
// cannot be checked: ", when there is none or it cannot be read.
Checked<QList<SentPicture>> readSentRecord(const QString& path);
QByteArray sentRecordContent(const QList<SentPicture>& record);

// What sending only `chosen` of `plan` would do to the pictures it does
// not send, as the EEPROM holds them by `record`: each one that would
// move, be overwritten, has changed since it was sent or was never sent,
// named with both addresses. Empty when the others stay exactly as the
// plan has them.
QStringList partialSendProblems(const LayoutPlan& plan, const QList<PlannedPicture>& chosen,
                                const QList<SentPicture>& record);

// A send of some or all of a layout's pictures, with its record kept: the
// record written before the send (without what the send writes over) and
// completed after it.
class RecordedSend {
public:
    // Checks a send of `chosen` of the plan of the layout at `layoutPath`,
    // and writes the record as it stands while the send runs. A send of
    // only some pictures is refused when the others cannot be shown to
    // stay as they are (partialSendProblems), or when the record cannot be
    // written; a send of all of them only when an old record could not be
    // brought up to date.
    RecordedSend(const QString& layoutPath, const LayoutPlan& plan,
                 const QList<PlannedPicture>& chosen);

    // Why nothing may be sent, in lines; empty when it may.
    const QStringList& refusal() const { return refusal_; }
    // Why no record is kept although the send may go on; empty otherwise.
    const QString& warning() const { return warning_; }

    // After a complete send: the record with the pictures sent. Empty when
    // saved (or none is kept); else why not.
    QString completed();

private:
    QString path_;
    QList<PlannedPicture> chosen_;
    QList<SentPicture> kept_;
    bool keeping_ = false;
    QStringList refusal_;
    QString warning_;
};

} // namespace orvik
