// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace orvik {

// Writes `content` to the file at `path` atomically: written beside it and
// renamed over it, so that a failure leaves nothing behind and an existing
// file as it was, its mode kept. Only a plain file this user may write is
// replaced (or a missing one made); symbolic links, to the file or to a
// folder on the way, are followed, except one that another user planted in
// a folder shared by all, which the system would not follow. Empty when
// saved; otherwise the reason, in words that follow "Cannot save PATH: ".
QString saveFileAtomically(const QString& path, const QByteArray& content);

} // namespace orvik
