// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/Link.h"

#include <cstdint>

namespace orvik::test {

// The link's reply wait as the tests compare replies: the byte, or 0 when
// none came in time.
inline std::uint8_t waitReply(Link& link) {
    return link.waitForReply().value_or(0);
}

} // namespace orvik::test
