// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/gui/ImageChooser.h"

#include "files/FileNames.h"
#include "image/Bitmap.h"
#include "image/Conversion.h"
#include "session/Session.h"
#include "ui/gui/Controls.h"

#include <QFile>
#include <QFileInfo>

namespace orvik {

using namespace ui;

QPixmap loadPreview(const QString& path, QSize shown) {
    // Only plain files are read: a pipe or a device could block the window
    // or never end.
    const Checked<QImage> picture = readPicture(path);
    if (!picture)
        return {};
    // A picture larger than it is shown is kept at the size shown: the
    // label stretches it there all the same.
    const QSize kept = shown.isEmpty() ? picture->size() : picture->size().boundedTo(shown);
    return QPixmap::fromImage(kept == picture->size() ? *picture
                                                      : picture->scaled(kept, Qt::IgnoreAspectRatio,
                                                                        Qt::SmoothTransformation));
}

bool isBitmapFile(const QString& path) {
    if (QFileInfo(path).suffix().compare(QStringLiteral("bmp"), Qt::CaseInsensitive) == 0)
        return true;
    // Only plain files are opened, as for the preview.
    QFile file;
    if (!fileKind(path).isFile || !openFile(file, path, QIODevice::ReadOnly).isEmpty())
        return true;
    return file.read(2) == "BM";
}

ImageChooser::ImageChooser(Session& session)
    : Form(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      session_(session) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("File"));
    setFixedSize(twips(4332), twips(3096));

    nameField = makeTextBox(this, QStringLiteral("Text1"), QString(), twipsRect(60, 60, 4215, 315));
    // The lists open on the application's current directory and the file
    // system it lies on; nothing is raised while they are filled.
    // Every picture the utility reads: bitmaps are sent as they are, other
    // pictures are converted for the panel first.
    fileLists = new FileLists(this, pictureNameFilters().join(QLatin1Char(' ')),
                              {QStringLiteral("File1"), twipsRect(60, 420, 2175, 1608)},
                              {QStringLiteral("Dir1"), twipsRect(2280, 420, 1995, 1152)},
                              {QStringLiteral("Drive1"), twipsRect(2280, 1680, 1995, 288)});
    previewFrame = makeFrame(this, QStringLiteral("Frame1"), QStringLiteral("Preview"),
                             twipsRect(2280, 2040, 1995, 1035));
    previewImage =
        makeImage(previewFrame, QStringLiteral("Image1"), twipsRect(420, 240, 1215, 675));
    okButton = makeButton(this, QStringLiteral("Command1"), QStringLiteral("OK"),
                          twipsRect(60, 2160, 2055, 375));
    cancelButton = makeButton(this, QStringLiteral("Command2"), QStringLiteral("Cancel"),
                              twipsRect(60, 2640, 2055, 375));

    fileLists->driveChanged = [this] { onDriveChanged(); };
    fileLists->directoryChanged = [this] { onDirectoryChanged(); };
    fileLists->fileClicked = [this](bool again) { onFileClicked(again); };
    connect(okButton, &QPushButton::clicked, this, [this] { onOk(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { unload(); });
    centreOnFirstShow();
}

void ImageChooser::onDriveChanged() {
    previewImage->clear();
}

void ImageChooser::onDirectoryChanged() {
    previewImage->clear();
}

void ImageChooser::onFileClicked(bool again) {
    if (fileLists->pickClickedFile(again, session_.filePath, nameField))
        previewImage->setPixmap(loadPreview(session_.filePath, previewImage->size()));
}

void ImageChooser::onOk() {
    // The file is read first: a refused file leaves the main window and the
    // loaded image as they were, and the chooser open to pick again.
    const QString path = session_.filePath;
    if (path.isEmpty()) {
        showMessage(this, QStringLiteral("No file has been chosen: click a bitmap file in the "
                                         "list, then OK."));
        return;
    }
    if (!isBitmapFile(path)) {
        const Checked<QImage> picture = readPicture(path);
        if (!picture) {
            showMessage(this, picture.problem);
            return;
        }
        unload();
        session_.convertPicture(path, *picture);
        return;
    }
    const Checked<BitmapInfo> read = readBitmap(path);
    if (!read) {
        showMessage(this, read.problem);
        return;
    }
    session_.imageLoaded(path, *read);
    unload();
}

} // namespace orvik
