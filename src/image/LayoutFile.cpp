// SPDX-License-Identifier: GPL-3.0-or-later
// The layout file: JSON naming the panel, the EEPROM's size and the
// pictures, read with every problem named by its line or its picture and
// field, and written back in the same form.
#include "image/Layout.h"

#include "files/FileNames.h"
#include "files/MessageText.h"
#include "image/HexColour.h"
#include "link/Fields.h"
#include "registers/RegisterFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>
#include <cmath>

namespace orvik {

namespace {

// A layout file is a few lines a picture: more than this is no layout.
constexpr qint64 MaxLayoutFileBytes = 4 << 20;
// A place on the panel: the block transfer's extent is 16 bits.
constexpr qint64 MaxPlace = 65535;
// A panel as the registers can set it up: (register 3 + 1) x 8 pixels wide,
// registers 4 and 5 + 1 rows high.
constexpr qint64 MinPanelWidth = 8;
// Register 3 at its highest, 255, gives 256 x 8 = 2048 pixels.
constexpr qint64 MaxPanelWidth = 256 * 8;
// Two 8-bit registers hold at most 65535, and the extra 1 makes 65536 rows.
constexpr qint64 MaxPanelHeight = 65536;

// What is wrong with one layout, each problem prefixed with where it is.
class Problems {
public:
    explicit Problems(const QString& path) : file_(shownFileName(path)) {}

