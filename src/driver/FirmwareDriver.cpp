// SPDX-License-Identifier: GPL-3.0-or-later
#include "driver/FirmwareDriver.h"

#include "files/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// The templates live in the static core library, whose resources must be
// registered by hand.
static void initialiseFirmwareTemplates() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, so this function has to stay at global
    // scope.
    Q_INIT_RESOURCE(firmware);
}

namespace orvik {

namespace {

// These names serve twice: as the names of the written files and as the lookup keys of the
// built-in templates. The two layout files are looked up with ".in" added.
const QString ProtocolHeader = QStringLiteral("orvik.h");
const QString ProtocolSource = QStringLiteral("orvik.c");
const QString LayoutHeader = QStringLiteral("orvik_layout.h");
const QString LayoutSource = QStringLiteral("orvik_layout.c");

// A template that cannot be opened ends the program through qFatal, so callers have no failure to
// handle.
QByteArray firmwareTemplate(const QString& name) {
    initialiseFirmwareTemplates();
    QFile file(QStringLiteral(":/orvik/firmware/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("The firmware template %s is not built in", qPrintable(name));
    return file.readAll();
}

// A name as a C comment may hold it: ASCII, no "*/".
QString commentText(const QString& text) {
    QString shown;
    for (const QChar c : text)
        shown +=
            c.unicode() >= 32 && c.unicode() < 127 && c != QLatin1Char('*') ? c : QLatin1Char('?');
    return shown;
}

// ORVIK_PICTURE_LOGO for "logo"; unique, as the planner keeps names unique
// in capitals.
QString pictureId(const QString& name) {
    return QStringLiteral("ORVIK_PICTURE_") + name.toUpper();
}

struct Screen {
    QString name;
    QStringList pictures; // picture ids, in order
};

// The layout's screens. Until a layout names its own, its placed pictures
// in the layout's order are the one screen "main".
QList<Screen> screensOf(const LayoutPlan& plan) {
    // The screen is returned even when no picture has a display address; its list is then empty,
    // and firmwareDriverFiles has to cope with that.
    Screen main{QStringLiteral("main"), {}};
    for (const PlannedPicture& p : plan.pictures)
        if (p.display)
            main.pictures << pictureId(p.name);
    return {main};
}

QString pictureRow(const PlannedPicture& p) {
    // Without both a position and a display address the row gets flag 0 and zeros for x, y and the
    // address, so the flag tells an unplaced picture from one at 0, 0.
    const bool placed = p.at && p.display;
    // Each arg() fills the lowest marker left, so the calls must keep the order of the columns.
    // Block sizes are stored less one, as the protocol's show commands take them: 80 bytes by 240
    // lines gives 79 and 239.
    return QStringLiteral("    {\"%1\", %2ul, %3u, %4u, %5u, %6u, %7, %8, %9u, %10u, %11ul},")
        .arg(p.name)
        .arg(p.eeprom)
        .arg(p.width)
        .arg(p.height)
        .arg(p.blockWidthBytes - 1)
        .arg(p.height - 1)
        .arg(p.compressed ? 1 : 0)
        .arg(placed ? 1 : 0)
        .arg(placed ? p.at->x() : 0)
        .arg(placed ? p.at->y() : 0)
        .arg(placed ? *p.display : 0);
}

QByteArray filled(const QString& templateName, const QList<std::pair<QString, QString>>& fields) {
    QString text = QString::fromUtf8(firmwareTemplate(templateName));
    // A field without a marker in the template changes nothing, which lets one list of fields
    // serve both layout templates.
    for (const auto& [field, value] : fields)
        text.replace(QLatin1Char('@') + field + QLatin1Char('@'), value);
    return text.toLatin1();
}

} // namespace

QStringList firmwareDriverFileNames() {
    return {ProtocolHeader, ProtocolSource, LayoutHeader, LayoutSource};
}

QStringList firmwareDriverPaths(const QString& directory) {
    QStringList paths;
    // QDir takes an empty path as the current directory, so without this check the paths would
    // point there.
    if (directory.isEmpty())
        return paths;
    for (const QString& name : firmwareDriverFileNames())
        paths << QDir(directory).filePath(name);
    return paths;
}

Checked<QList<DriverFile>> firmwareDriverFiles(const LayoutPlan& plan, const QString& source) {
    if (plan.pictures.isEmpty())
        return {std::nullopt, QStringLiteral("the layout has no pictures, so a driver would have "
                                             "nothing to show")};
    QStringList ids;
    QStringList rows;
    // The same index numbers the id and places the row, so an id can index the picture table: a
    // first picture "logo" gives ORVIK_PICTURE_LOGO = 0 and row 0. Both lists must be filled in
    // the same order.
    for (qsizetype i = 0; i < plan.pictures.size(); ++i) {
        const PlannedPicture& p = plan.pictures.at(i);
        ids << QStringLiteral("    %1 = %2,").arg(pictureId(p.name)).arg(i);
        rows << pictureRow(p);
    }
    QStringList screenIds;
    QStringList lists;
    QStringList screens;
    const QList<Screen> all = screensOf(plan);
    for (qsizetype i = 0; i < all.size(); ++i) {
        const Screen& s = all.at(i);
        screenIds << QStringLiteral("    ORVIK_SCREEN_%1 = %2,").arg(s.name.toUpper()).arg(i);
        // C has no empty arrays: a screen without pictures has no list.
        QString list = QStringLiteral("NULL");
        if (!s.pictures.isEmpty()) {
            list = QStringLiteral("orvik_screen_") + s.name;
            lists << QStringLiteral("static const orvik_picture_id %1[] = {\n    %2};\n")
                         .arg(list, s.pictures.join(QStringLiteral(",\n    ")));
        }
        // With no placed pictures, "main" becomes {"main", NULL, 0u}; the count of 0 goes with the
        // NULL list.
        screens
            << QStringLiteral("    {\"%1\", %2, %3u},").arg(s.name, list).arg(s.pictures.size());
    }
    // Keeps only what follows the last slash, so "layouts/panel.json" is named as "panel.json" and
    // the folders stay out of the generated files.
    const QString from = commentText(source.section(QLatin1Char('/'), -1));
    const PanelFormat& panel = plan.panel;
    // PITCH is the bytes in one panel line: 640 pixels at 4 bits give 320. The width is widened to
    // 64 bits before the multiplication, so the product cannot overflow an int.
    const QList<std::pair<QString, QString>> fields{
        {QStringLiteral("SOURCE"), from},
        {QStringLiteral("PANEL_WIDTH"), QString::number(panel.width)},
        {QStringLiteral("PANEL_HEIGHT"), QString::number(panel.height)},
        {QStringLiteral("BITS_PER_PIXEL"), QString::number(panel.bitsPerPixel)},
        {QStringLiteral("PITCH"), QString::number(qint64(panel.width) * panel.bitsPerPixel / 8)},
        {QStringLiteral("EEPROM_SIZE"), QString::number(plan.eepromSize)},
        {QStringLiteral("EEPROM_USED"), QString::number(plan.used)},
        {QStringLiteral("PICTURE_IDS"), ids.join(QLatin1Char('\n'))},
        {QStringLiteral("PICTURE_COUNT"), QString::number(plan.pictures.size())},
        {QStringLiteral("SCREEN_IDS"), screenIds.join(QLatin1Char('\n'))},
        {QStringLiteral("SCREEN_COUNT"), QString::number(all.size())},
        {QStringLiteral("PICTURES"), rows.join(QLatin1Char('\n'))},
        {QStringLiteral("SCREEN_LISTS"), lists.join(QLatin1Char('\n'))},
        {QStringLiteral("SCREENS"), screens.join(QLatin1Char('\n'))},
    };
    // The protocol files are copied byte for byte; only the layout files go through filled(). The
    // order matches firmwareDriverFileNames, and the two must be kept in step.
    return {QList<DriverFile>{
                {ProtocolHeader, firmwareTemplate(ProtocolHeader)},
                {ProtocolSource, firmwareTemplate(ProtocolSource)},
                {LayoutHeader, filled(LayoutHeader + QStringLiteral(".in"), fields)},
                {LayoutSource, filled(LayoutSource + QStringLiteral(".in"), fields)},
            },
            {}};
}

QString writeFirmwareDriver(const LayoutPlan& plan, const QString& source,
                            const QString& directory) {
    // Both values go into one arg() call, so a "%2" in the folder's name is not taken for a
    // marker. Reasons come without a full stop, as the sentence adds it.
    const auto refused = [&](const QString& reason) {
        return QStringLiteral("Cannot write the driver into %1: %2.").arg(directory, reason);
    };
    // The contents are built before the disk is touched, so a refused layout leaves no new folder
    // behind.
    const Checked<QList<DriverFile>> files = firmwareDriverFiles(plan, source);
    if (!files)
        return refused(files.problem);
    const QFileInfo folder(directory);
    if (folder.exists() && !folder.isDir())
        return refused(QStringLiteral("it is a file, not a folder"));
    // mkpath also makes missing parent folders.
    if (!folder.exists() && !QDir().mkpath(directory))
        return refused(QStringLiteral("the folder cannot be made"));
    // Stops at the first file that cannot be saved. Atomic saving covers each file alone, not the
    // set: if the third fails, the first two are already in place.
    for (const DriverFile& file : *files) {
        const QString path = QDir(directory).filePath(file.name);
        if (const QString problem = saveFileAtomically(path, file.content); !problem.isEmpty())
            return QStringLiteral("Cannot save %1: %2.").arg(path, problem);
    }
    return {};
}

} // namespace orvik
