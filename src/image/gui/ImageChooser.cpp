// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/gui/ImageChooser.h"

#include "files/FileNames.h"
#include "image/Bitmap.h"
#include "image/Conversion.h"
#include "session/Session.h"
#include "ui/gui/Controls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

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

namespace {

// The designed size of the window and the designed places of its controls.
const QSize DesignedSize(twips(4332), twips(3096));
const QRect NamePlace = twipsRect(60, 60, 4215, 315);
const QRect FilesPlace = twipsRect(60, 420, 2175, 1608);
const QRect DirectoriesPlace = twipsRect(2280, 420, 1995, 1152);
const QRect DrivesPlace = twipsRect(2280, 1680, 1995, 288);
const QRect PreviewFramePlace = twipsRect(2280, 2040, 1995, 1035);
const QRect PreviewPlace = twipsRect(420, 240, 1215, 675); // in the preview frame
const QRect OkPlace = twipsRect(60, 2160, 2055, 375);
const QRect CancelPlace = twipsRect(60, 2640, 2055, 375);

} // namespace

ImageChooser::ImageChooser(Session& session)
    : Form(nullptr,
           Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      session_(session) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("File"));
    setMinimumSize(DesignedSize);
    resize(DesignedSize);

    nameField = makeTextBox(this, QStringLiteral("Text1"), QString(), NamePlace);
    // The lists open on the application's current directory and the file
    // system it lies on; nothing is raised while they are filled.
    // Every picture the utility reads: bitmaps are sent as they are, other
    // pictures are converted for the panel first.
    fileLists = new FileLists(
        this, pictureNameFilters().join(QLatin1Char(' ')), {QStringLiteral("File1"), FilesPlace},
        {QStringLiteral("Dir1"), DirectoriesPlace}, {QStringLiteral("Drive1"), DrivesPlace});
    previewFrame =
        makeFrame(this, QStringLiteral("Frame1"), QStringLiteral("Preview"), PreviewFramePlace);
    previewImage = makeImage(previewFrame, QStringLiteral("Image1"), PreviewPlace);
    okButton = makeButton(this, QStringLiteral("Command1"), QStringLiteral("OK"), OkPlace);
    cancelButton =
        makeButton(this, QStringLiteral("Command2"), QStringLiteral("Cancel"), CancelPlace);

    fileLists->driveChanged = [this] { onDriveChanged(); };
    fileLists->directoryChanged = [this] { onDirectoryChanged(); };
    fileLists->fileClicked = [this](bool again) { onFileClicked(again); };
    connect(nameField, &QLineEdit::textEdited, this, [this] { typed_ = true; });
    connect(nameField, &QLineEdit::returnPressed, this, [this] { onOk(); });
    connect(okButton, &QPushButton::clicked, this, [this] { onOk(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { unload(); });
    centreOnFirstShow();
}

void ImageChooser::resizeEvent(QResizeEvent* event) {
    Form::resizeEvent(event);
    placeControls();
}

void ImageChooser::placeControls() {
    const int dx = std::max(0, width() - DesignedSize.width());
    const int dy = std::max(0, height() - DesignedSize.height());
    const int filesDx = dx / 2;
    const int rightDx = dx - filesDx;
    nameField->setGeometry(NamePlace.adjusted(0, 0, dx, 0));
    fileLists->fileList->setGeometry(FilesPlace.adjusted(0, 0, filesDx, dy));
    fileLists->directoryList->setGeometry(DirectoriesPlace.adjusted(filesDx, 0, dx, dy));
    fileLists->driveList->setGeometry(
        DrivesPlace.translated(filesDx, dy).adjusted(0, 0, rightDx, 0));
    previewFrame->setGeometry(PreviewFramePlace.translated(filesDx, dy).adjusted(0, 0, rightDx, 0));
    previewImage->setGeometry(PreviewPlace.translated(rightDx / 2, 0));
    okButton->setGeometry(OkPlace.translated(0, dy));
    cancelButton->setGeometry(CancelPlace.translated(0, dy));
}

QString ImageChooser::typedPath(const QString& text) const {
    QString name = fileLists->fileNameIn(text);
    if (name == QLatin1String("~") || name.startsWith(QLatin1String("~/")))
        name = QDir::homePath() + name.mid(1);
    if (!name.startsWith(QLatin1Char('/')))
        name = joinFilePath(directory(), name);
    return QDir::cleanPath(name);
}

void ImageChooser::onDriveChanged() {
    previewImage->clear();
}

void ImageChooser::onDirectoryChanged() {
    previewImage->clear();
}

void ImageChooser::onFileClicked(bool again) {
    if (fileLists->pickClickedFile(again, session_.filePath, nameField)) {
        typed_ = false;
        previewImage->setPixmap(loadPreview(session_.filePath, previewImage->size()));
    }
}

void ImageChooser::onOk() {
    // A typed name: a folder is gone to, a file becomes the file to open, and
    // a name that leads nowhere is said to.
    if (typed_ && !nameField->text().isEmpty()) {
        const QString typed = typedPath(nameField->text());
        const FileKind kind = fileKind(typed);
        if (kind.isDirectory) {
            setDirectory(typed);
            nameField->clear();
            typed_ = false;
            return;
        }
        if (!kind.exists) {
            showMessage(this,
                        QStringLiteral("There is no file or folder %1.").arg(shownFileName(typed)));
            return;
        }
        session_.filePath = typed;
    }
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
