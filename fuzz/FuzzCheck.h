// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a fuzz target asserts: a property that must hold for every input.
// A failure ends the program, as a crash would, so that the fuzzer keeps the
// input and the corpus replay fails on it.

#include <cstdio>
#include <cstdlib>

namespace orvik::fuzz {

inline void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace orvik::fuzz
