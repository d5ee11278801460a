#pragma once

#include "ui/gui/Forms.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QString>

namespace orvik {

class Session;

// A directory and a file name joined into a path: the directory, a "/"
// unless the directory already ends in one (the root "/"), then the name.
QString JoinFilePath(const QString& directory, const QString& name);

// A mounted file system as the drive list offers it.
struct MountedDrive {
    QString root;  // the directory it is mounted on
    QString label; // what the list shows
};

// The mounted file systems that hold files (no process, device or control
// file systems), each once, the root "/" first and the others by root.
QList<MountedDrive> MountedDrives();

// The picture of a file for display; a null picture when the path is empty,
// is not a plain file or holds no picture that can be decoded.
QPixmap LoadPreview(const QString& path);

// The image chooser: the user picks a bitmap by file system, directory and
// file, sees a preview, and OK loads the file as the main window's image.
// Each opening starts from the application's current directory; the only
// thing that outlives the window is the session's FilePath.
class ImageChooser final : public ui::Form {
public:
    explicit ImageChooser(Session& session);

    QLineEdit* Text1;
    QListWidget* File1;
    QListWidget* Dir1;
    QComboBox* Drive1;
    QGroupBox* Frame1;
    QLabel* Image1;
    QPushButton* Command1;
    QPushButton* Command2;

    // The directory that Dir1 and File1 show.
    const QString& Dir1Path() const { return dirPath_; }
    // Moves Dir1 to the directory; its change (File1 follows, the preview is
    // cleared) happens only when the directory differs from the current one.
    void setDir1Path(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Drive1_Change();
    void Dir1_Change();
    void File1_Click();
    void Command1_Click();
    void Command2_Click();

    void fillDir1();
    void fillFile1();
    // Shows in Drive1, without raising its change, the file system that the
    // current directory lies on.
    void followDrive();
    QString selectedFileName() const;

    Session& session_;
    QString dirPath_;
    bool placed_ = false;
};

} // namespace orvik
