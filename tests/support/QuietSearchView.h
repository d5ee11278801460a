// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "startup/Search.h"

namespace orvik::test {

// The start-up search's view when nothing is to be shown: a search run by a
// test or a benchmark against the core alone.
using orvik::QuietSearchView;

} // namespace orvik::test
