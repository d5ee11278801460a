#include "ui/gui/FileLists.h"

#include "ui/gui/Controls.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QStyle>
#include <algorithm>

namespace orvik::ui {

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

QString joinFilePath(const QString& directory, const QString& name) {
    if (directory.endsWith(QLatin1Char('/')))
        return directory + name;
    return directory + QLatin1Char('/') + name;
}

QList<MountedDrive> mountedDrives() {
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

FileLists::FileLists(QWidget* parent, const QString& pattern, const ListPlace& files,
                     const ListPlace& directories, const ListPlace& drives)
    // Created before its lists, so that it goes first when the window is
    // destroyed and no list raises anything into it while it goes.
    : QObject(parent), pattern_(pattern) {
    fileList = place(new QListWidget(parent), files.name, files.at);
    fileList->setSelectionMode(QAbstractItemView::SingleSelection);
    directoryList = place(new QListWidget(parent), directories.name, directories.at);
    directoryList->setIconSize(
        QSize(twips(240), twips(240))); // small folder icons, as a directory list has
    directoryList->setSelectionMode(QAbstractItemView::SingleSelection);
    driveList = place(new QComboBox(parent), drives.name, drives.at);

    for (const MountedDrive& drive : mountedDrives())
        driveList->addItem(drive.label, drive.root);
    directory_ = absoluteClean(QDir::currentPath());
    fillDirectories();
    refreshFiles();
    followDrive();

    connect(driveList, &QComboBox::currentIndexChanged, this, [this] {
        setDirectory(driveList->currentData().toString());
        if (driveChanged)
            driveChanged();
    });
    // A double click (or the platform's activation key) opens a directory.
    connect(directoryList, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { setDirectory(item->data(Qt::UserRole).toString()); });
    connect(fileList, &QListWidget::itemSelectionChanged, this, [this] {
        if (fileClicked)
            fileClicked(false);
    });
    connect(fileList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (item->isSelected() && fileClicked)
            fileClicked(true);
    });
}

void FileLists::setDirectory(const QString& path) {
    const QString next = absoluteClean(path);
    if (next == directory_)
        return;
    directory_ = next;
    fillDirectories();
    refreshFiles();
    if (directoryChanged)
        directoryChanged();
    followDrive();
}

void FileLists::fillDirectories() {
    directoryList->clear();
    directoryList->setToolTip(directory_);
    const QDir dir(directory_);
    const QStyle* style = directoryList->style();
    if (!dir.isRoot()) {
        auto* up = new QListWidgetItem(style->standardIcon(QStyle::SP_FileDialogToParent),
                                       QStringLiteral(".."), directoryList);
        up->setData(Qt::UserRole, QDir::cleanPath(directory_ + QStringLiteral("/..")));
    }
    // A directory that cannot be read lists no subdirectories; ".." still
    // leads out of it.
    const QIcon folder = style->standardIcon(QStyle::SP_DirIcon);
    for (const QString& name :
         dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
        auto* item = new QListWidgetItem(folder, name, directoryList);
        item->setData(Qt::UserRole, joinFilePath(directory_, name));
    }
}

void FileLists::refreshFiles() {
    fileList->clear();
    // Without QDir::CaseSensitive the pattern matches LOGO.BMP as well.
    const QStringList names =
        QDir(directory_).entryList({pattern_}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    fileList->addItems(names);
}

void FileLists::followDrive() {
    int best = -1;
    qsizetype bestLength = -1;
    for (int i = 0; i < driveList->count(); ++i) {
        const QString root = driveList->itemData(i).toString();
        if (root.size() > bestLength && isUnder(directory_, root)) {
            best = i;
            bestLength = root.size();
        }
    }
    const QSignalBlocker quiet(driveList);
    driveList->setCurrentIndex(best);
}

QString FileLists::selectedFileName() const {
    const QList<QListWidgetItem*> selected = fileList->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

} // namespace orvik::ui
