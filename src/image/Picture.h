// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/Bitmap.h"
#include "image/Conversion.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace orvik {

// One picture as it goes into the module's EEPROM: the bitmap that is sent,
// the file it came from, the choices it was last converted with and its
// run-length stream. It outlives the windows that show it: the main window
// shows and sends the session's one loaded picture.
struct Picture {
    // The bitmap that is sent; height 0 while none is loaded.
    BitmapInfo bitmap;
    // The file the bitmap was read from, or the picture it was converted
    // from; empty while none is loaded.
    QString source;
    // Whether the bitmap was converted from the source rather than read
    // from it as it is.
    bool converted = false;
    // The choices the conversion window last converted it with, the
    // defaults before the first conversion. A bitmap file read later keeps
    // them, so that a later conversion can start from them.
    ConversionOptions conversionChoices;
    // The run-length stream the encoder last made of a bitmap, in its
    // buffer, and the length of the stream in that buffer. Loading another
    // bitmap leaves it as it is, until the encoder runs again.
    QByteArray compressedStream;
    qsizetype compressedLength = 0;

    // The bitmap file at `path`, read as it is.
    void readFrom(const QString& path, const BitmapInfo& read) {
        bitmap = read;
        source = path;
        converted = false;
    }
    // The picture at `path`, converted with `choices` into `made`.
    void convertedFrom(const QString& path, const BitmapInfo& made,
                       const ConversionOptions& choices) {
        bitmap = made;
        source = path;
        converted = true;
        conversionChoices = choices;
    }
    // The bitmap file the picture was read from as it is; empty for a
    // converted picture and while none is loaded.
    QString bitmapFile() const { return converted ? QString() : source; }
};

} // namespace orvik
