// SPDX-License-Identifier: GPL-3.0-or-later
// Planning a layout: its pictures converted in parallel, then packed into
// the EEPROM around the fixed ones and placed on the panel, every reason
// the layout cannot be planned collected.
#include "image/Layout.h"

#include "files/FileNames.h"
#include "image/RunLength.h"
#include "link/Fields.h"

#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <map>
#include <new>
#include <numeric>

namespace orvik {

namespace {

QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A count as the messages show it: 131072 as 131,072.
QString count(qint64 n) {
    QString digits = QString::number(n);
    for (qsizetype at = digits.size() - 3; at > (n < 0 ? 1 : 0); at -= 3)
        digits.insert(at, QLatin1Char(','));
    return digits;
}

QString bytes(qint64 n) {
    return count(n) + (n == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
}

QString pixels(qint64 n) {
    return count(n) + (n == 1 ? QStringLiteral(" pixel") : QStringLiteral(" pixels"));
}

// "picture "icon"", or "picture 3" for one without a name.
QString pictureName(const LayoutPicture& picture, qsizetype index) {
    return picture.name.isEmpty() ? QStringLiteral("picture %1").arg(index + 1)
                                  : QStringLiteral("picture %1").arg(quoted(picture.name));
}

bool isIdentifier(const QString& name) {
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return identifier.match(name).hasMatch();
}

// An EEPROM range, first and last byte, as the messages show it.
QString range(qint64 first, qint64 length) {
    return QStringLiteral("%1 to %2").arg(first).arg(first + length - 1);
}

// The free stretches of the EEPROM between what is taken, address by
// address.
class EepromSpace {
public:
    explicit EepromSpace(qint64 size) : size_(size) {}
    void take(qint64 address, qint64 length) { taken_[address] = length; }
    // The lowest address from which `length` bytes are free.
    std::optional<qint64> firstFit(qint64 length) const {
        qint64 from = 0;
        for (const auto& [address, taken] : taken_) {
            if (address - from >= length)
                return from;
            from = std::max(from, address + taken);
        }
        return size_ - from >= length ? std::optional<qint64>(from) : std::nullopt;
    }
    qint64 largestFree() const {
        qint64 from = 0, largest = 0;
        for (const auto& [address, taken] : taken_) {
            largest = std::max(largest, address - from);
            from = std::max(from, address + taken);
        }
        return std::max(largest, size_ - from);
    }

private:
    qint64 size_;
    std::map<qint64, qint64> taken_;
};

} // namespace

ConvertedPicture convertLayoutPicture(const Layout& layout, const LayoutPicture& picture,
                                      const PanelFormat& panel) {
    ConvertedPicture result;
    const Checked<QImage> image = readPicture(layout.resolved(picture.file));
    if (!image) {
        result.problem = image.problem;
        return result;
    }
    if (picture.conversion.size &&
        !isConvertibleSize(*picture.conversion.size, panel.bitsPerPixel)) {
        result.problem = QStringLiteral("\"size\" %1 is too wide for %2 bits a pixel: at most %3")
                             .arg(sizeText(*picture.conversion.size))
                             .arg(panel.bitsPerPixel)
                             .arg(pixels(MaxBitmapRowBits / panel.bitsPerPixel));
        return result;
    }
    result.pictureSize = image->size();
    try {
        const PanelPicture converted = convertPicture(*image, panel, picture.conversion);
        result.width = converted.width;
        result.height = converted.height;
        result.raw = sendingOrder(panelBitmap(converted));
        // A raw picture needs no stream, nor does a power-up picture, which
        // is kept raw.
        if (picture.store == Store::Compressed ||
            (picture.store == Store::Auto && !picture.powerUp))
            result.stream = encodeRunLength(result.raw) + QByteArray(1, '\0');
    } catch (const std::bad_alloc&) {
        const QSize size = convertedSize(image->size(), panel, picture.conversion);
        result = {};
        result.problem = QStringLiteral("not enough memory for a picture of %1 x %2")
                             .arg(size.width())
                             .arg(size.height());
    }
    return result;
}

QList<ConvertedPicture> convertLayoutPictures(const Layout& layout, const PanelFormat& panel,
                                              const std::atomic_bool* cancel) {
    QList<ConvertedPicture> results(layout.pictures.size());
    QList<qsizetype> indexes(layout.pictures.size());
    std::iota(indexes.begin(), indexes.end(), 0);
    // Each picture is read, fitted, dithered and encoded on a thread of the
    // pool, one a core: the conversion steps are plain functions.
    QtConcurrent::blockingMap(indexes, [&](qsizetype i) {
        if (cancel && cancel->load()) {
            results[i].problem = QStringLiteral("not converted: planning was stopped");
            return;
        }
        results[i] = convertLayoutPicture(layout, layout.pictures.at(i), panel);
    });
    return results;
}

Checked<std::uint32_t> displayAddressAt(const PanelFormat& panel, QPoint at, QSize size,
                                        const QString& what) {
    const int depth = panel.bitsPerPixel;
    const auto refused = [&](const QString& problem) {
        return Checked<std::uint32_t>{std::nullopt, QStringLiteral("%1: %2").arg(what, problem)};
    };
    const QString place = QStringLiteral("at %1,%2").arg(at.x()).arg(at.y());
    if (size.width() > panel.width)
        return refused(QStringLiteral("%1 wide, wider than the panel (%2)")
                           .arg(pixels(size.width()), pixels(panel.width)));
    const qint64 right = qint64(at.x()) + size.width() - panel.width;
    const qint64 below = qint64(at.y()) + size.height() - panel.height;
    if (at.x() < 0 || at.y() < 0 || right > 0 || below > 0) {
        QStringList past;
        if (at.x() < 0 || at.y() < 0)
            past << QStringLiteral("starts off the panel");
        if (right > 0)
            past << QStringLiteral("passes its right edge by %1").arg(pixels(right));
        if (below > 0)
            past << QStringLiteral("passes its bottom edge by %1").arg(pixels(below));
        return refused(QStringLiteral("%1 x %2 pixels %3 on the %4 x %5 panel %6")
                           .arg(size.width())
                           .arg(size.height())
                           .arg(place)
                           .arg(panel.width)
                           .arg(panel.height)
                           .arg(past.join(QStringLiteral(" and "))));
    }
    const int step = 8 / depth; // pixels a byte
    if (at.x() % step != 0) {
        const int before = at.x() - at.x() % step;
        const int after = before + step;
        const QString nearest =
            after + size.width() <= panel.width
                ? QStringLiteral("the nearest are x %1 and x %2").arg(before).arg(after)
                : QStringLiteral("the nearest is x %1").arg(before);
        return refused(QStringLiteral("x %1 is off a byte boundary: at %2 bits a pixel a block "
                                      "starts every %3 pixels; %4")
                           .arg(at.x())
                           .arg(depth)
                           .arg(step)
                           .arg(nearest));
    }
    const qint64 pitch = qint64(panel.width) * depth / 8;
    const qint64 address = at.y() * pitch + qint64(at.x()) * depth / 8;
    if (address > MaxAddress24)
        return refused(QStringLiteral("%1 gives the display address %2, past the 24-bit "
                                      "addresses (at most %3)")
                           .arg(place)
                           .arg(address)
                           .arg(MaxAddress24));
    return {std::uint32_t(address), {}};
}

Planning packLayout(const Layout& layout, const PanelFormat& panel,
                    const QList<ConvertedPicture>& converted) {
    Planning planning;
    QStringList& problems = planning.problems;
    LayoutPlan plan;
    plan.panel = panel;
    plan.eepromSize = layout.eepromSize;
    const qsizetype n = layout.pictures.size();

    // Names: C identifiers, unique as the header writes them (in capitals).
    std::map<QString, qsizetype> names;
    for (qsizetype i = 0; i < n; ++i) {
        const QString& name = layout.pictures.at(i).name;
        if (!isIdentifier(name)) {
            problems << QStringLiteral("%1: the name is no C identifier (a letter or _, then "
                                       "letters, digits or _)")
                            .arg(pictureName(layout.pictures.at(i), i));
            continue;
        }
        const auto [first, isNew] = names.emplace(name.toUpper(), i);
        if (!isNew) {
            const QString& other = layout.pictures.at(first->second).name;
            problems << (other == name
                             ? QStringLiteral("pictures %1 and %2 are both named %3")
                                   .arg(first->second + 1)
                                   .arg(i + 1)
                                   .arg(quoted(name))
                             : QStringLiteral("pictures %1 and %2 differ only in the case "
                                              "of their names (%3, %4)")
                                   .arg(first->second + 1)
                                   .arg(i + 1)
                                   .arg(quoted(other), quoted(name)));
        }
    }
    QStringList powerUps;
    for (const LayoutPicture& p : layout.pictures)
        if (p.powerUp)
            powerUps << quoted(p.name);
    if (powerUps.size() > 1)
        problems << QStringLiteral("only one picture is shown at power-up, not %1")
                        .arg(powerUps.join(QStringLiteral(", ")));

    // Each picture on its own: converted, stored, placed.
    QList<bool> usable(n, false);
    for (qsizetype i = 0; i < n; ++i) {
        const LayoutPicture& p = layout.pictures.at(i);
        const QString which = pictureName(p, i);
        PlannedPicture planned;
        planned.name = p.name;
        planned.powerUp = p.powerUp;
        planned.at = p.at;
        const ConvertedPicture& c = i < converted.size() ? converted.at(i) : ConvertedPicture{};
        if (!c.problem.isEmpty() || c.raw.isEmpty()) {
            problems << QStringLiteral("%1: %2").arg(
                which, c.problem.isEmpty() ? QStringLiteral("not converted") : c.problem);
            plan.pictures << planned;
            continue;
        }
        planned.raw = c.raw;
        planned.width = c.width;
        planned.height = c.height;
        planned.blockWidthBytes = int(c.raw.size() / std::max(c.height, 1));
        bool ok = true;
        const bool compressed =
            !p.powerUp &&
            (p.store == Store::Compressed ||
             (p.store == Store::Auto && !c.stream.isEmpty() && c.stream.size() < c.raw.size()));
        if (p.powerUp && p.store == Store::Compressed) {
            problems << QStringLiteral("%1: a power-up picture is stored raw: the module shows "
                                       "it without unpacking it (\"store\" is \"compressed\")")
                            .arg(which);
            ok = false;
        }
        planned.compressed = compressed;
        planned.stored = compressed ? c.stream : c.raw;
        planned.bytes = planned.stored.size();
        if (planned.width > panel.width) {
            problems << QStringLiteral("%1: %2 wide, wider than the panel (%3)")
                            .arg(which, pixels(planned.width), pixels(panel.width));
            ok = false;
        } else if (p.at) {
            const auto display =
                displayAddressAt(panel, *p.at, QSize(planned.width, planned.height), which);
            if (display) {
                planned.display = *display;
            } else {
                problems << display.problem;
                ok = false;
            }
        }
        if (p.powerUp && planned.width < panel.width) {
            problems << QStringLiteral("%1: a power-up picture fills the panel's full width, "
                                       "%2; it is %3 wide")
                            .arg(which, pixels(panel.width), pixels(planned.width));
            ok = false;
        }
        if (p.powerUp && p.eeprom && *p.eeprom != 0) {
            problems << QStringLiteral("%1: a power-up picture is at EEPROM address 0, not %2")
                            .arg(which, QString::number(*p.eeprom));
            ok = false;
        }
        usable[i] = ok;
        plan.pictures << planned;
    }

    // The fixed pictures, a power-up picture at 0 among them: inside the
    // EEPROM and apart from each other.
    EepromSpace space(layout.eepromSize);
    struct Fixed {
        qsizetype index;
        qint64 address;
        qint64 length;
    };
    QList<Fixed> fixed;
    for (qsizetype i = 0; i < n; ++i) {
        const LayoutPicture& p = layout.pictures.at(i);
        if (!usable[i] || (!p.eeprom && !p.powerUp))
            continue;
        const qint64 address = p.eeprom.value_or(0);
        const qint64 length = plan.pictures.at(i).bytes;
        const qint64 past = address + length - layout.eepromSize;
        if (past > 0) {
            problems << QStringLiteral("%1: %2 at EEPROM address %3 pass the EEPROM's end (%4) "
                                       "by %5")
                            .arg(pictureName(p, i), bytes(length), QString::number(address),
                                 bytes(layout.eepromSize), bytes(past));
            usable[i] = false;
            plan.pictures[i].noRoom = true;
            continue;
        }
        plan.pictures[i].eeprom = std::uint32_t(address);
        plan.pictures[i].packed = true;
        fixed << Fixed{i, address, length};
    }
    std::stable_sort(fixed.begin(), fixed.end(),
                     [](const Fixed& a, const Fixed& b) { return a.address < b.address; });
    for (qsizetype a = 0; a < fixed.size(); ++a)
        for (qsizetype b = a + 1;
             b < fixed.size() && fixed[b].address < fixed[a].address + fixed[a].length; ++b) {
            const qint64 overlap =
                std::min(fixed[a].address + fixed[a].length, fixed[b].address + fixed[b].length) -
                fixed[b].address;
            problems << QStringLiteral("%1 (EEPROM %2) and %3 (EEPROM %4) overlap by %5")
                            .arg(pictureName(layout.pictures.at(fixed[a].index), fixed[a].index),
                                 range(fixed[a].address, fixed[a].length),
                                 pictureName(layout.pictures.at(fixed[b].index), fixed[b].index),
                                 range(fixed[b].address, fixed[b].length), bytes(overlap));
        }
    for (const Fixed& f : fixed)
        space.take(f.address, f.length);

    // The others, in file order, each at the lowest free address it fits.
    for (qsizetype i = 0; i < n; ++i) {
        const LayoutPicture& p = layout.pictures.at(i);
        if (!usable[i] || p.eeprom || p.powerUp)
            continue;
        const qint64 length = plan.pictures.at(i).bytes;
        if (const auto address = space.firstFit(length)) {
            plan.pictures[i].eeprom = std::uint32_t(*address);
            plan.pictures[i].packed = true;
            space.take(*address, length);
        } else {
            plan.pictures[i].noRoom = true;
            const qint64 largest = space.largestFree();
            problems << QStringLiteral("%1: %2 do not fit: the largest free space left in the "
                                       "EEPROM is %3, %4 short")
                            .arg(pictureName(p, i), bytes(length), bytes(largest),
                                 bytes(length - largest));
        }
    }
    qint64 total = 0;
    for (const PlannedPicture& p : std::as_const(plan.pictures))
        total += p.bytes;
    if (total > layout.eepromSize)
        problems << QStringLiteral("the pictures take %1 in all, %2 more than the EEPROM's %3")
                        .arg(bytes(total), bytes(total - layout.eepromSize),
                             bytes(layout.eepromSize));
    plan.used = total;
    if (!problems.isEmpty()) {
        planning.attempt = std::move(plan);
        return planning;
    }
    planning.plan = std::move(plan);
    return planning;
}

Planning planLayout(const Layout& layout, const PanelFormat& panel,
                    const std::atomic_bool* cancel) {
    return packLayout(layout, panel, convertLayoutPictures(layout, panel, cancel));
}

} // namespace orvik
