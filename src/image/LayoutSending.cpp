// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/LayoutSending.h"

#include "files/MessageText.h"
#include "image/Download.h"
#include "image/LayoutRecord.h"
#include "registers/RegisterTransfers.h"

#include <QLocale>
#include <chrono>

namespace orvik {

// All unknown names are gathered before anything is chosen, so one misspelt name refuses the whole
// choice. The result follows the plan, not `only`: from A, B and C, asking for C, A and C again
// gives A and C once each.
Checked<QList<PlannedPicture>> chosenPictures(const LayoutPlan& plan, const QStringList& only) {
    QStringList unknown;
    for (const QString& name : only)
        if (std::none_of(plan.pictures.begin(), plan.pictures.end(),
                         [&](const PlannedPicture& p) { return p.name == name; }))
            unknown << quoted(name);
    if (!unknown.isEmpty()) {
        QStringList names;
        for (const PlannedPicture& p : plan.pictures)
            names << p.name;
        return {std::nullopt,
                QStringLiteral("the layout has no picture named %1 (it has %2)")
                    .arg(unknown.join(QStringLiteral(", ")), names.join(QStringLiteral(", ")))};
    }
    QList<PlannedPicture> chosen;
    for (const PlannedPicture& p : plan.pictures)
        if (only.isEmpty() || only.contains(p.name))
            chosen << p;
    return {chosen, {}};
}

namespace {

// Both the grand total and the running count in sendPictures come from here, so the progress ends
// exactly at its total.
DownloadData downloadOf(const PlannedPicture& picture) {
    // Every byte counts, a stream's closing 0 byte too: the count the
    // download confirms, and the figure the plan gives.
    return {picture.stored, picture.stored.size()};
}

} // namespace

qint64 downloadTotal(const QList<PlannedPicture>& pictures) {
    qint64 total = 0;
    for (const PlannedPicture& p : pictures)
        total += downloadOf(p).total;
    return total;
}

// Only a count of one drops the "s"; an empty list reads "0 pictures".
QString layoutSentText(const QList<PlannedPicture>& pictures, double seconds) {
    return QStringLiteral("%1 picture%2, %3 bytes sent in %4")
        .arg(pictures.size())
        .arg(pictures.size() == 1 ? QString() : QStringLiteral("s"))
        .arg(QLocale().toString(downloadTotal(pictures)))
        .arg(durationText(seconds));
}

// A stop is asked for before each picture, the first included, so it never cuts a download short
// here. Each callback may be unset and is tested before its call; an empty list ends well at once.
OperationResult sendPictures(Link& link, const QList<PlannedPicture>& pictures,
                             const LayoutProgress& progress) {
    const qint64 total = downloadTotal(pictures);
    qint64 before = 0; // bytes of the pictures already sent
    for (const PlannedPicture& p : pictures) {
        if (progress.stopped && progress.stopped())
            return OperationResult::abandoned();
        const DownloadData data = downloadOf(p);
        DownloadProgress each;
        // The download counts from its own start, so the bytes of earlier pictures are added: with
        // pictures of 1000 and 500 bytes, 200 confirmed of the second is reported as 1200 of 1500.
        // The lambda refers to locals of this loop and must not be kept after the download
        // returns.
        if (progress.confirmed)
            each.setConfirmed = [&](qsizetype bytes) { progress.confirmed(before + bytes, total); };
        const auto began = std::chrono::steady_clock::now();
        // The hint about the EEPROM's size is added only for an address above 0: address 0 exists
        // in an EEPROM of any size, so a refusal there has another cause.
        if (const OperationResult r = downloadImage(link, data, p.eeprom, each); !r.ok()) {
            // A module refuses an address past its EEPROM's end (and wraps a
            // download that passes it to its start): an EEPROM smaller than
            // the layout was planned for, most likely.
            if (r.status == OperationResult::Failed && r.message == NoAckError && p.eeprom > 0)
                return OperationResult::failed(
                    QStringLiteral("%1 The module's EEPROM may be smaller than the layout's "
                                   "eepromSize: it did not take EEPROM address %2, where \"%3\" "
                                   "starts.")
                        .arg(r.message)
                        .arg(p.eeprom)
                        .arg(p.name));
            return r;
        }
        // Added only after a download that ended well. The report that follows brings the progress
        // to the picture's full size, whatever count the download confirmed last.
        before += data.total;
        if (progress.confirmed)
            progress.confirmed(before, total);
        if (progress.sent)
            progress.sent(
                p, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    }
    return OperationResult::done();
}

// The pictures must already lie in the EEPROM, as only their addresses are sent. The first
// transfer that fails leaves the later pictures unshown.
OperationResult showPictures(Link& link, const QList<PlannedPicture>& pictures) {
    for (const PlannedPicture& p : pictures) {
        if (!p.display)
            continue;
        if (const OperationResult r = showPictureAt(link, p, *p.display); !r.ok())
            return r;
    }
    return OperationResult::done();
}

Checked<std::uint32_t> pictureAddressAt(const LayoutPlan& plan, const PlannedPicture& picture,
                                        QPoint at, const QString& what) {
    return displayAddressAt(plan.panel, at, QSize(picture.width, picture.height), what);
}

// Width in bytes and height are handed over less one: a block 40 bytes wide and 240 lines high
// goes as 39 and 239. Both must be at least 1, since 0 would wrap to 65535.
OperationResult showPictureAt(Link& link, const PlannedPicture& picture, std::uint32_t display) {
    return transferBlock(link, display, picture.eeprom, std::uint16_t(picture.blockWidthBytes - 1),
                         std::uint16_t(picture.height - 1), picture.compressed);
}

// The other registers stay zero in `values`; naming the one group to write keeps those zeros from
// reaching the module.
OperationResult setPowerUpPicture(Link& link, const PlannedPicture& picture) {
    RegisterValues values{};
    setPowerUpBlock(values, picture);
    return writeRegisterGroup(link, values, PowerUpBlockGroup);
}

// Whatever can refuse the send comes before the link is used: first the names, then the record,
// then the caller's own check. Each step that ends the send leaves its reason in the outcome, from
// which started() and ok() are worked out.
LayoutSendOutcome sendLayout(Link& link, const LayoutPlan& plan, const LayoutSendOptions& options,
                             const LayoutProgress& progress) {
    LayoutSendOutcome outcome;
    const Checked<QList<PlannedPicture>> chosen = chosenPictures(plan, options.only);
    if (!chosen) {
        outcome.unknownPicture = chosen.problem;
        return outcome;
    }
    outcome.chosen = *chosen;
    // A send of some pictures must leave the others exactly where the plan
    // has them.
    RecordedSend record(options.layoutPath, plan, outcome.chosen);
    if (!record.refusal().isEmpty()) {
        outcome.refusal = record.refusal();
        return outcome;
    }
    outcome.recordWarning = record.warning();
    // The record has been rewritten by now, so a false here leaves it without the chosen pictures,
    // though nothing was sent.
    if (progress.checked && !progress.checked(outcome.recordWarning)) {
        outcome.notReady = true;
        return outcome;
    }
    // The clock runs inside the lambda, so a change of line speed around it is not counted.
    // `downloaded` is told of a failure too, before the result is returned; shows follow only when
    // every download ended well.
    const auto sendChosen = [&] {
        const auto began = std::chrono::steady_clock::now();
        const OperationResult sent = sendPictures(link, outcome.chosen, progress);
        if (progress.downloaded)
            progress.downloaded(
                outcome.chosen, sent,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        if (!sent.ok() || !options.show)
            return sent;
        return showPictures(link, outcome.chosen);
    };
    outcome.sending = withLineSpeed(link, options.speed, sendChosen, progress.stopped);
    if (!outcome.sending.ok())
        return outcome;
    // A stop can also come too late for sendPictures to see it, after the last download or during
    // the shows. The record then stays without the chosen pictures, so a later partial send has to
    // include them.
    if (progress.stopped && progress.stopped()) {
        outcome.stoppedAfter = true;
        return outcome;
    }
    // A record that cannot be saved does not end the send: the problem is only noted, the power-up
    // registers are still written, and ok() does not look at it.
    outcome.recordProblem = record.completed();
    // At the speed the module is left at, once it is where the send leaves
    // it.
    for (const PlannedPicture& p : std::as_const(outcome.chosen)) {
        // Each picture so marked writes the same registers, so with several of them the last in
        // file order is the one that stays.
        if (!p.powerUp)
            continue;
        outcome.powerUp = setPowerUpPicture(link, p);
        // A picture is listed in poweredUp only after its write went well, so on a failure the
        // list holds just those set before it.
        if (!outcome.powerUp.ok())
            return outcome;
        outcome.poweredUp << p;
    }
    return outcome;
}

} // namespace orvik