    void inFile(const QString& problem) { list_ << QStringLiteral("%1: %2").arg(file_, problem); }
    // The name is taken from the JSON object and not from the picture being read, so a message has
    // it whatever has been read so far. A missing name, or one that is no text, comes out empty,
    // and pictureName falls back to the number: index 2 is "picture 3".
    void inPicture(qsizetype index, const QJsonObject& picture, const QString& problem) {
        const QString which = pictureName(picture.value(QStringLiteral("name")).toString(), index);
        list_ << QStringLiteral("%1, %2: %3").arg(file_, which, problem);
    }
    bool any() const { return !list_.isEmpty(); }
    // One problem a line, in the order they were found.
    QString text() const { return list_.join(QLatin1Char('\n')); }

private:
    QString file_;
    QStringList list_;
};

// How a JSON value is shown in a message.
QString shown(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return quoted(value.toString());
    case QJsonValue::Double:
        // 17 significant digits tell any two doubles apart, so a number just off a whole one is
        // not shown as the whole number the message asks for.
        return QString::number(value.toDouble(), 'g', 17);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
        return QStringLiteral("a list");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    // An absent key arrives here as Undefined, which makes the message for a missing width end in
    // "not nothing".
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

// The value as an integer, or nothing when it is no JSON number, has a fraction or is out of
// range: 16 and 16.0 pass, 16.5 and the text "16" do not.
std::optional<qint64> wholeNumber(const QJsonValue& value, qint64 min, qint64 max) {
    if (!value.isDouble())
        return std::nullopt;
    const double v = value.toDouble();
    // The range is tested on the double, before the cast, since casting a double too large for
    // qint64 is undefined. The bounds used in this code are small enough for a double to hold
    // exactly.
    if (std::floor(v) != v || v < double(min) || v > double(max))
        return std::nullopt;
    return qint64(v);
}

QString wholeNumberWanted(const QString& key, qint64 min, qint64 max, const QJsonValue& value) {
    // The user's value goes in last: a %1 inside it is then no longer looked at by a following arg
    // call.
    return QStringLiteral("%1 takes a whole number from %2 to %3, not %4")
        .arg(quoted(key))
        .arg(min)
        .arg(max)
        .arg(shown(value));
}

// The keys of an object that the layout does not know: a misspelt key
// would otherwise be passed over without a word.
QStringList unknownKeys(const QJsonObject& object, const QStringList& known) {
    QStringList unknown;
    // The comparison is exact, capitals included, so "Width" counts as unknown.
    for (const QString& key : object.keys())
        if (!known.contains(key))
            unknown << quoted(key);
    return unknown;
}

QString unknownKeysProblem(const QStringList& unknown, const QStringList& known) {
    return QStringLiteral("unknown key%1 %2 (the keys are %3)")
        .arg(unknown.size() > 1 ? QStringLiteral("s") : QString(),
             unknown.join(QStringLiteral(", ")), known.join(QStringLiteral(", ")));
}

// This list both decides which keys are accepted and is quoted in the message. A key that
// readPanel learns to read must be added here too, or files using it are refused.
const QStringList panelKeys{QStringLiteral("width"), QStringLiteral("height"),
                            QStringLiteral("bitsPerPixel"), QStringLiteral("colours")};

// The panel's format written out: its size, its depth and, at 1, 2 and 4
// bits, the 16 colours of its table; every problem added to `problems`.
std::optional<PanelFormat> readPanel(const QJsonObject& object, const QString& path,
                                     Problems& problems) {
    const auto problem = [&](const QString& text) {
        problems.inFile(QStringLiteral("\"panel\": %1").arg(text));
    };
    // Kept apart from `problems`, which may already hold entries from other parts of the file.
    // Reading goes on after a fault, so one pass reports them all.
    bool ok = true;
    if (const QStringList unknown = unknownKeys(object, panelKeys); !unknown.isEmpty()) {
        problem(unknownKeysProblem(unknown, panelKeys));
        ok = false;
    }
    PanelFormat format;
    const QJsonValue width = object.value(QStringLiteral("width"));
    const auto w = wholeNumber(width, MinPanelWidth, MaxPanelWidth);
    // Register 3 counts in steps of 8 pixels: 104 is 13 steps and passes, 100 is refused. It also
    // makes a line whole bytes at every depth, even 1 bit.
    if (!w || *w % 8 != 0) {
        problem(QStringLiteral("\"width\" takes a multiple of 8 from %1 to %2, not %3")
                    .arg(MinPanelWidth)
                    .arg(MaxPanelWidth)
                    .arg(shown(width)));
        ok = false;
    }
    const QJsonValue height = object.value(QStringLiteral("height"));
    const auto h = wholeNumber(height, 1, MaxPanelHeight);
    if (!h) {
        problem(wholeNumberWanted(QStringLiteral("height"), 1, MaxPanelHeight, height));
        ok = false;
    }
    const QJsonValue depth = object.value(QStringLiteral("bitsPerPixel"));
    std::optional<qint64> d = wholeNumber(depth, 1, 8);
    // 3, 5, 6 and 7 pass the range test but are no depth; dropping them here gives them the same
    // message as a missing or misplaced value.
    if (d && *d != 1 && *d != 2 && *d != 4 && *d != 8)
        d.reset();
    if (!d) {
        problem(QStringLiteral("\"bitsPerPixel\" takes 1, 2, 4 or 8, not %1").arg(shown(depth)));
        ok = false;
    }
    const QJsonValue colours = object.value(QStringLiteral("colours"));
    // The table is required below 8 bits and still checked when given at 8. With an unreadable
    // depth and no colours nothing is said about them, as it is not known whether they are needed.
    if (!colours.isUndefined() || (d && *d < 8)) {
        const QJsonArray list = colours.toArray();
        // For anything but a list toArray gives an empty one, so the loop does not run. The count
        // is checked before the loop, which keeps the index inside the table.
        bool read = colours.isArray() && list.size() == ColourCount;
        for (qsizetype i = 0; read && i < list.size(); ++i) {
            const auto colour = colourFromHex(list.at(i).toString());
            // Cutting to four bits and multiplying by 17 repeats the upper hex digit: FF8C07 is
            // kept as FF8800. Reading FF8800 again changes nothing, so a table written by
            // layoutFileContent comes back the same.
            read = list.at(i).isString() && colour.has_value();
            // As the panel shows it: each component's upper four bits.
            if (read)
                format.table[std::size_t(i)] =
                    qRgb((qRed(*colour) >> 4) * 17, (qGreen(*colour) >> 4) * 17,
                         (qBlue(*colour) >> 4) * 17);
        }
        if (!read) {
            problem(
                QStringLiteral("\"colours\" takes the %1 colours of the panel's table, each "
                               "RRGGBB in hexadecimal%2")
                    .arg(ColourCount)
                    .arg(d && *d < 8 ? QStringLiteral(", at %1 bits a pixel").arg(*d) : QString()));
            ok = false;
        }
    }
    // Past this point w, h and d all hold values, since each missing one has cleared `ok`; the
    // dereferences below depend on it.
    if (!ok)
        return std::nullopt;
    format.width = int(*w);
    format.height = int(*h);
    format.bitsPerPixel = int(*d);
    format.source = QStringLiteral("the layout %1").arg(shownFileName(path));
    return format;
}

const QStringList layoutKeys{QStringLiteral("panel"), QStringLiteral("eepromSize"),
                             QStringLiteral("pictures")};
// Every key readPicture looks up must stand here, the names from conversionChoiceNames included;
// one left out would be reported as unknown even though it is read.
const QStringList pictureKeys{QStringLiteral("name"),   QStringLiteral("file"),
                              QStringLiteral("size"),   QStringLiteral("fit"),
                              QStringLiteral("dither"), QStringLiteral("background"),
                              QStringLiteral("store"),  QStringLiteral("eeprom"),
                              QStringLiteral("at"),     QStringLiteral("powerUp")};

// One picture's fields; every problem is added to `problems`.
LayoutPicture readPicture(qsizetype index, const QJsonObject& object, Problems& problems) {
    // Starts from the defaults, so a field left out, or refused below, keeps its default. A
    // refused one never reaches the caller: parseLayout gives no layout once a problem is noted.
    LayoutPicture picture;
    const auto problem = [&](const QString& text) { problems.inPicture(index, object, text); };
    if (const QStringList unknown = unknownKeys(object, pictureKeys); !unknown.isEmpty())
        problem(unknownKeysProblem(unknown, pictureKeys));
    // A text field: required or not, and what it becomes.
    const auto text = [&](const QString& key, bool required) -> std::optional<QString> {
        const QJsonValue value = object.value(key);
        // Only an absent key is Undefined. A key given as null is present, and is refused below as
        // the wrong type.
        if (value.isUndefined()) {
            if (required)
                problem(QStringLiteral("%1 is missing").arg(quoted(key)));
            return std::nullopt;
        }
        // An empty text is refused here only for a required field; for the others it goes on to
        // the reader of that field, which judges it.
        if (!value.isString() || (required && value.toString().isEmpty())) {
            problem(QStringLiteral("%1 takes a text, not %2").arg(quoted(key), shown(value)));
            return std::nullopt;
        }
        return value.toString();
    };
    picture.name = text(QStringLiteral("name"), true).value_or(QString());
    picture.file = text(QStringLiteral("file"), true).value_or(QString());
    // These choices share one reader, readConversionChoice, which fills picture.conversion and
    // returns the reason for a refusal, or an empty text when it took the value.
    for (const QString& name : conversionChoiceNames())
        if (const auto value = text(name, false))
            if (const QString refused =
                    readConversionChoice(name, *value, quoted(name), picture.conversion);
                !refused.isEmpty())
                problem(refused);
    if (const auto store = text(QStringLiteral("store"), false)) {
        if (const auto value = storeFromName(*store))
            picture.store = *value;
        else
            problem(QStringLiteral("\"store\" takes raw, compressed or auto, not %1")
                        .arg(quoted(*store)));
    }
    // Only the 24-bit range is checked here; whether the picture fits the layout's EEPROM is left
    // to the packing. Address 0 is a fixed address like any other, different from a key left out.
    if (const QJsonValue eeprom = object.value(QStringLiteral("eeprom")); !eeprom.isUndefined()) {
        if (const auto value = wholeNumber(eeprom, 0, MaxAddress24))
            picture.eeprom = std::uint32_t(*value);
        else
            problem(wholeNumberWanted(QStringLiteral("eeprom"), 0, MaxAddress24, eeprom));
    }
    if (const QJsonValue at = object.value(QStringLiteral("at")); !at.isUndefined()) {
        // Nothing here needs a check first: toArray gives an empty list for any other value, and
        // at() beyond the end gives Undefined, which wholeNumber turns down. The size test below
        // is what refuses a third number, as in [8, 16, 24].
        const QJsonArray place = at.toArray();
        const auto x = wholeNumber(place.at(0), 0, MaxPlace);
        const auto y = wholeNumber(place.at(1), 0, MaxPlace);
        if (at.isArray() && place.size() == 2 && x && y)
            picture.at = QPoint(int(*x), int(*y));
        else
            problem(QStringLiteral("\"at\" takes [x, y]: two whole numbers of pixels from 0 to "
                                   "%1, not %2")
                        .arg(MaxPlace)
                        .arg(at.isArray() ? QString::fromUtf8(
                                                QJsonDocument(place).toJson(QJsonDocument::Compact))
                                          : shown(at)));
    }
    if (const QJsonValue powerUp = object.value(QStringLiteral("powerUp"));
        !powerUp.isUndefined()) {
        // Only a JSON boolean counts: 1 and "true" are refused.
        if (powerUp.isBool())
            picture.powerUp = powerUp.toBool();
        else
            problem(QStringLiteral("\"powerUp\" takes true or false, not %1").arg(shown(powerUp)));
    }
    return picture;
}

// The line and column (from 1) of a byte offset in the file.
QString placeOf(const QByteArray& json, int offset) {
    const QByteArray before = json.left(std::clamp<qsizetype>(offset, 0, json.size()));
    const qsizetype lineStart = before.lastIndexOf('\n') + 1;
    // The column counts decoded characters and not bytes, so an é before the place moves it by
    // one, although it takes two bytes in UTF-8.
    return QStringLiteral("line %1, column %2")
        .arg(before.count('\n') + 1)
        .arg(QString::fromUtf8(before.mid(lineStart)).size() + 1);
}

// The keys given a second time in one object of a JSON text that parses,
// each with the offset of its second giving: the parser keeps the last
// value without a word, which would pass a slip over as an unknown key
// would be.
QList<std::pair<QString, qsizetype>> repeatedKeys(const QByteArray& json) {
    // One open bracket of the text. Each object has its own set of keys, so the same key in two
    // pictures is no repeat; a list has a level too, so that the commas in it do not announce a
    // key.
    struct Level {
        bool object = false;
        bool keyNext = false; // the next string is a key
        QSet<QString> keys;
    };
    QList<std::pair<QString, qsizetype>> repeated;
    QList<Level> levels;
    // A plain scan without syntax checks, which holds only because parseLayout calls it after the
    // parser has accepted the text. In {"a":1,"b":{"a":2},"a":3} the inner a belongs to another
    // level, and the last one is reported with offset 19.
    for (qsizetype i = 0; i < json.size(); ++i) {
        switch (json.at(i)) {
        case '{':
            // The first string in an object is a key; later ones are announced by the comma before
            // them.
            levels.append({true, true, {}});
            break;
        case '[':
            levels.append({false, false, {}});
            break;
        case '}':
        case ']':
            if (!levels.isEmpty())
                levels.removeLast();
            break;
        case ',':
            // Inside a list a comma is followed by another value, so the flag stays off there.
            if (!levels.isEmpty() && levels.last().object)
                levels.last().keyNext = true;
            break;
        case '"': {
            const qsizetype start = i;
            // Runs to the closing quote, so that brackets and commas inside a text are not
            // counted. A backslash takes the next character with it, which keeps an escaped quote
            // from ending the string.
            for (++i; i < json.size() && json.at(i) != '"'; ++i)
                if (json.at(i) == '\\')
                    ++i;
            if (levels.isEmpty() || !levels.last().keyNext)
                break;
            levels.last().keyNext = false;
            // The key as the parser reads it, escapes and all.
            const QString key = QJsonDocument::fromJson('[' + json.mid(start, i - start + 1) + ']')
                                    .array()
                                    .at(0)
                                    .toString();
            // A third giving is reported again, with its own offset, since the key stays in the
            // set.
            if (levels.last().keys.contains(key))
                repeated.append({key, start});
            else
                levels.last().keys.insert(key);
            break;
        }
        default:
            break;
        }
    }
    return repeated;
}

} // namespace

QString pictureName(const QString& name, qsizetype index) {
    return name.isEmpty() ? QStringLiteral("picture %1").arg(index + 1)
                          : QStringLiteral("picture %1").arg(quoted(name));
}

QString storeName(Store store) {
    switch (store) {
    case Store::Raw:
        return QStringLiteral("raw");
    case Store::Compressed:
        return QStringLiteral("compressed");
    case Store::Auto:
        return QStringLiteral("auto");
    }
    return {};
}

std::optional<Store> storeFromName(const QString& name) {
    // Searching through storeName keeps one spelling for reading and writing. The match is exact,
    // so "Raw" gives nothing.
    for (Store store : {Store::Raw, Store::Compressed, Store::Auto})
        if (storeName(store) == name)
            return store;
    return std::nullopt;
}

QString Layout::resolved(const QString& file) const {
    // An empty file stays empty instead of turning into the folder's name.
    if (path.isEmpty() || file.isEmpty() || QDir::isAbsolutePath(file))
        return file;
    // For "designs/a.json" the folder is "designs" and logo.png becomes designs/logo.png. A bare
    // "a.json" has the folder ".", and the name is left as it is, without "./" before it in
    // messages.
    const QString folder = QFileInfo(path).path();
    return folder == QLatin1String(".") ? file : folder + QLatin1Char('/') + file;
}

Checked<Layout> readLayoutFile(const QString& path) {
    const auto refused = [&](const QString& reason) {
        return Checked<Layout>{
            std::nullopt, QStringLiteral("Cannot read %1: %2").arg(shownFileName(path), reason)};
    };
    // The kind is looked at before opening, since reading from something like a pipe could wait
    // without end. It also gives each case its own reason.
    const FileKind kind = fileKind(path);
    if (!kind.exists)
        return refused(QStringLiteral("no such file"));
    if (kind.isDirectory)
        return refused(QStringLiteral("it is a directory"));
    if (!kind.isFile)
        return refused(QStringLiteral("it is not a plain file"));
    if (kind.size > MaxLayoutFileBytes)
        return refused(QStringLiteral("%1 bytes is too long for a layout (at most %2)")
                           .arg(kind.size)
                           .arg(MaxLayoutFileBytes));
    QFile file;
    if (const QString problem = openFile(file, path, QIODevice::ReadOnly); !problem.isEmpty())
        return refused(problem);
    // One byte more than allowed is asked for, because the file may have grown since its size was
    // taken: 4194304 bytes pass, and a byte beyond that shows it is too long.
    const QByteArray json = file.read(MaxLayoutFileBytes + 1);
    if (json.size() > MaxLayoutFileBytes)
        return refused(QStringLiteral("it is too long for a layout (more than %1 bytes)")
                           .arg(MaxLayoutFileBytes));
    return parseLayout(json, path);
}

Checked<Layout> parseLayout(const QByteArray& json, const QString& path) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // A syntax error ends the reading, as there is no document to look into. The later faults are
    // collected and reported together.
    if (error.error != QJsonParseError::NoError)
        return {std::nullopt,
                QStringLiteral("Cannot read %1: %2: %3")
                    .arg(shownFileName(path), placeOf(json, error.offset), error.errorString())};
    if (!document.isObject())
        return {std::nullopt,
                QStringLiteral("Cannot read %1: a layout is a JSON object with \"pictures\"")
                    .arg(shownFileName(path))};
    const QJsonObject top = document.object();
    Layout layout;
    layout.path = path;
    Problems problems(path);
    // The scan needs the raw bytes: the parsed document has kept just one value for each key, with
    // no trace of the other.
    for (const auto& [key, offset] : repeatedKeys(json))
        problems.inFile(QStringLiteral("%1: %2 is given twice (a key is given once)")
                            .arg(placeOf(json, int(offset)), quoted(key)));
    if (const QStringList unknown = unknownKeys(top, layoutKeys); !unknown.isEmpty())
        problems.inFile(unknownKeysProblem(unknown, layoutKeys));
    // Only the name of a register file is stored here. The file itself is read by
    // layoutPanelFormat, so a layout can be parsed while its register file is missing.
    if (const QJsonValue panel = top.value(QStringLiteral("panel")); !panel.isUndefined()) {
        if (panel.isString() && !panel.toString().isEmpty())
            layout.panel = panel.toString();
        else if (panel.isObject())
            layout.panelFormat = readPanel(panel.toObject(), path, problems);
        else
            problems.inFile(QStringLiteral("\"panel\" takes the name of a register file, or the "
                                           "panel's {\"width\", \"height\", \"bitsPerPixel\", "
                                           "\"colours\"}, not %1")
                                .arg(shown(panel)));
    }
    if (const QJsonValue size = top.value(QStringLiteral("eepromSize")); !size.isUndefined()) {
        if (const auto value = wholeNumber(size, 1, MaxEepromSize))
            layout.eepromSize = *value;
        else
            problems.inFile(
                wholeNumberWanted(QStringLiteral("eepromSize"), 1, MaxEepromSize, size));
    }
    const QJsonValue pictures = top.value(QStringLiteral("pictures"));
    if (!pictures.isArray()) {
        problems.inFile(pictures.isUndefined()
                            ? QStringLiteral("\"pictures\" is missing")
                            : QStringLiteral("\"pictures\" takes a list of pictures, not %1")
                                  .arg(shown(pictures)));
    } else {
        const QJsonArray list = pictures.toArray();
        // The index counts every entry of the list, including those skipped as no object, so
        // "picture 3" is the third entry in the file.
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (!list.at(i).isObject()) {
                problems.inFile(QStringLiteral("picture %1 is %2, not an object with \"name\" "
                                               "and \"file\"")
                                    .arg(i + 1)
                                    .arg(shown(list.at(i))));
                continue;
            }
            layout.pictures << readPicture(i, list.at(i).toObject(), problems);
        }
    }
    // One problem anywhere refuses the whole layout; a caller never gets one with pictures left
    // out or fields reset.
    if (problems.any())
        return {std::nullopt, problems.text()};
    return {layout, {}};
}

