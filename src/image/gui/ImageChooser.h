// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/gui/FileLists.h"
#include "ui/gui/Forms.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QString>

namespace orvik {

class Session;

// The picture of a file for display; a null picture when the path is empty,
// is not a plain file or holds no picture that can be decoded. With `shown`,
// the size it is shown at, a larger picture is scaled down to it in each
// direction it passes it, so that no more than is shown is kept.
QPixmap loadPreview(const QString& path, QSize shown = {});

// Whether the file is read as a bitmap and sent as it is: its name ends in
// ".bmp" or it starts as a bitmap file does ("BM"). A file that cannot be
// opened counts as one, so that the bitmap reader names the problem.
bool isBitmapFile(const QString& path);

// The image chooser: the user picks a bitmap by file system, directory and
// file, sees a preview, and OK loads the file as the main window's image.
// Any other picture it lists opens the conversion window instead. A name or
// path typed into the name field is what OK (or Enter) takes instead of the
// file clicked last: a file is opened, a folder is gone to. The window opens
// at its designed size and may be made larger, the lists growing with it.
// Each opening starts from the application's current directory; the only
// thing that outlives the window is the session's filePath.
class ImageChooser final : public ui::Form {
public:
    explicit ImageChooser(Session& session);

    QLineEdit* nameField;
    ui::FileLists* fileLists;
    QGroupBox* previewFrame;
    QLabel* previewImage;
    QPushButton* okButton;
    QPushButton* cancelButton;

    // The directory that the directory and file lists show.
    const QString& directory() const { return fileLists->directory(); }
    // Moves the directory list to the directory; its change (the file list
    // follows, the preview is cleared) happens only when the directory
    // differs from the current one.
    void setDirectory(const QString& path) { fileLists->setDirectory(path); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Puts the controls where the window's size has them: the designed
    // places at the designed size; in a larger window the file list takes
    // half the extra width and all the extra height, the directory list the
    // other half of the width and the height too, and what lies below or
    // right of them moves along.
    void placeControls();
    // The path that a name typed into the name field stands for: "~" is the
    // home folder, and a name that is not a whole path lies in the
    // directory shown.
    QString typedPath(const QString& text) const;
    void onDriveChanged();
    void onDirectoryChanged();
    void onFileClicked(bool again);
    void onOk();

    Session& session_;
    // The name field holds what the user typed, not the name of the file
    // picked last.
    bool typed_ = false;
};

} // namespace orvik
