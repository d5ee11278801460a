// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>

namespace orvik::test {

// The whole file of `image` in a picture format by its Qt name ("png",
// "jpeg", "bmp", "tiff", "webp", and "gif", which Qt reads but cannot
// write). Empty when the format cannot be written.
QByteArray pictureFile(const QImage& image, const char* format);

} // namespace orvik::test
