// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "files/Checked.h"
#include "image/Conversion.h"
#include "image/PanelFormat.h"
#include "registers/RegisterSet.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <cstdint>
#include <optional>

namespace orvik {

// Several pictures kept in the module's EEPROM: a layout file names them,
// the planner converts them for the panel, packs them into the EEPROM and
// gives the map of what is stored where, and the map is handed on as an
// EEPROM image, a JSON map and a C header for a product's firmware. Nothing
// here touches the link or a window; the functions are plain functions of
// their arguments and may run on any thread.
//
// The files: LayoutFile.cpp (reading and writing the layout file),
// LayoutPlanner.cpp (converting and packing) and LayoutExport.cpp (the map,
// the EEPROM image, the header and the panel as the plan leaves it).

// How a picture is stored: as its raw rows, as the run-length stream, or
// whichever of the two is smaller (raw when they are equal).
enum class Store { Raw, Compressed, Auto };
// "raw", "compressed", "auto".
QString storeName(Store store);
std::optional<Store> storeFromName(const QString& name);

// The EEPROM of the 1-Mbit part, and the largest the 24-bit address reaches.
inline constexpr qint64 DefaultEepromSize = 131072;
inline constexpr qint64 MaxEepromSize = qint64(1) << 24;

// One picture of a layout, as the layout file gives it.
struct LayoutPicture {
    QString name; // a C identifier, unique in the layout
    QString file; // as written in the layout: relative to the layout's folder
    // The conversion's choices, as orvik convert takes them; the same
    // defaults.
    ConversionOptions conversion;
    Store store = Store::Auto;
    std::optional<std::uint32_t> eeprom; // a fixed EEPROM address; else packed
    std::optional<QPoint> at;            // its place on the panel, in pixels
    bool powerUp = false;                // the picture the module shows at power-up

    bool operator==(const LayoutPicture&) const = default;
};

// How messages name the picture at `index` (from 0) of a layout: by its
// name, "picture "icon"", or by its place, "picture 3", when it has none.
QString pictureName(const QString& name, qsizetype index);

struct Layout {
    // The layout file itself, for the messages and for the paths in it,
    // which are relative to its folder. Empty: the current folder.
    QString path;
    QString panel; // a register file giving the panel's format, as written; empty: none
    // The panel's format written into the layout itself, instead of a
    // register file.
    std::optional<PanelFormat> panelFormat;
    qint64 eepromSize = DefaultEepromSize;
    QList<LayoutPicture> pictures; // in file order, the order of packing

    // A path of the layout (a picture or the panel's register file) as it
    // is opened: relative paths taken from the layout file's folder.
    QString resolved(const QString& file) const;

