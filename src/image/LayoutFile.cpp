// SPDX-License-Identifier: GPL-3.0-or-later
// The layout file: JSON naming the panel, the EEPROM's size and the
// pictures, read with every problem named by its line or its picture and
// field, and written back in the same form.
#include "image/Layout.h"

#include "files/FileNames.h"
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
#include <cmath>

namespace orvik {

namespace {

// A layout file is a few lines a picture: more than this is no layout.
constexpr qint64 MaxLayoutFileBytes = 4 << 20;
// A place on the panel: the block transfer's extent is 16 bits.
constexpr qint64 MaxPlace = 65535;

QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// What is wrong with one layout, each problem prefixed with where it is.
class Problems {
public:
    explicit Problems(const QString& path) : file_(shownFileName(path)) {}

    void inFile(const QString& problem) { list_ << QStringLiteral("%1: %2").arg(file_, problem); }
    void inPicture(qsizetype index, const QJsonObject& picture, const QString& problem) {
        const QJsonValue name = picture.value(QStringLiteral("name"));
        const QString which = name.isString() && !name.toString().isEmpty()
                                  ? QStringLiteral("picture %1").arg(quoted(name.toString()))
                                  : QStringLiteral("picture %1").arg(index + 1);
        list_ << QStringLiteral("%1, %2: %3").arg(file_, which, problem);
    }
    bool any() const { return !list_.isEmpty(); }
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
        return QString::number(value.toDouble(), 'g', 17);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
        return QStringLiteral("a list");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

std::optional<qint64> wholeNumber(const QJsonValue& value, qint64 min, qint64 max) {
    if (!value.isDouble())
        return std::nullopt;
    const double v = value.toDouble();
    if (std::floor(v) != v || v < double(min) || v > double(max))
        return std::nullopt;
    return qint64(v);
}

QString wholeNumberWanted(const QString& key, qint64 min, qint64 max, const QJsonValue& value) {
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

const QStringList layoutKeys{QStringLiteral("panel"), QStringLiteral("eepromSize"),
                             QStringLiteral("pictures")};
const QStringList pictureKeys{QStringLiteral("name"),   QStringLiteral("file"),
                              QStringLiteral("size"),   QStringLiteral("fit"),
                              QStringLiteral("dither"), QStringLiteral("background"),
                              QStringLiteral("store"),  QStringLiteral("eeprom"),
                              QStringLiteral("at"),     QStringLiteral("powerUp")};

// One picture's fields; every problem is added to `problems`.
LayoutPicture readPicture(qsizetype index, const QJsonObject& object, Problems& problems) {
    LayoutPicture picture;
    const auto problem = [&](const QString& text) { problems.inPicture(index, object, text); };
    if (const QStringList unknown = unknownKeys(object, pictureKeys); !unknown.isEmpty())
        problem(unknownKeysProblem(unknown, pictureKeys));
    // A text field: required or not, and what it becomes.
    const auto text = [&](const QString& key, bool required) -> std::optional<QString> {
        const QJsonValue value = object.value(key);
        if (value.isUndefined()) {
            if (required)
                problem(QStringLiteral("%1 is missing").arg(quoted(key)));
            return std::nullopt;
        }
        if (!value.isString() || (required && value.toString().isEmpty())) {
            problem(QStringLiteral("%1 takes a text, not %2").arg(quoted(key), shown(value)));
            return std::nullopt;
        }
        return value.toString();
    };
    picture.name = text(QStringLiteral("name"), true).value_or(QString());
    picture.file = text(QStringLiteral("file"), true).value_or(QString());
    if (const auto size = text(QStringLiteral("size"), false)) {
        picture.conversion.size = sizeFromText(*size);
        if (!picture.conversion.size)
            problem(QStringLiteral("\"size\" takes WIDTHxHEIGHT in pixels, each from 1 to %1, "
                                   "not %2")
                        .arg(MaxConvertedHeight)
                        .arg(quoted(*size)));
    }
    if (const auto fit = text(QStringLiteral("fit"), false)) {
        if (const auto value = fitFromName(*fit))
            picture.conversion.fit = *value;
        else
            problem(QStringLiteral("\"fit\" takes contain, cover or stretch, not %1")
                        .arg(quoted(*fit)));
    }
    if (const auto dither = text(QStringLiteral("dither"), false)) {
        if (const auto value = ditherFromName(*dither))
            picture.conversion.dither = *value;
        else
            problem(QStringLiteral("\"dither\" takes diffusion, ordered or none, not %1")
                        .arg(quoted(*dither)));
    }
    if (const auto background = text(QStringLiteral("background"), false)) {
        if (const auto value = colourFromHex(*background))
            picture.conversion.background = *value;
        else
            problem(QStringLiteral("\"background\" takes a colour as RRGGBB in hexadecimal, "
                                   "not %1")
                        .arg(quoted(*background)));
    }
    if (const auto store = text(QStringLiteral("store"), false)) {
        if (const auto value = storeFromName(*store))
            picture.store = *value;
        else
            problem(QStringLiteral("\"store\" takes raw, compressed or auto, not %1")
                        .arg(quoted(*store)));
    }
    if (const QJsonValue eeprom = object.value(QStringLiteral("eeprom")); !eeprom.isUndefined()) {
        if (const auto value = wholeNumber(eeprom, 0, MaxAddress24))
            picture.eeprom = std::uint32_t(*value);
        else
            problem(wholeNumberWanted(QStringLiteral("eeprom"), 0, MaxAddress24, eeprom));
    }
    if (const QJsonValue at = object.value(QStringLiteral("at")); !at.isUndefined()) {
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
    return QStringLiteral("line %1, column %2")
        .arg(before.count('\n') + 1)
        .arg(QString::fromUtf8(before.mid(lineStart)).size() + 1);
}

} // namespace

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
    for (Store store : {Store::Raw, Store::Compressed, Store::Auto})
        if (storeName(store) == name)
            return store;
    return std::nullopt;
}

QString Layout::resolved(const QString& file) const {
    if (path.isEmpty() || file.isEmpty() || QDir::isAbsolutePath(file))
        return file;
    const QString folder = QFileInfo(path).path();
    return folder == QLatin1String(".") ? file : folder + QLatin1Char('/') + file;
}

Checked<Layout> readLayoutFile(const QString& path) {
    const auto refused = [&](const QString& reason) {
        return Checked<Layout>{
            std::nullopt, QStringLiteral("Cannot read %1: %2").arg(shownFileName(path), reason)};
    };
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
    const QByteArray json = file.read(MaxLayoutFileBytes + 1);
    if (json.size() > MaxLayoutFileBytes)
        return refused(QStringLiteral("it is too long for a layout (more than %1 bytes)")
                           .arg(MaxLayoutFileBytes));
    return parseLayout(json, path);
}

Checked<Layout> parseLayout(const QByteArray& json, const QString& path) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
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
    if (const QStringList unknown = unknownKeys(top, layoutKeys); !unknown.isEmpty())
        problems.inFile(unknownKeysProblem(unknown, layoutKeys));
    if (const QJsonValue panel = top.value(QStringLiteral("panel")); !panel.isUndefined()) {
        if (panel.isString() && !panel.toString().isEmpty())
            layout.panel = panel.toString();
        else
            problems.inFile(QStringLiteral("\"panel\" takes the name of a register file, not %1")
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
    if (problems.any())
        return {std::nullopt, problems.text()};
    return {layout, {}};
}

QByteArray layoutFileContent(const Layout& layout) {
    QJsonObject top;
    if (!layout.panel.isEmpty())
        top.insert(QStringLiteral("panel"), layout.panel);
    if (layout.eepromSize != DefaultEepromSize)
        top.insert(QStringLiteral("eepromSize"), layout.eepromSize);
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
    if (!layout.panel.isEmpty())
        inputs << LayoutInput{layout.resolved(layout.panel),
                              QStringLiteral("the layout's panel register file")};
    return inputs;
}

Checked<PanelFormat> layoutPanelFormat(const Layout& layout,
                                       const std::optional<PanelFormat>& given) {
    if (given)
        return {given, {}};
    if (layout.panel.isEmpty())
        return {defaultPanelFormat(), {}};
    const QString path = layout.resolved(layout.panel);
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
