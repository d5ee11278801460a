#include "image/gui/ImageChooser.h"

#include "image/Bitmap.h"
#include "main/MainWindow.h"
#include "main/Session.h"
#include "ui/gui/Controls.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QStyle>
#include <algorithm>

namespace orvik {

using namespace ui;

namespace {

const QString RootPath = QStringLiteral("/");

// True when the directory lies on or below the root.
bool isUnder(const QString& directory, const QString& root) {
    if (directory == root)
        return true;
    return directory.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

QString absoluteClean(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

QString JoinFilePath(const QString& directory, const QString& name) {
    if (directory.endsWith(QLatin1Char('/')))
        return directory + name;
    return directory + QLatin1Char('/') + name;
}

QList<MountedDrive> MountedDrives() {
    QList<MountedDrive> drives;
    QSet<QString> seen;
    // The system's list leaves out the process, device and control file
    // systems; a mount point that is not a directory (a single file mounted
    // over another) holds no directory to open.
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        const QString root = volume.rootPath();
        if (!volume.isValid() || !volume.isReady() || root.isEmpty() || seen.contains(root) ||
            !QFileInfo(root).isDir())
            continue;
        seen.insert(root);
        const QString name = volume.name();
        drives.append({root, name.isEmpty() || name == root
                                 ? root
                                 : QStringLiteral("%1  [%2]").arg(root, name)});
    }
    // The root is always there to go to, whatever the list says.
    if (!seen.contains(RootPath))
        drives.append({RootPath, RootPath});
    std::sort(drives.begin(), drives.end(), [](const MountedDrive& a, const MountedDrive& b) {
        if ((a.root == RootPath) != (b.root == RootPath))
            return a.root == RootPath;
        return a.root < b.root;
    });
    return drives;
}

QPixmap LoadPreview(const QString& path) {
    // Only plain files: a pipe or a device could block the window or never end.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return QPixmap::fromImage(reader.read());
}

ImageChooser::ImageChooser(Session& session)
    : Form(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      session_(session) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("File"));
    setFixedSize(Tw(4332), Tw(3096));

    Text1 = MakeTextBox(this, QStringLiteral("Text1"), QString(), TwRect(60, 60, 4215, 315));
    File1 = Place(new QListWidget(this), QStringLiteral("File1"), TwRect(60, 420, 2175, 1608));
    File1->setSelectionMode(QAbstractItemView::SingleSelection);
    Dir1 = Place(new QListWidget(this), QStringLiteral("Dir1"), TwRect(2280, 420, 1995, 1152));
    Dir1->setIconSize(QSize(Tw(240), Tw(240))); // small folder icons, as a directory list has
    Dir1->setSelectionMode(QAbstractItemView::SingleSelection);
    Drive1 = Place(new QComboBox(this), QStringLiteral("Drive1"), TwRect(2280, 1680, 1995, 288));
    Frame1 = MakeFrame(this, QStringLiteral("Frame1"), QStringLiteral("Preview"),
                       TwRect(2280, 2040, 1995, 1035));
    Image1 = MakeImage(Frame1, QStringLiteral("Image1"), TwRect(420, 240, 1215, 675));
    Command1 = MakeButton(this, QStringLiteral("Command1"), QStringLiteral("OK"),
                          TwRect(60, 2160, 2055, 375));
    Command2 = MakeButton(this, QStringLiteral("Command2"), QStringLiteral("Cancel"),
                          TwRect(60, 2640, 2055, 375));

    // The lists open on the application's current directory and the file
    // system it lies on; nothing is raised while they are filled.
    for (const MountedDrive& drive : MountedDrives())
        Drive1->addItem(drive.label, drive.root);
    dirPath_ = absoluteClean(QDir::currentPath());
    fillDir1();
    fillFile1();
    followDrive();

    connect(Drive1, &QComboBox::currentIndexChanged, this, [this] { Drive1_Change(); });
    // A double click (or the platform's activation key) opens a directory.
    connect(Dir1, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { setDir1Path(item->data(Qt::UserRole).toString()); });
    // A file is picked when it becomes selected, by mouse or keys; clicking
    // the selected file again picks it anew when FilePath has been written
    // elsewhere since.
    connect(File1, &QListWidget::itemSelectionChanged, this, [this] { File1_Click(); });
    connect(File1, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (item->isSelected() && session_.FilePath != JoinFilePath(dirPath_, item->text()))
            File1_Click();
    });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
}

void ImageChooser::showEvent(QShowEvent* event) {
    if (!placed_) {
        CentreOn(this);
        placed_ = true;
    }
    Form::showEvent(event);
}

void ImageChooser::setDir1Path(const QString& path) {
    const QString next = absoluteClean(path);
    if (next == dirPath_)
        return;
    dirPath_ = next;
    fillDir1();
    Dir1_Change();
}

void ImageChooser::fillDir1() {
    Dir1->clear();
    Dir1->setToolTip(dirPath_);
    const QDir dir(dirPath_);
    if (!dir.isRoot()) {
        auto* up = new QListWidgetItem(style()->standardIcon(QStyle::SP_FileDialogToParent),
                                       QStringLiteral(".."), Dir1);
        up->setData(Qt::UserRole, QDir::cleanPath(dirPath_ + QStringLiteral("/..")));
    }
    // A directory that cannot be read lists no subdirectories; ".." still
    // leads out of it.
    const QIcon folder = style()->standardIcon(QStyle::SP_DirIcon);
    for (const QString& name :
         dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
        auto* item = new QListWidgetItem(folder, name, Dir1);
        item->setData(Qt::UserRole, JoinFilePath(dirPath_, name));
    }
}

void ImageChooser::fillFile1() {
    File1->clear();
    // Without QDir::CaseSensitive the pattern matches LOGO.BMP as well.
    const QStringList names = QDir(dirPath_).entryList({QStringLiteral("*.bmp")}, QDir::Files,
                                                       QDir::Name | QDir::IgnoreCase);
    File1->addItems(names);
}

void ImageChooser::followDrive() {
    int best = -1;
    qsizetype bestLength = -1;
    for (int i = 0; i < Drive1->count(); ++i) {
        const QString root = Drive1->itemData(i).toString();
        if (root.size() > bestLength && isUnder(dirPath_, root)) {
            best = i;
            bestLength = root.size();
        }
    }
    const QSignalBlocker quiet(Drive1);
    Drive1->setCurrentIndex(best);
}

QString ImageChooser::selectedFileName() const {
    const QList<QListWidgetItem*> selected = File1->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

void ImageChooser::Drive1_Change() {
    setDir1Path(Drive1->currentData().toString());
    Image1->clear();
}

void ImageChooser::Dir1_Change() {
    fillFile1();
    Image1->clear();
    followDrive();
}

void ImageChooser::File1_Click() {
    const QString name = selectedFileName();
    if (name.isEmpty())
        return;
    session_.FilePath = JoinFilePath(dirPath_, name);
    Text1->setText(name);
    Image1->setPixmap(LoadPreview(session_.FilePath));
}

void ImageChooser::Command1_Click() {
    // The file is read first: a refused file leaves the main window and the
    // loaded image as they were, and the chooser open to pick again.
    const QString path = session_.FilePath;
    if (path.isEmpty()) {
        ShowMessage(this, QStringLiteral("No file has been chosen: click a bitmap file in the "
                                         "list, then OK."));
        return;
    }
    const Checked<BitmapInfo> read = ReadBitmap(path);
    if (!read) {
        ShowMessage(this, read.problem);
        return;
    }

    MainWindow* main = session_.form1.get();
    main->Text1->setText(path);
    main->Image1->setPixmap(LoadPreview(path));
    session_.Bitmap = *read;
    main->showBitmapAttributes(session_.Bitmap);
    // Clearing a checked box runs the encoder on the image just read; the
    // size label then reads zero until the user asks for compression again.
    main->Check1->setChecked(false);
    main->Label5->setText(QStringLiteral("0 Bytes"));
    session_.form2.unload();
}

void ImageChooser::Command2_Click() {
    session_.form2.unload();
}

} // namespace orvik
