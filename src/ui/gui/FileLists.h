// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QList>
#include <QListWidget>
#include <QObject>
#include <QRect>
#include <QString>
#include <functional>

namespace orvik::ui {

// A directory and a file name joined into a path: the directory, a "/"
// unless the directory already ends in one (the root "/"), then the name.
QString joinFilePath(const QString& directory, const QString& name);

// A mounted file system as the drive list offers it.
struct MountedDrive {
    QString root;  // the directory it is mounted on
    QString label; // what the list shows
};

// The mounted file systems that hold files (no process, device or control
// file systems), each once, the root "/" first and the others by root.
QList<MountedDrive> mountedDrives();

// Where one of the three lists goes: its objectName and its place in twips.
struct ListPlace {
    QString name;
    QRect at;
};

// The three lists that a file window picks a file with: the files of the
// current directory that match a pattern (or several, separated by spaces or
// semicolons: "*.png *.jpg"), the directories to move to (the
// chain from the root "/" down to the current directory, each a step further
// in and shown open, the current one selected, then its subdirectories one
// step further still), and the mounted file systems. They open on the application's
// current directory and the file system it lies on; nothing is raised while
// they are filled. Owned by the window it is created in.
class FileLists final : public QObject {
public:
    FileLists(QWidget* parent, const QString& pattern, const ListPlace& files,
              const ListPlace& directories, const ListPlace& drives);

    QListWidget* fileList;
    QListWidget* directoryList;
    // What each entry of the directory list holds: the directory's path, and
    // how many steps from the root it stands (the root 0).
    static constexpr int PathRole = Qt::UserRole;
    static constexpr int DepthRole = Qt::UserRole + 1;
    // What each entry of the file list holds: the file's own name, which
    // the entry shows as file names are shown.
    static constexpr int NameRole = Qt::UserRole;
    QComboBox* driveList;

    // The directory that the directory and file lists show.
    const QString& directory() const { return directory_; }
    // Moves the directory list to the directory; its change (the file list
    // follows, directoryChanged is raised) happens only when the directory
    // differs from the current one.
    void setDirectory(const QString& path);
    // The name of the selected file, empty when none is selected.
    QString selectedFileName() const;
    // Lists the files of the directory that match the pattern afresh.
    void refreshFiles();
    // What a file window does when fileClicked is raised: the selected file
    // becomes `filePath` and its name goes into `nameField`, shown as file
    // names are shown. Clicking the selected file again picks it anew only
    // when `filePath` has been written elsewhere since. True when the file
    // was picked.
    bool pickClickedFile(bool again, QString& filePath, QLineEdit* nameField);
    // The file name that a name field's text stands for: the name of the
    // file picked last while the field shows it as picked (its bytes that
    // are no text written out), otherwise the text as typed.
    QString fileNameIn(const QString& text) const;

    // Raised after a file system was chosen in the drive list, once the
    // directory list has moved to its root.
    std::function<void()> driveChanged;
    // Raised when the directory list moved to another directory.
    std::function<void()> directoryChanged;
    // Raised when a file becomes selected, by mouse or keys (again false),
    // and when the selected file is clicked again (again true).
    std::function<void(bool again)> fileClicked;

private:
    void fillDirectories();
    // Shows in the drive list, without raising its change, the file system
    // that the current directory lies on.
    void followDrive();

    QString pattern_;
    QString directory_;
    QString picked_; // the name of the file picked last
};

} // namespace orvik::ui
