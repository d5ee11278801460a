// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The colour arithmetic that the conversion's steps share: light, CIELAB as
// the eye judges colours, and the colours a panel shows for its values.

#include <QImage>
#include <QList>
#include <QRgb>
#include <array>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace orvik::conversion {

// Linear light of each 8-bit sRGB value, from 0 to 1.
const std::array<float, 256>& linearOf8Table();
inline float linearOf8(int component) {
    return linearOf8Table()[std::size_t(component)];
}

struct Lab {
    float l, a, b;
};

// CIELAB (D65 white) of a colour given as 8-bit sRGB components.
Lab labOf(int r, int g, int b);
// The same, to within about 0.01, for components from 0 to 255 that need not
// be whole (a blurred picture's), quicker.
Lab labOf(float r, float g, float b);

inline float distance2(const Lab& p, const Lab& q) {
    const float dl = p.l - q.l, da = p.a - q.a, db = p.b - q.b;
    return dl * dl + da * da + db * db;
}

// The colour shown for each byte value (values beyond the colours wrap
// round, as the panel's index does).
std::array<QRgb, 256> shownByValue(const QList<QRgb>& colours);

// The image, unless Qt found no memory for it (a null image, which Qt makes
// instead): then std::bad_alloc, as a container that finds none throws.
QImage allocated(QImage image);

// A table of n zeros whose memory the system provides only as it is first
// written to, for large tables of which a conversion uses a few entries.
template <typename T> using ZeroedTable = std::unique_ptr<T[], void (*)(void*)>;
template <typename T> ZeroedTable<T> zeroedTable(std::size_t n) {
    static_assert(std::is_trivial_v<T>);
    auto* table = static_cast<T*>(std::calloc(n, sizeof(T)));
    if (!table)
        throw std::bad_alloc();
    return {table, std::free};
}

// The pixels of row y of an RGB32 or ARGB32 picture.
inline const QRgb* rowOf(const QImage& image, int y) {
    return reinterpret_cast<const QRgb*>(image.constScanLine(y));
}

} // namespace orvik::conversion
