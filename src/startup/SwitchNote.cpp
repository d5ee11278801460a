// SPDX-License-Identifier: GPL-3.0-or-later
#include "startup/SwitchNote.h"

#include "files/FileNames.h"
#include "files/SaveFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

namespace orvik {

namespace {

const QString PortKey = QStringLiteral("port");
const QString OwnCodeKey = QStringLiteral("ownSpeedCode");
const QString OwnKey = QStringLiteral("ownSpeed");
const QString SwitchedToKey = QStringLiteral("switchedTo");

// A port as a note names it: its path made absolute, so that the same port
// given from another folder finds the note.
QString portKey(const QString& port) {
    return QDir::cleanPath(QDir::current().absoluteFilePath(port));
}

} // namespace

LineSpeed SwitchNote::own() const {
    return LineSpeed::fromRegisterCode(ownCode).value_or(LineSpeed());
}

SwitchNotes::SwitchNotes(QString folder)
    : folder_(folder.isEmpty() ? userFolder() : std::move(folder)) {}

QString SwitchNotes::userFolder() {
    // A relative XDG_STATE_HOME is to be ignored, as the base directory
    // rules say.
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    const QString base =
        QDir::isAbsolutePath(state) ? state : QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/orvik");
}

QString SwitchNotes::filePath(const QString& port) const {
    // A port's path holds slashes: the file is named by a digest of it, and
    // the note itself names the port.
    const QByteArray digest =
        QCryptographicHash::hash(fileNameToBytes(portKey(port)), QCryptographicHash::Sha256)
            .toHex();
    return folder_ +
           QStringLiteral("/line-speed-switch-%1.json").arg(QString::fromLatin1(digest.left(16)));
}

std::optional<SwitchNote> SwitchNotes::find(const QString& port) const {
    QFile file;
    if (!openFile(file, filePath(port), QIODevice::ReadOnly).isEmpty())
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(file.read(4096)).object();
    SwitchNote note;
    note.port = o.value(PortKey).toString();
    note.ownCode = o.value(OwnCodeKey).toInt(-1);
    if (const auto to = LineSpeed::fromText(QString::number(o.value(SwitchedToKey).toInt())))
        note.switchedTo = *to;
    if (note.port != portKey(port) || note.own().isNone() || note.switchedTo.isNone())
        return std::nullopt;
    return note;
}

QString SwitchNotes::save(const SwitchNote& note) const {
    if (!QDir().mkpath(folder_))
        return QStringLiteral("the folder %1 cannot be made").arg(folder_);
    QFile::setPermissions(folder_,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QJsonObject o{{PortKey, portKey(note.port)},
                        {OwnCodeKey, note.ownCode},
                        {OwnKey, note.own().baud()},
                        {SwitchedToKey, note.switchedTo.baud()}};
    return saveFileAtomically(filePath(note.port), QJsonDocument(o).toJson());
}

void SwitchNotes::remove(const QString& port) const {
    QFile::remove(filePath(port));
}

} // namespace orvik
