// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/gui/FileLists.h"

#include "files/FileNames.h"
#include "ui/gui/Controls.h"

#include <QDir>
#include <QPainter>
#include <QSet>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QStyle>
#include <QStyledItemDelegate>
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
    return QDir::cleanPath(path.startsWith(QLatin1Char('/')) ? path
                                                             : joinFilePath(currentFolder(), path));
}

// The entries of a folder that `wanted` takes, hidden ones left out, in the
// order of their names, letter case aside.
template <typename Wanted> QStringList listedEntries(const QString& folder, Wanted wanted) {
    QStringList names;
    for (const QString& name : folderEntries(folder))
        if (!name.startsWith(QLatin1Char('.')) && wanted(name))
            names << name;
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int order = a.compare(b, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a < b;
    });
    return names;
}

// Draws each directory indented by its depth in the chain from the root.
class IndentedItems final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static int indent() { return twips(180); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem shifted = option;
        shifted.rect.adjust(depth(index) * indent(), 0, 0, 0);
        QStyledItemDelegate::paint(painter, shifted, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(depth(index) * indent(), 0);
    }

private:
    static int depth(const QModelIndex& index) { return index.data(FileLists::DepthRole).toInt(); }
};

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
            !fileKind(root).isDirectory)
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
    directoryList->setItemDelegate(new IndentedItems(directoryList));
    driveList = place(new QComboBox(parent), drives.name, drives.at);

    for (const MountedDrive& drive : mountedDrives())
        driveList->addItem(drive.label, drive.root);
    directory_ = absoluteClean(currentFolder());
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
            [this](QListWidgetItem* item) { setDirectory(item->data(PathRole).toString()); });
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
    directoryList->setToolTip(shownFileName(directory_));
    const QStyle* style = directoryList->style();
    const auto add = [&](const QIcon& icon, const QString& text, const QString& path, int depth) {
        auto* item = new QListWidgetItem(icon, shownFileName(text), directoryList);
        item->setData(PathRole, path);
        item->setData(DepthRole, depth);
        return item;
    };

    // The chain from the root down to the current directory, each open.
    const QIcon open = style->standardIcon(QStyle::SP_DirOpenIcon);
    const QStringList names = directory_.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QListWidgetItem* current = add(open, RootPath, RootPath, 0);
    QString path;
    for (const QString& name : names) {
        path += QLatin1Char('/') + name;
        current = add(open, name, path, int(path.count(QLatin1Char('/'))));
    }
    const int depth = int(names.size());
    directoryList->setCurrentItem(current);

    // Its subdirectories, one step further in: folders and links to
    // folders. A directory that cannot be read lists none; its ancestors
    // still lead out of it.
    const QIcon folder = style->standardIcon(QStyle::SP_DirIcon);
    for (const QString& name : listedEntries(directory_, [this](const QString& name) {
             return fileKind(joinFilePath(directory_, name)).isDirectory;
         }))
        add(folder, name, joinFilePath(directory_, name), depth + 1);
    directoryList->scrollToItem(current);
}

void FileLists::refreshFiles() {
    fileList->clear();
    // Plain files and links to them whose names match the pattern, letter
    // case aside (LOGO.BMP as well). Each is shown as names are shown and
    // keeps its own name. The pattern is matched against the shown name:
    // the matcher takes no text holding escaped bytes.
    const QStringList patterns = QDir::nameFiltersFromString(pattern_);
    for (const QString& name : listedEntries(directory_, [&](const QString& name) {
             return QDir::match(patterns, shownFileName(name)) &&
                    fileKind(joinFilePath(directory_, name)).isFile;
         })) {
        auto* item = new QListWidgetItem(shownFileName(name), fileList);
        item->setData(NameRole, name);
    }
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

bool FileLists::pickClickedFile(bool again, QString& filePath, QLineEdit* nameField) {
    const QString name = selectedFileName();
    if (name.isEmpty())
        return false;
    const QString path = joinFilePath(directory_, name);
    if (again && filePath == path)
        return false;
    filePath = path;
    picked_ = name;
    nameField->setText(shownFileName(name));
    return true;
}

QString FileLists::fileNameIn(const QString& text) const {
    return !picked_.isEmpty() && text == shownFileName(picked_) ? picked_ : text;
}

QString FileLists::selectedFileName() const {
    const QList<QListWidgetItem*> selected = fileList->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->data(NameRole).toString();
}

} // namespace orvik::ui
