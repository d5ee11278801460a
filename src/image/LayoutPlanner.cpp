// SPDX-License-Identifier: GPL-3.0-or-later
// Planning a layout: its pictures converted in parallel, then packed into
// the EEPROM around the fixed ones and placed on the panel, every reason
// the layout cannot be planned collected.
#include "image/Layout.h"

#include "files/FileNames.h"
#include "files/MessageText.h"
#include "image/RunLength.h"
#include "link/Fields.h"

#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <map>
#include <new>

namespace orvik {

namespace {

QString bytes(qint64 n) {
    return grouped(n) + (n == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
}

QString pixels(qint64 n) {
    return grouped(n) + (n == 1 ? QStringLiteral(" pixel") : QStringLiteral(" pixels"));
}

bool isIdentifier(const QString& name) {
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return identifier.match(name).hasMatch();
}

// An EEPROM range, first and last byte, as the messages show it.
QString range(qint64 first, qint64 length) {
    return QStringLiteral("%1 to %2").arg(first).arg(first + length - 1);
}

// The EEPROM as the packing fills it: the stretches pictures take, each
// with the picture it holds, in address order, and the free ones between.
class EepromSpace {
public:
    struct Taken {
        qsizetype picture; // its index in the layout
        qint64 address;
        qint64 length;
        qint64 end() const { return address + length; }
    };

    explicit EepromSpace(qint64 size) : size_(size) {}

    qint64 size() const { return size_; }
    // Bytes a stretch from `address` would run past the EEPROM's end; 0 or
    // less when it ends inside.
    qint64 pastEnd(qint64 address, qint64 length) const { return address + length - size_; }

    // Taken after any that start at the same address.
    void take(const Taken& taken) {
        const auto at = std::upper_bound(
            taken_.begin(), taken_.end(), taken.address,
            [](qint64 address, const Taken& other) { return address < other.address; });
        taken_.insert(at, taken);
    }

    // Each two stretches taken that share a byte, the one starting first
    // (or taken first) first, and the bytes they share.
    template <typename Report> void forEachOverlap(const Report& report) const {
        for (qsizetype a = 0; a < taken_.size(); ++a)
            for (qsizetype b = a + 1; b < taken_.size() && taken_[b].address < taken_[a].end(); ++b)
                report(taken_[a], taken_[b],
                       std::min(taken_[a].end(), taken_[b].end()) - taken_[b].address);
    }

    // The lowest address from which `length` bytes are free.
    std::optional<qint64> firstFit(qint64 length) const {
        qint64 from = 0;
        for (const Taken& t : taken_) {
            if (t.address - from >= length)
                return from;
            from = std::max(from, t.end());
        }
        return size_ - from >= length ? std::optional<qint64>(from) : std::nullopt;
    }

    qint64 largestFree() const {
        qint64 from = 0, largest = 0;
        for (const Taken& t : taken_) {
            largest = std::max(largest, t.address - from);
            from = std::max(from, t.end());
        }
        return std::max(largest, size_ - from);
    }

private:
    qint64 size_;
    QList<Taken> taken_; // by address; in the order taken where addresses are equal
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

QFuture<ConvertedPicture> startConvertingLayout(const Layout& layout, const PanelFormat& panel,
                                                QThreadPool* pool) {
    // Each picture is read, fitted, dithered and encoded on a thread of the
    // pool, one a core: the conversion steps are plain functions. The
    // pictures are read from where the layout's own path puts them.
    Layout from;
    from.path = layout.path;
    return QtConcurrent::mapped(pool, layout.pictures, [from, panel](const LayoutPicture& picture) {
        return convertLayoutPicture(from, picture, panel);
    });
}

QList<ConvertedPicture> convertedPictures(const QFuture<ConvertedPicture>& conversion,
                                          qsizetype count) {
    QList<ConvertedPicture> results;
    results.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        if (conversion.isResultReadyAt(int(i))) {
            results << conversion.resultAt(int(i));
            continue;
        }
        ConvertedPicture left;
        left.problem = QStringLiteral("not converted: planning was stopped");
        results << left;
    }
    return results;
}

QList<ConvertedPicture> convertLayoutPictures(const Layout& layout, const PanelFormat& panel) {
    QFuture<ConvertedPicture> conversion = startConvertingLayout(layout, panel);
    conversion.waitForFinished();
    return convertedPictures(conversion, layout.pictures.size());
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

namespace {

// One packing of a layout, in steps: the plan as it grows, and every reason
// the layout cannot be planned, each step adding its own.
class Packing {
public:
    Packing(const Layout& layout, const PanelFormat& panel,
            const QList<ConvertedPicture>& converted)
        : layout_(layout), panel_(panel), converted_(converted), space_(layout.eepromSize),
          usable_(layout.pictures.size(), false) {
        plan_.panel = panel;
        plan_.eepromSize = layout.eepromSize;
    }

    // Names: C identifiers, unique as the header writes them (in capitals);
    // one power-up picture at most.
    void checkNames() {
        std::map<QString, qsizetype> names;
        for (qsizetype i = 0; i < count(); ++i) {
            const QString& name = picture(i).name;
            if (!isIdentifier(name)) {
                refuse(QStringLiteral("%1: the name is no C identifier (a letter or _, then "
                                      "letters, digits or _)")
                           .arg(nameOf(i)));
                continue;
            }
            const auto [first, isNew] = names.emplace(name.toUpper(), i);
            if (isNew)
                continue;
            const QString& other = picture(first->second).name;
            refuse(other == name ? QStringLiteral("pictures %1 and %2 are both named %3")
                                       .arg(first->second + 1)
                                       .arg(i + 1)
                                       .arg(quoted(name))
                                 : QStringLiteral("pictures %1 and %2 differ only in the case "
                                                  "of their names (%3, %4)")
                                       .arg(first->second + 1)
                                       .arg(i + 1)
                                       .arg(quoted(other), quoted(name)));
        }
        QStringList powerUps;
        for (const LayoutPicture& p : layout_.pictures)
            if (p.powerUp)
                powerUps << quoted(p.name);
        if (powerUps.size() > 1)
            refuse(QStringLiteral("only one picture is shown at power-up, not %1")
                       .arg(powerUps.join(QStringLiteral(", "))));
    }

    // Each picture on its own: converted, stored, placed on the panel; the
    // usable ones go on to the packing.
    void planEach() {
        for (qsizetype i = 0; i < count(); ++i) {
            plan_.pictures << planned(i);
            // Every reason is told: the place is checked all the same.
            const bool place = placed(i);
            usable_[i] = usable_[i] && place;
        }
    }

    // The fixed pictures, a power-up picture at 0 among them: inside the
    // EEPROM and apart from each other.
    void takeFixed() {
        for (qsizetype i = 0; i < count(); ++i) {
            const LayoutPicture& p = picture(i);
            if (!usable_[i] || !isFixed(p))
                continue;
            const qint64 address = p.eeprom.value_or(0);
            const qint64 length = plan_.pictures.at(i).bytes;
            if (const qint64 past = space_.pastEnd(address, length); past > 0) {
                refuse(QStringLiteral("%1: %2 at EEPROM address %3 pass the EEPROM's end (%4) "
                                      "by %5")
                           .arg(nameOf(i), bytes(length), QString::number(address),
                                bytes(space_.size()), bytes(past)));
                noRoom(i);
                continue;
            }
            packAt(i, address);
        }
        space_.forEachOverlap(
            [&](const EepromSpace::Taken& a, const EepromSpace::Taken& b, qint64 shared) {
                refuse(QStringLiteral("%1 (EEPROM %2) and %3 (EEPROM %4) overlap by %5")
                           .arg(nameOf(a.picture), range(a.address, a.length), nameOf(b.picture),
                                range(b.address, b.length), bytes(shared)));
            });
    }

    // The others, in file order, each at the lowest free address it fits.
    void packOthers() {
        for (qsizetype i = 0; i < count(); ++i) {
            if (!usable_[i] || isFixed(picture(i)))
                continue;
            const qint64 length = plan_.pictures.at(i).bytes;
            if (const auto address = space_.firstFit(length)) {
                packAt(i, *address);
                continue;
            }
            const qint64 largest = space_.largestFree();
            refuse(QStringLiteral("%1: %2 do not fit: the largest free space left in the "
                                  "EEPROM is %3, %4 short")
                       .arg(nameOf(i), bytes(length), bytes(largest), bytes(length - largest)));
            noRoom(i);
        }
    }

    // The bytes of every converted picture, packed or not, against the
    // EEPROM's: what a refused layout has to shed.
    void countBytes() {
        plan_.used = 0;
        for (const PlannedPicture& p : std::as_const(plan_.pictures))
            plan_.used += p.bytes;
        if (const qint64 over = plan_.used - space_.size(); over > 0)
            refuse(QStringLiteral("the pictures take %1 in all, %2 more than the EEPROM's %3")
                       .arg(bytes(plan_.used), bytes(over), bytes(space_.size())));
    }

    Planning result() && {
        Planning planning;
        planning.problems = std::move(problems_);
        if (planning.problems.isEmpty())
            planning.plan = std::move(plan_);
        else
            planning.attempt = std::move(plan_);
        return planning;
    }

private:
    qsizetype count() const { return layout_.pictures.size(); }
    const LayoutPicture& picture(qsizetype i) const { return layout_.pictures.at(i); }
    QString nameOf(qsizetype i) const { return pictureName(picture(i).name, i); }
    // Stored at an address of its own choosing rather than packed.
    static bool isFixed(const LayoutPicture& p) { return p.eeprom || p.powerUp; }

    void refuse(const QString& problem) { problems_ << problem; }

    void packAt(qsizetype i, qint64 address) {
        plan_.pictures[i].eeprom = std::uint32_t(address);
        plan_.pictures[i].packed = true;
        space_.take({i, address, plan_.pictures.at(i).bytes});
    }

    void noRoom(qsizetype i) {
        usable_[i] = false;
        plan_.pictures[i].noRoom = true;
    }

    // The picture as converted and stored, its sizes and bytes; usable when
    // it was converted and may be stored as the layout asks.
    PlannedPicture planned(qsizetype i) {
        const LayoutPicture& p = picture(i);
        PlannedPicture planned;
        planned.name = p.name;
        planned.powerUp = p.powerUp;
        planned.at = p.at;
        const ConvertedPicture& c = i < converted_.size() ? converted_.at(i) : ConvertedPicture{};
        if (!c.problem.isEmpty() || c.raw.isEmpty()) {
            refuse(QStringLiteral("%1: %2").arg(
                nameOf(i), c.problem.isEmpty() ? QStringLiteral("not converted") : c.problem));
            return planned;
        }
        usable_[i] = true;
        planned.raw = c.raw;
        planned.width = c.width;
        planned.height = c.height;
        planned.blockWidthBytes = int(c.raw.size() / std::max(c.height, 1));
        // Auto takes the stream only when it is smaller: raw on a tie, which
        // the module shows without unpacking.
        planned.compressed =
            !p.powerUp &&
            (p.store == Store::Compressed ||
             (p.store == Store::Auto && !c.stream.isEmpty() && c.stream.size() < c.raw.size()));
        if (p.powerUp && p.store == Store::Compressed) {
            refuse(QStringLiteral("%1: a power-up picture is stored raw: the module shows "
                                  "it without unpacking it (\"store\" is \"compressed\")")
                       .arg(nameOf(i)));
            usable_[i] = false;
        }
        planned.stored = planned.compressed ? c.stream : c.raw;
        planned.bytes = planned.stored.size();
        return planned;
    }

    // The converted picture placed on the panel where the layout puts it,
    // and a power-up picture as the module shows it; false, each reason
    // told, when it cannot be.
    bool placed(qsizetype i) {
        if (plan_.pictures.at(i).width == 0)
            return false;
        const LayoutPicture& p = picture(i);
        PlannedPicture& planned = plan_.pictures[i];
        bool ok = true;
        if (planned.width > panel_.width) {
            refuse(QStringLiteral("%1: %2 wide, wider than the panel (%3)")
                       .arg(nameOf(i), pixels(planned.width), pixels(panel_.width)));
            ok = false;
        } else if (p.at) {
            const auto display =
                displayAddressAt(panel_, *p.at, QSize(planned.width, planned.height), nameOf(i));
            if (display) {
                planned.display = *display;
            } else {
                refuse(display.problem);
                ok = false;
            }
        }
        if (p.powerUp && planned.width < panel_.width) {
            refuse(QStringLiteral("%1: a power-up picture fills the panel's full width, "
                                  "%2; it is %3 wide")
                       .arg(nameOf(i), pixels(panel_.width), pixels(planned.width)));
            ok = false;
        }
        if (p.powerUp && p.eeprom && *p.eeprom != 0) {
            refuse(QStringLiteral("%1: a power-up picture is at EEPROM address 0, not %2")
                       .arg(nameOf(i), QString::number(*p.eeprom)));
            ok = false;
        }
        return ok;
    }

    const Layout& layout_;
    const PanelFormat& panel_;
    const QList<ConvertedPicture>& converted_;
    EepromSpace space_;
    LayoutPlan plan_;
    QStringList problems_;
    // Whether each picture may still be packed: converted, stored as asked,
    // placed, and not yet refused for want of room.
    QList<bool> usable_;
};

} // namespace

Planning packLayout(const Layout& layout, const PanelFormat& panel,
                    const QList<ConvertedPicture>& converted) {
    Packing packing(layout, panel, converted);
    packing.checkNames();
    packing.planEach();
    packing.takeFixed();
    packing.packOthers();
    packing.countBytes();
    return std::move(packing).result();
}

Planning planLayout(const Layout& layout, const PanelFormat& panel) {
    return packLayout(layout, panel, convertLayoutPictures(layout, panel));
}

} // namespace orvik
