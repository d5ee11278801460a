// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/Layout.h"
#include "link/Link.h"
#include "link/Operation.h"
#include "startup/SpeedSwitch.h"

#include <QStringList>
#include <QtGlobal>
#include <functional>

namespace orvik {

// A planned layout sent to the module with the existing device operations:
// each picture one download (downloadImage), each show one block transfer
// (transferBlock), the power-up block through the register transfers.

// How far a layout's download has got, over all its pictures.
struct LayoutProgress {
    // Bytes confirmed so far, of `total`: every byte the EEPROM receives, a
    // stream's closing 0 byte too, so that the total is the plan's bytes.
    std::function<void(qint64 confirmed, qint64 total)> confirmed;
    // Asked between pictures: true ends the sending there, as abandoned.
    std::function<bool()> stopped;
    // A picture sent whole, and the seconds its download took.
    std::function<void(const PlannedPicture& picture, double seconds)> sent = {};
    // sendLayout only. The send was checked against the record and may go
    // on; `warning` says why no record is kept, empty when one is. False
    // ends the send there, nothing sent (the command line finds the module
    // here, once the layout is known to be sendable).
    std::function<bool(const QString& warning)> checked = {};
    // sendLayout only. The downloads of `pictures` ended, well or not,
    // after `seconds` (their own time, without a switch of speed).
    std::function<void(const QList<PlannedPicture>& pictures, const OperationResult& result,
                       double seconds)>
        downloaded = {};
};

// The pictures of the plan that `only` names, in file order; every picture
// when `only` is empty. A name the plan does not hold gives a message
// naming it instead.
Checked<QList<PlannedPicture>> chosenPictures(const LayoutPlan& plan, const QStringList& only);

// The bytes the pictures' downloads write in all: the plan's bytes of them.
qint64 downloadTotal(const QList<PlannedPicture>& pictures);

// What a sending of the pictures that ended well says: "5 pictures, 46,787
// bytes sent in 0:52", the count in the user's number format.
QString layoutSentText(const QList<PlannedPicture>& pictures, double seconds);

// Downloads each picture to its EEPROM address, in order; the first that
// fails ends the sending with its result.
OperationResult sendPictures(Link& link, const QList<PlannedPicture>& pictures,
                             const LayoutProgress& progress = {});

// Shows each placed picture at its place, in order; pictures without a place
// are passed over.
OperationResult showPictures(Link& link, const QList<PlannedPicture>& pictures);

// The display address that puts the picture's top left pixel at `at` on the
// plan's panel; refused, in words naming `what`, when the picture would run
// off the panel or x is off a byte boundary (displayAddressAt).
Checked<std::uint32_t> pictureAddressAt(const LayoutPlan& plan, const PlannedPicture& picture,
                                        QPoint at, const QString& what);

// Shows the picture with its top left at `display`: one block transfer of
// its stored bytes, raw or compressed as stored.
OperationResult showPictureAt(Link& link, const PlannedPicture& picture, std::uint32_t display);

// Makes the picture the one the module shows at power-up: writes registers
// 72 to 75 (setPowerUpBlock) alone, in one frame. Nothing is read first, so
// no other register can be written back with a value a faulty read gave.
OperationResult setPowerUpPicture(Link& link, const PlannedPicture& picture);

// What a send of a layout is to do.
struct LayoutSendOptions {
    // The layout's file, beside which the record of what the EEPROM holds
    // is kept (LayoutRecord.h); empty for a layout not saved, which keeps
    // no record and is only sent whole.
    QString layoutPath;
    // The pictures to send, by name; empty for all of them.
    QStringList only;
    // Shows each placed picture sent at its place once all are downloaded.
    bool show = false;
    // The line speed the downloads and shows go at.
    SpeedChoice speed;
};

// How a send of a layout ended.
struct LayoutSendOutcome {
    // Why nothing was sent, the link untouched: `only` names a picture the
    // plan does not hold (chosenPictures' message), or the record refuses
    // the send (RecordedSend::refusal), or the progress's `checked` said no.
    QString unknownPicture;
    QStringList refusal;
    bool notReady = false;
    // The pictures chosen, in file order.
    QList<PlannedPicture> chosen;
    // Why no record is kept, said before the send; why the record could not
    // be completed after it. Empty when it was.
    QString recordWarning;
    QString recordProblem;
    // The downloads and shows at the chosen speed, and where the module
    // was left; the send went no further unless it is ok().
    SpeedSwitchOutcome sending;
    // Asked to stop (the progress's `stopped`) once the sending had ended
    // well: the record is not completed and no power-up picture set.
    bool stoppedAfter = false;
    // The power-up pictures set, in order, and the result of the write that
    // failed, if one did.
    QList<PlannedPicture> poweredUp;
    OperationResult powerUp = OperationResult::done();

    // Whether the link was used at all.
    bool started() const { return unknownPicture.isEmpty() && refusal.isEmpty() && !notReady; }
    // Whether everything asked for was done.
    bool ok() const { return started() && sending.ok() && !stoppedAfter && powerUp.ok(); }
};

// Sends the pictures of a planned layout that `options` chooses, as both
// the command line and the layout window do: the choice checked against the
// record beside the layout, and the record written as it stands while the
// send runs; at the chosen line speed (withLineSpeed), each picture
// downloaded in order with one progress over all, then, with `show`, each
// placed one shown; once the module is back where the switch leaves it, the
// record completed and each power-up picture's registers written at that
// speed. The first failure ends the send.
LayoutSendOutcome sendLayout(Link& link, const LayoutPlan& plan, const LayoutSendOptions& options,
                             const LayoutProgress& progress = {});

} // namespace orvik