QByteArray layoutFileContent(const Layout& layout) {
    QJsonObject top;
    // The file's name goes before a written-out format when both are set, as one "panel" key can
    // hold only one of them.
    if (!layout.panel.isEmpty()) {
        top.insert(QStringLiteral("panel"), layout.panel);
    } else if (const auto& format = layout.panelFormat) {
        QJsonObject panel{{QStringLiteral("width"), format->width},
                          {QStringLiteral("height"), format->height},
                          {QStringLiteral("bitsPerPixel"), format->bitsPerPixel}};
        // Below 8 bits readPanel refuses a panel without its table, so the table has to be
        // written.
        if (format->bitsPerPixel < 8) {
            QJsonArray colours;
            for (const QRgb colour : format->table)
                colours.append(hexOfColour(colour));
            panel.insert(QStringLiteral("colours"), colours);
        }
        top.insert(QStringLiteral("panel"), panel);
    }
    if (layout.eepromSize != DefaultEepromSize)
        top.insert(QStringLiteral("eepromSize"), layout.eepromSize);
    // What equals these defaults is left out and read back as the default of that time, so
    // changing a default in ConversionOptions changes the meaning of files already saved.
    const ConversionOptions defaults;
    QJsonArray pictures;
    for (const LayoutPicture& p : layout.pictures) {
        QJsonObject o;
        o.insert(QStringLiteral("name"), p.name);
        o.insert(QStringLiteral("file"), p.file);
        if (p.conversion.size)
            o.insert(QStringLiteral("size"), sizeText(*p.conversion.size));
        if (p.conversion.fit != defaults.fit)
            o.insert(QStringLiteral("fit"), fitName(p.conversion.fit));
        if (p.conversion.dither != defaults.dither)
            o.insert(QStringLiteral("dither"), ditherName(p.conversion.dither));
        if (p.conversion.background != defaults.background)
            o.insert(QStringLiteral("background"), hexOfColour(p.conversion.background));
        if (p.store != Store::Auto)
            o.insert(QStringLiteral("store"), storeName(p.store));
        // Tested for being set and not for its value, so a picture fixed at address 0 keeps its
        // place when the file is read again.
        if (p.eeprom)
            o.insert(QStringLiteral("eeprom"), qint64(*p.eeprom));
        if (p.at)
            o.insert(QStringLiteral("at"), QJsonArray{p.at->x(), p.at->y()});
        if (p.powerUp)
            o.insert(QStringLiteral("powerUp"), true);
        pictures.append(o);
    }
    top.insert(QStringLiteral("pictures"), pictures);
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

QList<LayoutInput> layoutInputs(const Layout& layout) {
    QList<LayoutInput> inputs;
    for (const LayoutPicture& p : layout.pictures)
        inputs << LayoutInput{layout.resolved(p.file),
                              QStringLiteral("the picture %1 of the layout").arg(quoted(p.name))};
    // A panel written out in the layout brings no file with it, so only a named register file is
    // added.
    if (!layout.panel.isEmpty())
        inputs << LayoutInput{layout.resolved(layout.panel),
                              QStringLiteral("the layout's panel register file")};
    return inputs;
}

Checked<PanelFormat> layoutPanelFormat(const Layout& layout,
                                       const std::optional<PanelFormat>& given) {
    // The order is the rule of precedence: the user's panel, then the written-out format, then the
    // register file. With either of the first two the register file is not opened, so a fault in
    // it goes unnoticed.
    if (given)
        return {given, {}};
    if (layout.panelFormat)
        return {layout.panelFormat, {}};
    if (layout.panel.isEmpty())
        return {std::nullopt,
                QStringLiteral("%1 names no panel to plan for: give it \"panel\" (a register "
                               "file, or the panel's width, height and bitsPerPixel), or give "
                               "--registers or --from-module")
                    .arg(shownFileName(layout.path))};
    const QString path = layout.resolved(layout.panel);
    // Two steps can fail, each with its own message: loading the file's texts, then turning them
    // into register values. The file is read anew at each call, so changes to it since the layout
    // was parsed take effect.
    const Checked<RegisterTexts> texts = loadRegisterFile(path);
    if (!texts)
        return {std::nullopt,
                QStringLiteral("%1: \"panel\": Cannot load %2: %3.")
                    .arg(shownFileName(layout.path), shownFileName(path), texts.problem)};
    const Checked<RegisterValues> values = registerValues(*texts, {});
    if (!values)
        return {std::nullopt, QStringLiteral("%1: \"panel\": %2")
                                  .arg(shownFileName(layout.path), values.problem.trimmed())};
    return {panelFormatFromRegisters(
                *values, QStringLiteral("the register file %1").arg(shownFileName(path))),
            {}};
}

} // namespace orvik