    bool operator==(const Layout&) const = default;
};

// Reads the layout file (JSON). A refusal names the file and the line of
// a syntax error, or the picture and the field that is wrong.
Checked<Layout> readLayoutFile(const QString& path);
// The same from the file's bytes; `path` names it and anchors its paths.
Checked<Layout> parseLayout(const QByteArray& json, const QString& path);
// The layout file's bytes: JSON that parseLayout reads back to the same
// layout; fields at their defaults are left out. Save it with
// saveFileAtomically.
QByteArray layoutFileContent(const Layout& layout);

// A file a layout reads besides itself, as it is opened, and what it is
// to the layout ("the picture "logo"", "the panel's register file"):
// a file written over one of them would lose it.
struct LayoutInput {
    QString path;
    QString what;
};
QList<LayoutInput> layoutInputs(const Layout& layout);

// The panel a layout is planned for: `given` when the user gave one
// (--registers, --from-module, or a window's choice), else the one the
// layout gives (its register file, or its format written out). A layout
// that gives none is refused with the reason: planned for a guess, every
// picture and the header's numbers would be for another panel.
Checked<PanelFormat> layoutPanelFormat(const Layout& layout,
                                       const std::optional<PanelFormat>& given);

// One picture converted for the panel, exactly as orvik convert converts
// it: its size and its bytes in both forms, not its images, so that a
// layout of many pictures holds little more than what the EEPROM gets; or
// why it could not be converted.
struct ConvertedPicture {
    QSize pictureSize; // the picture's own, as read
    int width = 0;     // converted, in pixels
    int height = 0;
    QByteArray raw;    // the rows in sending order
    QByteArray stream; // the run-length stream and the 0 byte the download ends it with
    // A missing or unreadable file, a size the panel's depth cannot take,
    // not enough memory.
    QString problem;
};
// Converts one picture of the layout; any thread. Memory that runs out is
// its problem: "not enough memory for a picture of 4095 x 4097".
ConvertedPicture convertLayoutPicture(const Layout& layout, const LayoutPicture& picture,
                                      const PanelFormat& panel);
// Begins converting every picture of the layout on the threads of `pool`,
// in parallel across the cores: one result a picture, in file order. The
// pictures not yet begun when the future is cancelled are left out.
QFuture<ConvertedPicture> startConvertingLayout(const Layout& layout, const PanelFormat& panel,
                                                QThreadPool* pool = QThreadPool::globalInstance());
// The results of a finished conversion (startConvertingLayout) of `count`
// pictures, in file order; a picture left out by cancelling has the problem
// "not converted: planning was stopped".
QList<ConvertedPicture> convertedPictures(const QFuture<ConvertedPicture>& conversion,
                                          qsizetype count);
// startConvertingLayout, waited for.
QList<ConvertedPicture> convertLayoutPictures(const Layout& layout, const PanelFormat& panel);

// A picture as the plan stores and shows it.
struct PlannedPicture {
    QString name;
    std::uint32_t eeprom = 0; // EEPROM address
    qint64 bytes = 0;         // bytes stored (a stream with its closing 0 byte)
    bool compressed = false;
    int width = 0; // in pixels
    int height = 0;
    int blockWidthBytes = 0; // bytes a row: what the block transfer takes (less 1)
    std::optional<QPoint> at;
    std::optional<std::uint32_t> display; // display address, when placed
    bool powerUp = false;
    QByteArray stored; // the bytes written into the EEPROM from `eeprom` on
    QByteArray raw;    // the rows in sending order (unpackedRows), for previews
    // It has its EEPROM address: every picture of a plan; in a refused
    // layout's attempt, only those the packing found room for.
    bool packed = false;
    // Refused for want of room: no free space was large enough, or a fixed
    // address puts it past the EEPROM's end.
    bool noRoom = false;
};

// Where every picture of a layout goes: the map.
struct LayoutPlan {
    PanelFormat panel;
    qint64 eepromSize = DefaultEepromSize;
    qint64 used = 0;                // bytes stored in all
    QList<PlannedPicture> pictures; // in file order
};

// A plan, or every reason the layout cannot be planned (not only the
// first), each naming the picture and the numbers.
struct Planning {
    std::optional<LayoutPlan> plan;
    QStringList problems;
    // When refused: the plan as far as it went, for the user to see what to
    // shrink. Each converted picture's size and store (a picture that could
    // not be converted has none), the address of each that was packed, and
    // `used`, the bytes of every picture, which may pass eepromSize.
    LayoutPlan attempt;
    explicit operator bool() const { return plan.has_value(); }
};

// Packs the converted pictures (in file order, as convertLayoutPictures
// gives them): the fixed ones at their addresses, the others each at the
// lowest free address where it fits, in file order; places them on the
// panel. Refuses: a picture that does not fit (by how many bytes), fixed
// pictures that overlap or pass the EEPROM's end, a place outside the
// panel or a picture wider than it, an x off a byte boundary at 1, 2 or 4
// bits (with the nearest good ones), a duplicate or non-identifier name, a
// missing or unreadable file, and a power-up picture that is not raw, not
// the panel's full width or not at address 0. The same layout always gives
// the same plan.
Planning packLayout(const Layout& layout, const PanelFormat& panel,
                    const QList<ConvertedPicture>& converted);
// convertLayoutPictures, then packLayout.
Planning planLayout(const Layout& layout, const PanelFormat& panel);

// The display address of a block whose top left pixel is at `at`: y x
// pitch + x x depth / 8, the pitch being the panel's width x depth / 8
// bytes. Refused, in words naming `what`, when the block of `size` pixels
// does not lie wholly on the panel or x is off a byte boundary (with the
// nearest good ones).
Checked<std::uint32_t> displayAddressAt(const PanelFormat& panel, QPoint at, QSize size,
                                        const QString& what);

// The EEPROM image: eepromSize bytes, FF where nothing is stored, each
// picture's bytes at its address; what the EEPROM holds once the layout has
// been sent.
QByteArray eepromImage(const LayoutPlan& plan);

// The map as JSON: eepromSize, used, and pictures (name, eeprom, bytes,
// store, width, height, blockWidthBytes, and at and display when placed).
QByteArray mapJson(const LayoutPlan& plan);

// A C header for the firmware (C99): per picture its EEPROM address, block
// width - 1 and height - 1 as the block transfer takes them, whether it is
// compressed, and its display address when placed. `source` names the
// layout file in its opening comment; `guard` is the include guard's name
// (empty: ORVIK_LAYOUT_H).
QByteArray firmwareHeader(const LayoutPlan& plan, const QString& source, const QString& guard);
// The include guard for a header file's name: its name in capitals, each
// character that is no letter or digit an underscore ("layout.h" gives
// LAYOUT_H); never the name of one of the header's defines.
QString headerGuard(const QString& fileName);

// What the panel shows once every placed picture has been shown, in file
// order, on a display memory cleared to 0 (as at power-up): pixel for pixel
// what the module shows.
QImage planPanelImage(const LayoutPlan& plan);

// The power-up block registers 72 to 75 for a picture: block width in bytes
// - 1 and height - 1, low byte first, set in `registers`.
void setPowerUpBlock(RegisterValues& registers, const PlannedPicture& picture);

} // namespace orvik
