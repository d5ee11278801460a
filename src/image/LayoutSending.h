// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/Layout.h"
#include "link/Link.h"
#include "link/Operation.h"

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

} // namespace orvik
