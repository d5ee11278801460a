// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

namespace orvik {

// A value read from a field or a file, or the reason it cannot be used: a
// message that names the field or the file and what is wrong with it.
template <class T> struct Checked {
    std::optional<T> value;
    QString problem;
    explicit operator bool() const { return value.has_value(); }
    const T& operator*() const { return *value; }
    const T* operator->() const { return &*value; }
};

} // namespace orvik
