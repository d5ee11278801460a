// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/gui/LayoutWindow.h"

#include "files/FileNames.h"
#include "files/SaveFile.h"
#include "image/Download.h"
#include "image/HexColour.h"
#include "image/LayoutRecord.h"
#include "image/LayoutSending.h"
#include "startup/gui/SpeedList.h"
#include "ui/gui/BusyMark.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

namespace orvik {

using namespace ui;

namespace {

// The list's columns.
enum Column { NameColumn, EepromColumn, BytesColumn, StoreColumn, PlaceColumn, DisplayColumn };

// Serves both as the size the thumbnails are made in and as the list's icon size, so that they are
// shown unscaled.
const QSize ThumbnailSize(40, 30);

// The order of the entries in the store box: the box is filled from this array, and its index is
// turned into a store, and back, through it. A change of order here needs no other change.
const Store Stores[] = {Store::Auto, Store::Raw, Store::Compressed};

QPushButton* newButton(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

// The lowest value is 0 unless the caller changes it. The signals are connected later, so setting
// the range here reaches no handler.
QSpinBox* newNumberBox(QWidget* parent, const char* name, int maximum) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(0, maximum);
    // A number typed in counts when it is complete.
    box->setKeyboardTracking(false);
    return box;
}

QCheckBox* newCheckBox(QWidget* parent, const char* name, const QString& caption) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

// The picture scaled into a thumbnail's box, centred, keeping its shape.
QIcon thumbnail(const PanelPicture& picture) {
    QPixmap box(ThumbnailSize);
    box.fill(Qt::transparent);
    // A picture without a size leaves the box transparent. Otherwise the scaled picture is
    // centred: one of 100 by 100 becomes 30 by 30 and is drawn 5 pixels from the left.
    if (picture.width > 0 && picture.height > 0) {
        const QImage shown = panelImage(picture).scaled(ThumbnailSize, Qt::KeepAspectRatio,
                                                        Qt::SmoothTransformation);
        QPainter painter(&box);
        painter.drawImage((ThumbnailSize.width() - shown.width()) / 2,
                          (ThumbnailSize.height() - shown.height()) / 2, shown);
    }
    return QIcon(box);
}

// The same colour whether the row is chosen or not, as the bar shows it.
QIcon swatch(const QColor& colour) {
    QPixmap box(12, 12);
    box.fill(colour);
    QIcon icon(box);
    icon.addPixmap(box, QIcon::Selected);
    return icon;
}

// The choices a picture is converted with, as the window says them; a
// picture larger than the panel and given no size says that it fills the
// panel, once it is converted.
QString choicesText(const LayoutPicture& picture, const ConvertedPicture* converted) {
    const ConversionOptions& c = picture.conversion;
    QString size = QStringLiteral("its own size");
    // A size the user chose comes first. Without one, the converted size is compared with the
    // picture's own, and a difference means it was scaled to the panel. `converted` is null until
    // the conversion is done, and the text then says "its own size".
    if (c.size)
        size = QStringLiteral("%1, %2").arg(sizeText(*c.size), fitName(c.fit));
    else if (converted && converted->width > 0 &&
             QSize(converted->width, converted->height) != converted->pictureSize)
        size = QStringLiteral("%1 scaled into the panel, %2")
                   .arg(sizeText(converted->pictureSize),
                        sizeText(QSize(converted->width, converted->height)));
    return QStringLiteral("%1: %2, %3 dithering, background %4")
        .arg(shownFileName(QFileInfo(picture.file).fileName()), size, ditherName(c.dither),
             hexOfColour(c.background));
}

QString placeText(const std::optional<QPoint>& at) {
    return at ? QStringLiteral("%1, %2").arg(at->x()).arg(at->y()) : QStringLiteral("-");
}

// A coordinate of "Show at": a few digits wide.
QLineEdit* newPlaceField(QWidget* parent, const char* name) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    // Measured in the field's own font, so the width holds a sign and five digits whatever the
    // font, with 12 pixels for the frame and margins.
    field->setFixedWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("-00000")) + 12);
    return field;
}

// A field whose text cannot be taken: tinted, with the reason as its tip.
void markField(QLineEdit* field, const QString& problem) {
    // An empty `problem` takes back an earlier mark: the palette then sets no colour of its own,
    // and the tip becomes empty.
    QPalette palette;
    if (!problem.isEmpty())
        palette.setColor(QPalette::Base, QColor(0xff, 0xd8, 0xd8));
    field->setPalette(palette);
    field->setToolTip(problem);
}

} // namespace

// Builds the controls, then the file dialogs, then the connections, and fills in the values last.
// The panel is not looked up here but in onLoad, because that may ask the module. `session` is
// kept by reference and has to outlive the window.
LayoutWindow::LayoutWindow(Session& session)
    : Form(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                        Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint),
      session_(session) {
    setObjectName(QStringLiteral("FormLayout"));

    // The layout file.
    openButton = newButton(this, "Command1", QStringLiteral("Open..."));
    saveButton = newButton(this, "Command2", QStringLiteral("Save"));
    saveAsButton = newButton(this, "Command3", QStringLiteral("Save as..."));
    exportButton = newButton(this, "Command4", QStringLiteral("Export"));
    auto* exports = new QMenu(exportButton);
    const std::pair<Export, QString> outputs[] = {
        {Export::Map, QStringLiteral("Map (JSON)...")},
        {Export::Image, QStringLiteral("EEPROM image...")},
        {Export::Header, QStringLiteral("C header...")}};
    // Each action's handler keeps its own copy of `what`, since the array is gone by the time the
    // menu is used.
    for (const auto& [what, caption] : outputs) {
        QAction* action = exports->addAction(caption);
        action->setObjectName(QStringLiteral("Export%1").arg(int(what) + 1));
        connect(action, &QAction::triggered, this, [this, what] { onExport(what); });
    }
    exportButton->setMenu(exports);
    fileLabel = new QLabel(this);
    fileLabel->setObjectName(QStringLiteral("Label1"));
    panelLabel = new QLabel(this);
    panelLabel->setObjectName(QStringLiteral("Label2"));
    panelLabel->setWordWrap(true);
    auto* fileRow = new QHBoxLayout;
    for (QPushButton* b : {openButton, saveButton, saveAsButton, exportButton})
        fileRow->addWidget(b);
    fileRow->addSpacing(8);
    fileRow->addWidget(fileLabel, 1);

    // The pictures.
    auto* picturesFrame = new QGroupBox(QStringLiteral("Pictures"), this);
    picturesFrame->setObjectName(QStringLiteral("Frame1"));
    pictureList = new QTreeWidget(picturesFrame);
    pictureList->setObjectName(QStringLiteral("List1"));
    pictureList->setRootIsDecorated(false);
    pictureList->setIconSize(ThumbnailSize);
    pictureList->setHeaderLabels({QStringLiteral("Picture"), QStringLiteral("EEPROM"),
                                  QStringLiteral("Bytes"), QStringLiteral("Store"),
                                  QStringLiteral("Place"), QStringLiteral("Display")});
    pictureList->header()->setStretchLastSection(false);
    pictureList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Wide enough for every column at once.
    pictureList->setMinimumWidth(520);
    addButton = newButton(picturesFrame, "Command5", QStringLiteral("Add..."));
    removeButton = newButton(picturesFrame, "Command6", QStringLiteral("Remove"));
    upButton = newButton(picturesFrame, "Command7", QStringLiteral("Up"));
    downButton = newButton(picturesFrame, "Command8", QStringLiteral("Down"));
    auto* listButtons = new QHBoxLayout;
    for (QPushButton* b : {addButton, removeButton, upButton, downButton})
        listButtons->addWidget(b);
    listButtons->addStretch();
    auto* picturesColumn = new QVBoxLayout(picturesFrame);
    picturesColumn->addWidget(pictureList, 1);
    picturesColumn->addLayout(listButtons);

    // The chosen picture.
    auto* pictureFrame = new QGroupBox(QStringLiteral("Picture"), this);
    pictureFrame->setObjectName(QStringLiteral("Frame2"));
    nameField = new QLineEdit(pictureFrame);
    nameField->setObjectName(QStringLiteral("Text1"));
    convertButton = newButton(pictureFrame, "Command9", QStringLiteral("Convert..."));
    choicesLabel = new QLabel(pictureFrame);
    choicesLabel->setObjectName(QStringLiteral("Label3"));
    storeBox = new QComboBox(pictureFrame);
    storeBox->setObjectName(QStringLiteral("Combo1"));
    // Filled in the order of Stores, on which the handler of currentIndexChanged and showPicture
    // both rely.
    for (Store store : Stores)
        storeBox->addItem(storeName(store));
    placedBox = newCheckBox(pictureFrame, "Check1", QStringLiteral("On the panel at x"));
    // The range is 0 to 0 until findPanel knows a panel and sets the maximum from its width and
    // height.
    xBox = newNumberBox(pictureFrame, "Text2", 0);
    yBox = newNumberBox(pictureFrame, "Text3", 0);
    fixedBox = newCheckBox(pictureFrame, "Check2", QStringLiteral("At EEPROM address"));
    // Addresses count from 0, so the last one lies one below the largest size.
    eepromBox = newNumberBox(pictureFrame, "Text4", int(MaxEepromSize - 1));
    powerUpBox = newCheckBox(pictureFrame, "Check3", QStringLiteral("Shown at power-up"));
    auto* grid = new QGridLayout(pictureFrame);
    grid->addWidget(new QLabel(QStringLiteral("Name:"), pictureFrame), 0, 0);
    grid->addWidget(nameField, 0, 1, 1, 3);
    grid->addWidget(convertButton, 0, 4);
    grid->addWidget(choicesLabel, 1, 0, 1, 5);
    grid->addWidget(new QLabel(QStringLiteral("Store:"), pictureFrame), 2, 0);
    grid->addWidget(storeBox, 2, 1);
    grid->addWidget(placedBox, 3, 0, 1, 2);
    grid->addWidget(xBox, 3, 2);
    grid->addWidget(new QLabel(QStringLiteral("y"), pictureFrame), 3, 3, Qt::AlignRight);
    grid->addWidget(yBox, 3, 4);
    grid->addWidget(fixedBox, 4, 0, 1, 2);
    grid->addWidget(eepromBox, 4, 2, 1, 3);
    grid->addWidget(powerUpBox, 5, 0, 1, 5);

    auto* leftColumn = new QVBoxLayout;
    leftColumn->addWidget(picturesFrame, 1);
    leftColumn->addWidget(pictureFrame);

    // The panel.
    auto* panelFrame = new QGroupBox(QStringLiteral("On the panel"), this);
    panelFrame->setObjectName(QStringLiteral("Frame3"));
    panelView = new PanelView(panelFrame);
    panelView->setObjectName(QStringLiteral("Picture1"));
    panelView->setToolTip(QStringLiteral("What the panel shows once every picture is sent and "
                                         "shown; drag a picture to move it"));
    auto* panelColumn = new QVBoxLayout(panelFrame);
    panelColumn->addWidget(panelView, 0, Qt::AlignCenter);
    panelColumn->addWidget(panelLabel);
    panelColumn->addStretch();

    auto* middle = new QHBoxLayout;
    middle->addLayout(leftColumn, 1);
    middle->addWidget(panelFrame);

    // The EEPROM.
    auto* eepromFrame = new QGroupBox(QStringLiteral("EEPROM"), this);
    eepromFrame->setObjectName(QStringLiteral("Frame4"));
    eepromBar = new EepromBar(eepromFrame);
    eepromBar->setObjectName(QStringLiteral("Picture2"));
    usedLabel = new QLabel(eepromFrame);
    usedLabel->setObjectName(QStringLiteral("Label4"));
    eepromSizeBox = newNumberBox(eepromFrame, "Text5", int(MaxEepromSize));
    // The bar divides by the EEPROM's extent and draws no parts for a size of 0, so the box starts
    // at one byte.
    eepromSizeBox->setMinimum(1);
    auto* eepromRow = new QHBoxLayout;
    eepromRow->addWidget(usedLabel, 1);
    eepromRow->addWidget(new QLabel(QStringLiteral("Size:"), eepromFrame));
    eepromRow->addWidget(eepromSizeBox);
    eepromRow->addWidget(new QLabel(QStringLiteral("bytes"), eepromFrame));
    auto* eepromColumn = new QVBoxLayout(eepromFrame);
    eepromColumn->addWidget(eepromBar);
    eepromColumn->addLayout(eepromRow);

    problemsLabel = new QLabel(this);
    problemsLabel->setObjectName(QStringLiteral("Label5"));
    problemsLabel->setWordWrap(true);
    // Lets the user select and copy the problems, which can name files and run over several lines.
    problemsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    sendSpeedChoice = new QComboBox(this);
    sendSpeedChoice->setObjectName(QStringLiteral("Combo2"));
    addSpeedChoices(sendSpeedChoice);
    sendSpeedChoice->setToolTip(
        QStringLiteral("The line speed the pictures are sent at. The module is switched to it "
                       "for the downloads and back to its own speed afterwards; a power-up "
                       "picture is set once it is back."));
    sendAllButton = newButton(this, "Command10", QStringLiteral("Send all"));
    showAllButton = newButton(this, "Command11", QStringLiteral("Show all"));
    showButton = newButton(this, "Command12", QStringLiteral("Show at"));
    showButton->setToolTip(QStringLiteral("Shows the chosen picture with its top left pixel at x, "
                                          "y; a place typed here does not change the layout"));
    showXField = newPlaceField(this, "Text6");
    showYField = newPlaceField(this, "Text7");
    toMainWindowButton = newButton(this, "Command14", QStringLiteral("To main window"));
    toMainWindowButton->setToolTip(
        QStringLiteral("Puts the chosen picture's EEPROM address, block size and store, and the "
                       "display address of x, y, into the main window for \"Transfer image to "
                       "display\""));
    closeButton = newButton(this, "Command13", QStringLiteral("Close"));
    auto* actions = new QHBoxLayout;
    actions->addWidget(sendSpeedChoice);
    for (QPushButton* b : {sendAllButton, showAllButton, showButton})
        actions->addWidget(b);
    actions->addWidget(new QLabel(QStringLiteral("x"), this));
    actions->addWidget(showXField);
    actions->addWidget(new QLabel(QStringLiteral("y"), this));
    actions->addWidget(showYField);
    actions->addWidget(toMainWindowButton);
    actions->addStretch();
    actions->addWidget(closeButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fileRow);
    layout->addLayout(middle, 1);
    layout->addWidget(eepromFrame);
    layout->addWidget(problemsLabel);
    layout->addLayout(actions);

    // The dialogs are held as callable members, and the handlers reach them only through these. An
    // empty answer means that the user cancelled, which onOpen, onAdd, onSave and onExport take as
    // a reason to leave everything as it is.
    askOpenPath = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Open a layout"), QString(),
                                            QStringLiteral("Layouts (*.json)"));
    };
    askPicturePath = [this] {
        return QFileDialog::getOpenFileName(
            this, QStringLiteral("Add a picture"), QFileInfo(layout_.path).path(),
            QStringLiteral("Pictures (%1)").arg(pictureNameFilters().join(QLatin1Char(' '))));
    };
    askSavePath = [this](const QString& caption, const QString& suggested, const QString& filter) {
        return QFileDialog::getSaveFileName(this, caption, suggested, filter);
    };

    connect(openButton, &QPushButton::clicked, this, [this] { onOpen(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { onSave(false); });
    connect(saveAsButton, &QPushButton::clicked, this, [this] { onSave(true); });
    connect(addButton, &QPushButton::clicked, this, [this] { onAdd(); });
    connect(removeButton, &QPushButton::clicked, this, [this] { onRemove(); });
    connect(upButton, &QPushButton::clicked, this, [this] { onMove(-1); });
    connect(downButton, &QPushButton::clicked, this, [this] { onMove(1); });
    connect(convertButton, &QPushButton::clicked, this, [this] { onConvert(); });
    connect(sendAllButton, &QPushButton::clicked, this, [this] { onSendAll(); });
    connect(showAllButton, &QPushButton::clicked, this, [this] { onShow(true); });
    connect(showButton, &QPushButton::clicked, this, [this] { onShow(false); });
    // Checked at each change of the text, so the marks and the two buttons that use the place keep
    // up with the typing.
    for (QLineEdit* field : {showXField, showYField})
        connect(field, &QLineEdit::textChanged, this, [this] { checkShowPlace(); });
    connect(toMainWindowButton, &QPushButton::clicked, this, [this] { onToMainWindow(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { close(); });
    // showPicture comes first: it fills in the "Show at" fields, and showPlan ends by checking
    // what stands in them.
    connect(pictureList, &QTreeWidget::currentItemChanged, this, [this] {
        showPicture();
        showPlan();
    });

    // The signal also comes when the field merely loses the focus. An unchanged name is passed
    // over, so that this does not count as an edit.
    connect(nameField, &QLineEdit::editingFinished, this, [this] {
        const QString name = nameField->text().trimmed();
        if (currentPicture() >= 0 && layout_.pictures.at(currentPicture()).name != name)
            changePicture([&](LayoutPicture& p) { p.name = name; });
    });
    // The index is -1 when the box has no entry chosen, which has no place in Stores.
    connect(storeBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            changePicture([&](LayoutPicture& p) { p.store = Stores[index]; });
    });
    // Ticking takes the numbers in the boxes, moved to the nearest allowed place. Unticking drops
    // the place, and the picture stays in the layout and in the EEPROM without being on the panel.
    connect(placedBox, &QCheckBox::toggled, this, [this](bool placed) {
        changePicture([&](LayoutPicture& p) {
            p.at = placed ? std::optional<QPoint>(
                                allowedPlace(currentPicture(), {xBox->value(), yBox->value()}))
                          : std::nullopt;
        });
    });
    // The boxes count only while the picture has a place. For one without, the copy stays as it
    // was and changePicture finds nothing to do.
    for (QSpinBox* box : {xBox, yBox})
        connect(box, &QSpinBox::valueChanged, this, [this] {
            changePicture([&](LayoutPicture& p) {
                if (p.at)
                    p.at = allowedPlace(currentPicture(), {xBox->value(), yBox->value()});
            });
        });
    // showPicture has put the planned address into the box when there is a plan, so ticking this
    // pins the picture where the planner had put it.
    connect(fixedBox, &QCheckBox::toggled, this, [this](bool fixed) {
        changePicture([&](LayoutPicture& p) {
            p.eeprom = fixed ? std::optional<std::uint32_t>(std::uint32_t(eepromBox->value()))
                             : std::nullopt;
        });
    });
    // As with x and y, a new number is taken only for a picture that has a fixed address.
    connect(eepromBox, &QSpinBox::valueChanged, this, [this](int address) {
        changePicture([&](LayoutPicture& p) {
            if (p.eeprom)
                p.eeprom = std::uint32_t(address);
        });
    });
    connect(powerUpBox, &QCheckBox::toggled, this,
            [this](bool on) { changePicture([&](LayoutPicture& p) { p.powerUp = on; }); });
    // The flag holds back the signal that setValue sends when the box is filled in from a layout.
    // Without it, opening a file would mark the layout as changed.
    connect(eepromSizeBox, &QSpinBox::valueChanged, this, [this](int size) {
        if (showingPicture_ || layout_.eepromSize == size)
            return;
        layout_.eepromSize = size;
        edited();
    });
    // The view also reports presses beside the pictures, as -1; these leave the choice as it is.
    panelView->picked = [this](int index) {
        if (index >= 0)
            pictureList->setCurrentItem(pictureList->topLevelItem(index));
    };
    // Every step of a drag is applied at once, so the release needs no treatment of its own and
    // `done` is not used.
    panelView->dragged = [this](int index, QPoint topLeft, bool) { onDragged(index, topLeft); };
    // The bar reports hits on parts only, and showPlan gives it one part a picture, so the index
    // is a row of the list.
    eepromBar->picked = [this](int index) {
        pictureList->setCurrentItem(pictureList->topLevelItem(index));
    };
    connect(&conversion_, &QFutureWatcherBase::finished, this, [this] { onConverted(); });

    // setValue would otherwise run the handler of eepromSizeBox, as if the user had changed the
    // size.
    showingPicture_ = true;
    eepromSizeBox->setValue(int(layout_.eepromSize));
    showingPicture_ = false;
    showTitle();
    showPicture();
    centreOnFirstShow();
}

LayoutWindow::~LayoutWindow() {
    // A conversion under way begins no more pictures; those begun are
    // waited for.
    conversion_.cancel();
    conversion_.waitForFinished();
}

// In this order, because replan works for the panel that findPanel leaves in panel_.
void LayoutWindow::onLoad() {
    findPanel();
    replan();
}

// The row is also the picture's index in layout_.pictures, since showPlan keeps one row a picture
// in the same order. It is -1 when no row is chosen.
int LayoutWindow::currentPicture() const {
    QTreeWidgetItem* item = pictureList->currentItem();
    return item ? pictureList->indexOfTopLevelItem(item) : -1;
}

// A file that cannot be read leaves the open layout, its changes and its plan as they were.
// Unsaved changes are not asked about here; onOpen does that before it calls this.
bool LayoutWindow::openLayout(const QString& path) {
    const Checked<Layout> read = readLayoutFile(path);
    if (!read) {
        showMessage(this, read.problem);
        return false;
    }
    layout_ = *read;
    // The pictures get new numbers and nextId_ is not set back, so a conversion dialog opened for
    // the former layout finds no picture with its number and changes nothing.
    ids_.clear();
    for (qsizetype i = 0; i < layout_.pictures.size(); ++i)
        ids_ << nextId_++;
    modified_ = false;
    notice_.clear();
    showingPicture_ = true;
    eepromSizeBox->setValue(int(layout_.eepromSize));
    showingPicture_ = false;
    showTitle();
    // The new layout may name another panel, so the panel is settled before the pictures are
    // converted and packed for it.
    findPanel();
    replan();
    // The rows exist by now, since each way through replan ends in showPlan. For a layout without
    // pictures the item is null, and no row is chosen.
    pictureList->setCurrentItem(pictureList->topLevelItem(0));
    return true;
}

// Both paths are made absolute first, so the answer does not hang on how either was written. For a
// layout /a/b/l.json, the file /a/p/x.png becomes ../p/x.png.
QString LayoutWindow::relativeTo(const QString& layoutPath, const QString& file) {
    return QDir(QFileInfo(layoutPath).absolutePath())
        .relativeFilePath(QFileInfo(file).absoluteFilePath());
}

bool LayoutWindow::saveLayout(const QString& path) {
    // Saving over a file the layout reads would lose it.
    for (const LayoutInput& input : layoutInputs(layout_))
        if (isSameFile(path, input.path)) {
            showMessage(this, QStringLiteral("Cannot save %1: the layout reads that file.")
                                  .arg(shownFileName(path)));
            return false;
        }
    // The changes are made to a copy, so that a failed write leaves the window with the layout,
    // paths and all, that it had.
    Layout saved = layout_;
    saved.path = path;
    // The old path is resolved through layout_, against the folder the layout was in, and then
    // written relative to the new one. Resolving through `saved`, whose path is already the new
    // one, would look in the wrong folder after "Save as".
    for (LayoutPicture& p : saved.pictures)
        p.file = relativeTo(path, layout_.resolved(p.file));
    if (!saved.panel.isEmpty())
        saved.panel = relativeTo(path, layout_.resolved(layout_.panel));
    // A layout that names no panel is planned here for the session's (the
    // register window's, the module's): the file says which, so that the
    // command line plans it for the same panel.
    if (saved.panel.isEmpty() && !saved.panelFormat && panel_) {
        saved.panelFormat = *panel_;
        saved.panelFormat->source = QStringLiteral("the layout %1").arg(shownFileName(path));
    }
    if (const QString problem = saveFileAtomically(path, layoutFileContent(saved));
        !problem.isEmpty()) {
        showMessage(this, QStringLiteral("Cannot save %1: %2.").arg(shownFileName(path), problem));
        return false;
    }
    // From here on the window works with the rewritten paths. The pictures and their places are
    // the same, so the plan stands and only the title and the controls are shown anew.
    layout_ = saved;
    modified_ = false;
    showTitle();
    showPicture();
    return true;
}

void LayoutWindow::showTitle() {
    // Qt puts its mark for unsaved changes where the [*] stands, and takes it away again, as
    // setWindowModified tells it.
    setWindowTitle(QStringLiteral("EEPROM layout: %1[*]")
                       .arg(layout_.path.isEmpty()
                                ? QStringLiteral("new layout")
                                : shownFileName(QFileInfo(layout_.path).fileName())));
    setWindowModified(modified_);
    fileLabel->setText(layout_.path.isEmpty() ? QStringLiteral("Not saved yet.")
                                              : shownFileName(layout_.path));
}

// Settles which panel the layout is planned for, and drops what was converted for another. A panel
// that the layout names or describes comes before the session's. Callers follow this with replan,
// as it does not plan anything itself.
void LayoutWindow::findPanel() {
    const std::optional<PanelFormat> before = panel_;
    if (!layout_.panel.isEmpty() || layout_.panelFormat) {
        const Checked<PanelFormat> named = layoutPanelFormat(layout_, std::nullopt);
        panel_ = named ? std::optional<PanelFormat>(*named) : std::nullopt;
        panelProblem_ = named.problem;
    } else {
        // The session may ask the module.
        const Running running(this);
        panel_ = session_.panelFormat();
        panelProblem_.clear();
    }
    // Compared with the panel from before, so that a second look that finds the same one keeps the
    // conversions.
    if (panel_ != before) {
        // Converted for another panel: of no use now.
        converted_.clear();
        thumbnails_.clear();
        // The number is part of each conversion key. A conversion still running for the former
        // panel delivers its results under old keys, which then match no picture.
        ++panelGeneration_;
    }
    if (panel_) {
        panelLabel->setText(QStringLiteral("The panel: %1, from %2.")
                                .arg(panelFormatText(*panel_), panel_->source));
        // The number of pixels in a byte: 8 at one bit a pixel, 4 at two bits, 1 at eight. The
        // arrows of the x box move by whole bytes, as allowedPlace rounds to them.
        const int step = 8 / panel_->bitsPerPixel;
        xBox->setSingleStep(step);
        xBox->setMaximum(panel_->width - 1);
        yBox->setMaximum(panel_->height - 1);
    } else {
        panelLabel->setText(panelProblem_);
    }
}

// Names everything that the converted bytes depend on, so that converted_ and thumbnails_ can be
// looked up by it. The picture's name, place and EEPROM address are left out, so changing those
// converts nothing again. A new input to the conversion has to be added here, or an old result
// would be used for it.
QString LayoutWindow::conversionKey(const LayoutPicture& picture) const {
    const QFileInfo file(layout_.resolved(picture.file));
    const ConversionOptions& c = picture.conversion;
    // A run-length stream is made only where it may be stored.
    const bool stream =
        picture.store == Store::Compressed || (picture.store == Store::Auto && !picture.powerUp);
    // The file's size and time of change are in the key, so a picture edited outside is converted
    // again at the next replan. An absent size or stream adds an empty entry, which keeps the
    // others in their positions.
    return QStringList{QString::number(panelGeneration_),
                       file.absoluteFilePath(),
                       QString::number(file.size()),
                       QString::number(file.lastModified().toMSecsSinceEpoch()),
                       c.size ? sizeText(*c.size) : QString(),
                       fitName(c.fit),
                       ditherName(c.dither),
                       hexOfColour(c.background),
                       stream ? QStringLiteral("stream") : QString()}
        .join(QLatin1Char('\n'));
}

// Null for an index out of range and for a picture not converted yet. The pointer leads into
// converted_ and holds until that is next changed.
const ConvertedPicture* LayoutWindow::convertedPicture(qsizetype index) const {
    if (index < 0 || index >= layout_.pictures.size())
        return nullptr;
    const auto found = converted_.constFind(conversionKey(layout_.pictures.at(index)));
    return found == converted_.constEnd() ? nullptr : &*found;
}

// A picture not converted yet counts as a single pixel, so that allowedPlace can still keep its
// corner on the panel.
QSize LayoutWindow::pictureSize(qsizetype index) const {
    const ConvertedPicture* converted = convertedPicture(index);
    if (!converted || converted->width <= 0)
        return {1, 1};
    return {converted->width, converted->height};
}

// Moves a wanted place to the nearest one allowed: x at the start of a byte, and the picture
// inside the panel where it fits. Without a panel there is nothing to measure against, and the
// place is returned as it came.
QPoint LayoutWindow::allowedPlace(qsizetype index, QPoint wanted) const {
    if (!panel_)
        return wanted;
    const QSize size = pictureSize(index);
    const int step = 8 / panel_->bitsPerPixel;
    // The last place a block may start at on a line and still fit.
    const int lastX = std::max(0, panel_->width - size.width()) / step * step;
    // On a panel 320 wide with 8 pixels a byte, a picture 100 wide may start at 216 at most. A
    // wanted x of 13 becomes 16, and 300 becomes 216. A picture wider than the panel is left with
    // 0.
    const int x = std::clamp((wanted.x() + step / 2) / step * step, 0, lastX);
    const int y = std::clamp(wanted.y(), 0, std::max(0, panel_->height - size.height()));
    return {x, y};
}

// Brings the plan into line with the layout, in one of three ways: without a panel it reports why,
// with pictures still to convert it starts that and onConverted calls it again, and otherwise it
// packs them. Each way ends in showPlan, so callers need not call that themselves.
void LayoutWindow::replan() {
    if (!panel_) {
        plan_.reset();
        attempt_ = {};
        preview_ = QImage();
        problems_ = QStringList{panelProblem_};
        showPlan();
        return;
    }
    // Filled in the order of the layout, and complete only when `missing` stays empty, which is
    // the one case in which it is handed to packLayout.
    QList<ConvertedPicture> converted;
    QList<qsizetype> missing;
    QSet<QString> used;
    for (qsizetype i = 0; i < layout_.pictures.size(); ++i) {
        const QString key = conversionKey(layout_.pictures.at(i));
        used.insert(key);
        const auto found = converted_.constFind(key);
        if (found == converted_.constEnd())
            missing << i;
        else
            converted << *found;
    }
    if (!missing.isEmpty()) {
        startConverting(missing);
        return;
    }
    // Only what the layout uses is kept.
    for (auto it = converted_.begin(); it != converted_.end();)
        it = used.contains(it.key()) ? std::next(it) : converted_.erase(it);
    for (auto it = thumbnails_.begin(); it != thumbnails_.end();)
        it = used.contains(it.key()) ? std::next(it) : thumbnails_.erase(it);
    // A refused layout comes back without a plan, but with its problems and an attempt, from which
    // showPlan draws what takes the room.
    Planning planning = packLayout(layout_, *panel_, converted);
    plan_ = std::move(planning.plan);
    attempt_ = std::move(planning.attempt);
    problems_ = planning.problems;
    preview_ = plan_ ? planPanelImage(*plan_) : QImage();
    showPlan();
}

void LayoutWindow::startConverting(const QList<qsizetype>& missing) {
    // The former plan no longer fits the layout. Dropping it at once also disables sending,
    // showing and exporting until the new one is there.
    plan_.reset();
    attempt_ = {};
    preview_ = QImage();
    problems_.clear();
    // One conversion runs at a time. If one is under way, nothing is started here: onConverted
    // replans when it ends and finds what is still missing then.
    if (!converting_) {
        // Only these pictures, each read from where the layout says.
        Layout some;
        some.path = layout_.path;
        convertingKeys_.clear();
        for (qsizetype i : missing) {
            some.pictures << layout_.pictures.at(i);
            // The keys are taken now, as the layout may be edited while the conversion runs. The
            // results are stored under what was asked for, not under what the layout says by then.
            convertingKeys_ << conversionKey(layout_.pictures.at(i));
        }
        converting_ = true;
        conversion_.setFuture(startConvertingLayout(some, *panel_));
    }
    showPlan();
}

void LayoutWindow::onConverted() {
    const QList<ConvertedPicture> results =
        convertedPictures(conversion_.future(), convertingKeys_.size());
    // Results and keys go together by position. The shorter of the two sets the end, so a
    // conversion that delivered fewer pictures stores those it has.
    for (qsizetype j = 0; j < results.size() && j < convertingKeys_.size(); ++j)
        converted_.insert(convertingKeys_.at(j), results.at(j));
    // Cleared before replan, since startConverting begins nothing while this is set and the
    // pictures still missing would stay unconverted.
    converting_ = false;
    // What changed meanwhile is converted next.
    replan();
}

// Draws everything that follows from the plan: the list, the bar, the panel, the used bytes and
// which buttons can be used. It changes neither the layout nor the plan, so it can be called
// whenever something shown is out of date, as after a new notice.
void LayoutWindow::showPlan() {
    const qsizetype n = layout_.pictures.size();
    {
        // Adding or removing rows can change the current one, and the signal for that would call
        // this method again while the rows do not match the pictures yet.
        const QSignalBlocker block(pictureList);
        // Rows are taken away or added at the end and the rest are filled in anew, so the chosen
        // row survives a replan.
        while (pictureList->topLevelItemCount() > n)
            delete pictureList->takeTopLevelItem(pictureList->topLevelItemCount() - 1);
        while (pictureList->topLevelItemCount() < n)
            pictureList->addTopLevelItem(new QTreeWidgetItem);
    }
    // Taken once the list has as many rows as the layout has pictures.
    const int current = currentPicture();
    QList<EepromBar::Part> parts;
    QList<QRect> places;
    // What the list and the bar show: the plan, or a refused layout's
    // attempt, so that the user sees what takes the room.
    const LayoutPlan* shown =
        plan_
            ? &*plan_
            : (!attempt_.pictures.isEmpty() && attempt_.pictures.size() == n ? &attempt_ : nullptr);
    // Pictures that found no room are drawn one after the other past the
    // EEPROM's end: the bar over-full by what they need.
    qint64 pastTheEnd = layout_.eepromSize;
    for (qsizetype i = 0; i < n; ++i) {
        const LayoutPicture& p = layout_.pictures.at(i);
        // Converted: its size and store are known, packed or not.
        const PlannedPicture* planned =
            shown && shown->pictures.at(i).width > 0 ? &shown->pictures.at(i) : nullptr;
        QTreeWidgetItem* item = pictureList->topLevelItem(int(i));
        item->setText(NameColumn, p.name + (p.powerUp ? QStringLiteral(" (power-up)") : QString()));
        const QString key = conversionKey(p);
        // Made once for each key and kept, since this runs on every change while unpacking and
        // scaling a picture is needed only after a new conversion.
        if (!thumbnails_.contains(key)) {
            const auto found = converted_.constFind(key);
            if (found != converted_.constEnd() && panel_)
                thumbnails_.insert(
                    key, thumbnail(unpackedRows(found->raw, found->width, found->height, *panel_)));
        }
        item->setIcon(NameColumn, thumbnails_.value(key));
        item->setToolTip(NameColumn, choicesText(p, convertedPicture(i)));
        item->setIcon(EepromColumn, swatch(layoutPictureColour(i)));
        const QString none = QStringLiteral("-");
        item->setText(EepromColumn, planned && planned->packed   ? QString::number(planned->eeprom)
                                    : planned && planned->noRoom ? QStringLiteral("no room")
                                                                 : none);
        item->setText(BytesColumn, planned ? QStringLiteral("%L1").arg(planned->bytes) : none);
        QString store =
            planned ? (planned->compressed ? storeName(Store::Compressed) : storeName(Store::Raw))
                    : none;
        // For a picture left to the planner, the store shown is the one it chose; the addition
        // tells that from a store the user set.
        if (planned && p.store == Store::Auto)
            store += QStringLiteral(" (auto)");
        item->setText(StoreColumn, store);
        item->setText(PlaceColumn, placeText(p.at));
        item->setText(DisplayColumn,
                      planned && planned->display ? QString::number(*planned->display) : none);
        for (int c : {EepromColumn, BytesColumn, PlaceColumn, DisplayColumn})
            item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        // One part a picture, so that a part's index is its picture's; one
        // not converted, or neither packed nor short of room, takes none.
        EepromBar::Part part{0, 0, {}, layoutPictureColour(i)};
        const QString storeText =
            planned && planned->compressed ? storeName(Store::Compressed) : storeName(Store::Raw);
        // The text names the last byte and not the one after it: 100 bytes at address 200 are
        // shown as 200 to 299.
        if (planned && planned->packed) {
            part.address = planned->eeprom;
            part.bytes = planned->bytes;
            part.text = QStringLiteral("%1: EEPROM %L2 to %L3, %L4 bytes, %5")
                            .arg(p.name)
                            .arg(planned->eeprom)
                            .arg(planned->eeprom + planned->bytes - 1)
                            .arg(planned->bytes)
                            .arg(storeText);
        } else if (planned && planned->noRoom) {
            part.address = pastTheEnd;
            part.bytes = planned->bytes;
            part.text = QStringLiteral("%1: %L2 bytes, %3, no room in the EEPROM")
                            .arg(p.name)
                            .arg(planned->bytes)
                            .arg(storeText);
            pastTheEnd += planned->bytes;
        }
        parts << part;
        // Without a plan the list of places stays empty, so the panel has no picture to press,
        // drag or outline. With one, each picture adds an entry, if need be an empty one, so that
        // positions and picture indexes agree.
        if (plan_)
            places << (planned && planned->display
                           ? QRect(*p.at, QSize(planned->width, planned->height))
                           : QRect());
    }
    eepromBar->setParts(layout_.eepromSize, parts);
    // With neither plan nor attempt the parts are all empty, and no selection is passed on.
    eepromBar->setSelected(shown ? current : -1);

    QString note;
    if (converting_)
        note = QStringLiteral("Converting the pictures...");
    else if (!plan_)
        note = QStringLiteral("The layout cannot be planned.");
    // With no panel the size is empty, for which the view falls back to a size of its own.
    const QSize panelSize = panel_ ? QSize(panel_->width, panel_->height) : QSize();
    panelView->setPanel(panelSize, preview_, places, note);
    panelView->setSelected(current);

    // Negative when the pictures need more than there is: 40000 bytes needed of 32768 leaves
    // -7232, shown as 7232 over.
    const qint64 left = shown ? shown->eepromSize - shown->used : 0;
    usedLabel->setText(shown ? QStringLiteral("%L1 of %L2 bytes %3, %L4 %5")
                                   .arg(shown->used)
                                   .arg(shown->eepromSize)
                                   .arg(plan_ ? QStringLiteral("used") : QStringLiteral("needed"))
                                   .arg(std::abs(left))
                                   .arg(left < 0 ? QStringLiteral("over") : QStringLiteral("free"))
                             : QString());
    // A layout without pictures can still have a plan. It can be exported, but there is nothing in
    // it to send.
    const bool planned = plan_ && !plan_->pictures.isEmpty();
    // "Show all" needs at least one picture with a display address; one that is just stored does
    // not count.
    const bool placed =
        plan_ && std::any_of(plan_->pictures.begin(), plan_->pictures.end(),
                             [](const PlannedPicture& p) { return bool(p.display); });
    sendAllButton->setEnabled(planned);
    showAllButton->setEnabled(placed);
    exportButton->setEnabled(bool(plan_));
    removeButton->setEnabled(current >= 0);
    if (current >= 0) // its size known once converted
        choicesLabel->setText(choicesText(layout_.pictures.at(current), convertedPicture(current)));
    upButton->setEnabled(current > 0);
    downButton->setEnabled(current >= 0 && current + 1 < n);
    // What can be shown at the typed place depends on the plan and the chosen picture, which may
    // both be new. The check also ends in showStatus, which is how a changed notice_ or problems_
    // reaches the label.
    checkShowPlace();
}

// One label serves four kinds of text, the most pressing first: a conversion under way, problems
// of the layout, a mistake in "Show at", and then the notice of the last action. A notice is thus
// kept back, not lost, while a mistake stands in the fields.
void LayoutWindow::showStatus() {
    QPalette palette = problemsLabel->palette();
    // Set back to the window's colour first, or the red of an earlier problem would stay on the
    // next notice.
    palette.setColor(QPalette::WindowText, this->palette().color(QPalette::WindowText));
    if (converting_) {
        problemsLabel->setText(QStringLiteral("Converting the pictures..."));
    } else if (!problems_.isEmpty()) {
        QString text = QStringLiteral("The layout cannot be planned:");
        for (const QString& problem : std::as_const(problems_))
            text += QStringLiteral("\n  ") + problem;
        problemsLabel->setText(text);
        palette.setColor(QPalette::WindowText, QColor(0xb0, 0, 0));
    } else if (!showProblem_.isEmpty()) {
        problemsLabel->setText(showProblem_ + QLatin1Char('.'));
        palette.setColor(QPalette::WindowText, QColor(0xb0, 0, 0));
    } else {
        problemsLabel->setText(notice_);
    }
    problemsLabel->setPalette(palette);
}

// Checks the typed place for the chosen picture and leaves the outcome in showPlace_, showDisplay_
// and showProblem_. onShow and onToMainWindow use these without checking again, so this has to run
// after each change of the plan, the choice or the text.
void LayoutWindow::checkShowPlace() {
    const int i = currentPicture();
    const PlannedPicture* picture =
        plan_ && i >= 0 && i < plan_->pictures.size() ? &plan_->pictures.at(i) : nullptr;
    // Emptied first, so that each way out that finds no address leaves the two buttons disabled.
    showDisplay_.reset();
    showProblem_.clear();
    bool xWrong = false;
    bool yWrong = false;
    const QString xText = showXField->text().trimmed();
    const QString yText = showYField->text().trimmed();
    // Nothing typed is no mistake: there is just nothing to show yet.
    if (picture && !(xText.isEmpty() && yText.isEmpty())) {
        bool xWhole = false;
        bool yWhole = false;
        // Text that is no whole number gives 0 here, with its flag left false. The flags are
        // tested before the point is used, so that 0 is not taken for a typed one.
        showPlace_ = QPoint(xText.toInt(&xWhole), yText.toInt(&yWhole));
        xWrong = !xWhole;
        yWrong = !yWhole;
        const QString what = QStringLiteral("Show at");
        if (xWrong || yWrong) {
            showProblem_ = QStringLiteral("%1: %2 is not a whole number of pixels")
                               .arg(what, xWrong ? QStringLiteral("x") : QStringLiteral("y"));
        } else if (const auto address = pictureAddressAt(*plan_, *picture, showPlace_, what)) {
            showDisplay_ = *address;
        } else {
            showProblem_ = address.problem;
            // The field to mark: the same check of each coordinate alone,
            // the picture one pixel high or wide at the other's edge.
            const PanelFormat& panel = plan_->panel;
            xWrong = !displayAddressAt(panel, {showPlace_.x(), 0}, {picture->width, 1}, what);
            yWrong = !displayAddressAt(panel, {0, showPlace_.y()}, {1, picture->height}, what);
            // Each coordinate passes when tested alone, so the refusal cannot be laid on one of
            // them, and both fields are marked.
            if (!xWrong && !yWrong)
                xWrong = yWrong = true;
        }
    }
    markField(showXField, xWrong ? showProblem_ : QString());
    markField(showYField, yWrong ? showProblem_ : QString());
    showButton->setEnabled(bool(showDisplay_));
    toMainWindowButton->setEnabled(bool(showDisplay_));
    showStatus();
}

// Fills the controls from the chosen picture. While it does so, showingPicture_ makes the handlers
// ignore the signals that the controls send, which would otherwise write half-filled values back
// into the layout.
void LayoutWindow::showPicture() {
    const int i = currentPicture();
    showingPicture_ = true;
    const bool chosen = i >= 0;
    for (QWidget* w : std::initializer_list<QWidget*>{nameField, convertButton, choicesLabel,
                                                      storeBox, placedBox, fixedBox, powerUpBox})
        w->setEnabled(chosen);
    if (chosen) {
        const LayoutPicture& p = layout_.pictures.at(i);
        nameField->setText(p.name);
        choicesLabel->setText(choicesText(p, convertedPicture(i)));
        storeBox->setCurrentIndex(
            int(std::find(std::begin(Stores), std::end(Stores), p.store) - std::begin(Stores)));
        placedBox->setChecked(bool(p.at));
        xBox->setValue(p.at ? p.at->x() : 0);
        yBox->setValue(p.at ? p.at->y() : 0);
        fixedBox->setChecked(bool(p.eeprom));
        // A picture without a fixed address shows the one the planner gave it, or 0 while there is
        // no plan.
        const std::uint32_t planned =
            plan_ && i < plan_->pictures.size() ? plan_->pictures.at(i).eeprom : 0;
        eepromBox->setValue(int(p.eeprom.value_or(planned)));
        powerUpBox->setChecked(p.powerUp);
    } else {
        nameField->clear();
        choicesLabel->clear();
    }
    // Read from the check boxes just set above, so these three lines have to follow them.
    xBox->setEnabled(chosen && placedBox->isChecked());
    yBox->setEnabled(chosen && placedBox->isChecked());
    eepromBox->setEnabled(chosen && fixedBox->isChecked());
    // "Show at" starts at the picture's own place and follows it when it
    // moves; a picture without one starts with nothing typed.
    const std::optional<QPoint> at = chosen ? layout_.pictures.at(i).at : std::nullopt;
    // The picture's number and place together tell when the fields are to be filled in again.
    // While both stay the same, a place typed by the user survives edits such as a new name. The
    // number is 0 when no picture is chosen.
    const std::pair<quint64, std::optional<QPoint>> filledFrom{chosen ? ids_.at(i) : 0, at};
    if (filledFrom != showFilledFrom_) {
        showFilledFrom_ = filledFrom;
        showXField->setText(at ? QString::number(at->x()) : QString());
        showYField->setText(at ? QString::number(at->y()) : QString());
    }
    showXField->setEnabled(chosen);
    showYField->setEnabled(chosen);
    showingPicture_ = false;
}

// Every change to the layout made in this window ends here, once layout_ and ids_ are both
// complete. The notice goes because it told of the layout before the change. showPicture comes
// after replan, since it shows the planned address.
void LayoutWindow::edited() {
    modified_ = true;
    notice_.clear();
    showTitle();
    replan();
    showPicture();
}

// The one way in which the controls change the chosen picture. The change is made to a copy and
// compared with the original, so a value that comes out the same neither marks the layout as
// changed nor plans it again.
void LayoutWindow::changePicture(const std::function<void(LayoutPicture&)>& change) {
    const int i = currentPicture();
    // The controls are being filled in, or no picture is chosen; either way there is nothing the
    // user has changed.
    if (showingPicture_ || i < 0)
        return;
    LayoutPicture changed = layout_.pictures.at(i);
    change(changed);
    if (changed == layout_.pictures.at(i)) {
        // Nothing to plan; the controls show what stands (a place moved to
        // the nearest allowed one).
        showPicture();
        return;
    }
    layout_.pictures[i] = changed;
    edited();
}

// The question is put only when there are changes; with none, the answer is yes at once.
bool LayoutWindow::mayDiscardChanges() {
    return !modified_ ||
           askYesNo(this, QStringLiteral("The layout has changes that are not saved. Give "
                                         "them up?"));
}

void LayoutWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open, with the layout as it is.
    if (!mayDiscardChanges()) {
        event->ignore();
        return;
    }
    Form::closeEvent(event);
}

void LayoutWindow::onOpen() {
    // Asked before the file dialog, so that someone who wants to keep the changes is not made to
    // choose a file first.
    if (!mayDiscardChanges())
        return;
    const QString path = askOpenPath();
    if (!path.isEmpty())
        openLayout(path);
}

bool LayoutWindow::onSave(bool askForName) {
    QString path = layout_.path;
    // A layout without a file has nowhere to be saved to, so "Save" then asks for a name just as
    // "Save as" does.
    if (askForName || path.isEmpty()) {
        path = askSavePath(QStringLiteral("Save the layout"),
                           layout_.path.isEmpty() ? QStringLiteral("layout.json") : layout_.path,
                           QStringLiteral("Layouts (*.json)"));
        // False stands for cancelled as well as for failed; in both cases the layout counts as
        // unsaved still.
        if (path.isEmpty())
            return false;
    }
    return saveLayout(path);
}

void LayoutWindow::onExport(Export what) {
    const QFileInfo layoutFile(layout_.path.isEmpty() ? QStringLiteral("layout.json")
                                                      : layout_.path);
    // Only the last ending is dropped: panel.v2.json suggests panel.v2-map.json, in the folder of
    // the layout.
    const QString base = layoutFile.dir().filePath(layoutFile.completeBaseName());
    QString caption, suggested, filter;
    switch (what) {
    case Export::Map:
        caption = QStringLiteral("Export the map");
        suggested = base + QStringLiteral("-map.json");
        filter = QStringLiteral("JSON (*.json)");
        break;
    case Export::Image:
        caption = QStringLiteral("Export the EEPROM image");
        suggested = base + QStringLiteral(".bin");
        filter = QStringLiteral("EEPROM images (*.bin)");
        break;
    case Export::Header:
        caption = QStringLiteral("Export the C header");
        suggested = base + QStringLiteral(".h");
        filter = QStringLiteral("C headers (*.h)");
        break;
    case Export::DriverFile: // the firmware driver is the command line's
        return;
    }
    const QString path = askSavePath(caption, suggested, filter);
    if (!path.isEmpty())
        exportTo(what, path);
}

bool LayoutWindow::exportTo(Export what, const QString& path) {
    // The export button is disabled without a plan, so this turns away calls that do not come from
    // it.
    if (!plan_)
        return false;
    const ExportTarget target{what, path};
    // Compared with the files the layout is made from, so that an export cannot overwrite a
    // picture or the layout itself.
    if (const auto clash = exportClash({target}, exportInputs(layout_, layout_.path))) {
        showMessage(
            this,
            QStringLiteral("Cannot save %1: it is %2.").arg(shownFileName(path), clash->input));
        return false;
    }
    const QByteArray content = exportContent(
        *plan_, target, layout_.path.isEmpty() ? QStringLiteral("a new layout") : layout_.path);
    if (const QString problem = saveFileAtomically(path, content); !problem.isEmpty()) {
        showMessage(this, QStringLiteral("Cannot save %1: %2.").arg(shownFileName(path), problem));
        return false;
    }
    const QString output = what == Export::Map     ? QStringLiteral("the map")
                           : what == Export::Image ? QStringLiteral("the EEPROM image")
                                                   : QStringLiteral("the C header");
    notice_ = QStringLiteral("Exported %1 to %2 (%L3 bytes).")
                  .arg(output, shownFileName(path))
                  .arg(content.size());
    // Called for the notice, which reaches its label at the end of showPlan; the plan itself has
    // not changed.
    showPlan();
    return true;
}

// Makes a name out of the file's: "Logo 2.png" gives Logo_2, and "3d-view.png" gives
// picture_3d_view, as a name is not to begin with a digit. Letters outside ASCII become
// underscores too.
QString LayoutWindow::newPictureName(const QString& path) const {
    QString name;
    for (const QChar c : QFileInfo(path).completeBaseName())
        name += c.isLetterOrNumber() && c.unicode() < 128 ? c : QLatin1Char('_');
    if (name.isEmpty() || name.front().isDigit())
        name.prepend(QStringLiteral("picture_"));
    const auto taken = [this](const QString& candidate) {
        return std::any_of(layout_.pictures.begin(), layout_.pictures.end(),
                           [&](const LayoutPicture& p) {
                               // Names that differ only in case count as the same, so "logo" is
                               // taken once there is a "Logo".
                               return p.name.compare(candidate, Qt::CaseInsensitive) == 0;
                           });
    };
    QString unique = name;
    // Counts from 2 until a name is free: with Logo and Logo_2 in the layout, the next is Logo_3.
    for (int n = 2; taken(unique); ++n)
        unique = QStringLiteral("%1_%2").arg(name).arg(n);
    return unique;
}

void LayoutWindow::onAdd() {
    // The conversion dialog works for a given panel, so without one the user is told why there is
    // none instead.
    if (!panel_) {
        showMessage(this, panelProblem_);
        return;
    }
    const QString path = askPicturePath();
    if (path.isEmpty())
        return;
    // Read before the dialog opens, so that a file that is no picture is reported at once.
    const Checked<QImage> picture = readPicture(path);
    if (!picture) {
        showMessage(this, picture.problem);
        return;
    }
    // The choices come back through a callback, which may run when this window is gone. The
    // pointer is null by then, and the callback does nothing.
    const QPointer<LayoutWindow> self(this);
    session_.choosePictureConversion(
        path, *picture,
        {*panel_, session_.conversionChoices(), 0, [self, path](const ConversionOptions& made) {
             if (self)
                 self->addPicture(path, made);
         }});
}

void LayoutWindow::addPicture(const QString& path, const ConversionOptions& choices) {
    LayoutPicture picture;
    // Chosen before the picture joins the list, or the search for a free name would look at the
    // new entry too.
    picture.name = newPictureName(path);
    // A saved layout names its files relative to itself, so that they can be moved together. An
    // unsaved one has no folder yet and keeps the full path until saveLayout rewrites it.
    picture.file = layout_.path.isEmpty() ? QFileInfo(path).absoluteFilePath()
                                          : relativeTo(layout_.path, path);
    picture.conversion = choices;
    // On the panel from the start, where it can be dragged.
    picture.at = QPoint(0, 0);
    // The picture and its number are added together: the two lists run side by side, and what is
    // looked up by number in one is used as an index into the other.
    layout_.pictures << picture;
    ids_ << nextId_++;
    edited();
    // After edited, because the new row is made by the showPlan within it.
    pictureList->setCurrentItem(pictureList->topLevelItem(int(layout_.pictures.size() - 1)));
}

void LayoutWindow::onConvert() {
    const int i = currentPicture();
    if (i < 0 || !panel_)
        return;
    const LayoutPicture& p = layout_.pictures.at(i);
    const QString path = layout_.resolved(p.file);
    const Checked<QImage> picture = readPicture(path);
    if (!picture) {
        showMessage(this, picture.problem);
        return;
    }
    // The address the picture has in the plan, if it has one. Any plan was made from the layout as
    // it stands, so it has an entry for this index.
    const std::uint32_t display =
        plan_ && plan_->pictures.at(i).display ? *plan_->pictures.at(i).display : 0;
    const QPointer<LayoutWindow> self(this);
    session_.choosePictureConversion(
        path, *picture,
        {*panel_, p.conversion, display, [self, id = ids_.at(i)](const ConversionOptions& made) {
             if (!self)
                 return;
             // The picture may have moved in the list, or gone.
             const qsizetype at = self->ids_.indexOf(id);
             if (at < 0 || self->layout_.pictures.at(at).conversion == made)
                 return;
             self->layout_.pictures[at].conversion = made;
             self->edited();
         }});
}

void LayoutWindow::onRemove() {
    const int i = currentPicture();
    if (i < 0)
        return;
    // Picture and number go together, before edited, which reads both lists.
    layout_.pictures.removeAt(i);
    ids_.removeAt(i);
    edited();
    // The next picture moves up into the free row and is chosen; after the last one it is the one
    // before. With three pictures, removing index 2 leaves 1 chosen. With none left the index is
    // -1 and no row is chosen.
    const int next = std::min(i, int(layout_.pictures.size()) - 1);
    pictureList->setCurrentItem(next >= 0 ? pictureList->topLevelItem(next) : nullptr);
}

// `by` is -1 for up and 1 for down. The order counts on the panel too, where a later picture lies
// on top of an earlier one.
void LayoutWindow::onMove(int by) {
    const int i = currentPicture();
    const int to = i + by;
    if (i < 0 || to < 0 || to >= layout_.pictures.size())
        return;
    layout_.pictures.swapItemsAt(i, to);
    // The number moves with its picture, so that an open conversion dialog still finds the right
    // one.
    ids_.swapItemsAt(i, to);
    edited();
    // The choice follows the picture to its new row, so that pressing the button again moves the
    // same one further.
    pictureList->setCurrentItem(pictureList->topLevelItem(to));
}

void LayoutWindow::onDragged(int index, QPoint topLeft) {
    if (index < 0 || index >= layout_.pictures.size())
        return;
    // changePicture works on the chosen picture, so the dragged one has to be chosen first.
    if (currentPicture() != index)
        pictureList->setCurrentItem(pictureList->topLevelItem(index));
    // The pointer can move several pixels while the nearest allowed place stays the same.
    // changePicture then finds no difference, and the layout is not planned again at each mouse
    // event.
    changePicture([&](LayoutPicture& p) { p.at = allowedPlace(index, topLeft); });
}

// Sends the plan's pictures over the link and reports how it went. The wait cursor and the
// progress window appear only once the send is known to go ahead, so a refusal returns before
// anything has to be undone.
void LayoutWindow::onSendAll() {
    if (!plan_ || session_.link().busy())
        return;
    const Running running(this);
    // What is sent is the plan as it stands now, whatever is edited while
    // the module takes it.
    const LayoutPlan plan = *plan_;
    // The progress window, once the send is known to go ahead.
    LayoutProgress shown;
    qint64 confirmed = 0;
    // `shown` is empty until the progress window opens, so its callbacks are tested before they
    // are called, here and for the confirmed bytes.
    const auto stopAsked = [&shown] { return shown.stopped && shown.stopped(); };
    // These functions refer to local variables of this method, so they must not be kept beyond the
    // call of sendLayout.
    const LayoutProgress progress{[&](qint64 bytes, qint64 total) {
                                      // Kept here as well as passed on, for the message that says
                                      // how far a stopped send came.
                                      confirmed = bytes;
                                      if (shown.confirmed)
                                          shown.confirmed(bytes, total);
                                  },
                                  stopAsked,
                                  {},
                                  [&](const QString&) {
                                      setCursor(Qt::WaitCursor);
                                      shown = session_.showLayoutProgress();
                                      return true;
                                  }};
    // Every picture, with the record beside the layout file of what the
    // EEPROM holds kept for the command line's sends of some of them.
    const LayoutSendOutcome sent = sendLayout(
        session_.link(), plan, {layout_.path, {}, false, {chosenSpeed(sendSpeedChoice)}}, progress);
    if (!sent.refusal.isEmpty()) {
        showMessage(this, QStringLiteral("Cannot send the layout: %1. Nothing was sent.")
                              .arg(sent.refusal.join(QStringLiteral("; "))));
        return;
    }
    unsetCursor();
    // The first step that failed is the one to report: the pictures, or, when those went well, the
    // setting of the power-up picture.
    const OperationResult& result = sent.sending.result.ok() ? sent.powerUp : sent.sending.result;
    // A request to stop counts only if it took effect. One that came too late, after everything
    // was done, leaves the send a success.
    const bool stopped =
        stopAsked() && (result.status == OperationResult::Abandoned || sent.stoppedAfter);
    session_.closeDownloadProgress();
    if (stopped)
        showMessage(this,
                    withWhereLeft(sent.sending,
                                  downloadStoppedText(confirmed, downloadTotal(plan.pictures))));
    else if (result.hasMessage())
        showMessage(this, withWhereLeft(sent.sending, result.message));
    else if (const QString where = withWhereLeft(sent.sending, {}); !where.isEmpty())
        showMessage(this, where);
    // The user has been told of the failure by now; the notice below is for a send that went
    // through.
    if (!sent.ok())
        return;
    // Counted from the copy that was sent, since the layout in the window may have been edited in
    // the meantime.
    const qsizetype n = plan.pictures.size();
    notice_ = QStringLiteral("Sent: %1 picture%2, %L3 bytes.")
                  .arg(n)
                  .arg(n == 1 ? QString() : QStringLiteral("s"))
                  .arg(plan.used);
    if (!sent.poweredUp.isEmpty())
        notice_ += QStringLiteral(" The module shows \"%1\" at power-up (registers 72 to 75 set).")
                       .arg(sent.poweredUp.last().name);
    // One text about the record is enough, and the warning comes before the problem when both are
    // there. The pictures are sent either way, so it is added to the notice and does not replace
    // it.
    const QString recordProblem =
        sent.recordWarning.isEmpty() ? sent.recordProblem : sent.recordWarning;
    if (!recordProblem.isEmpty())
        notice_ += QStringLiteral(" But %1.").arg(recordProblem);
    showPlan();
}

// Shows pictures that the EEPROM is taken to hold already; nothing is downloaded here. The
// addresses come from the plan, so the layout has to have been sent as it is planned now.
void LayoutWindow::onShow(bool all) {
    if (!plan_ || session_.link().busy())
        return;
    const Running running(this);
    if (!all) {
        // The chosen picture at the place typed, as `orvik show NAME --at
        // X,Y` shows it.
        const int i = currentPicture();
        if (i < 0 || !showDisplay_)
            return;
        // Picture and place are copied before the module is spoken to, so the call and the notice
        // use the same values even if plan_ or the fields change meanwhile.
        const PlannedPicture picture = plan_->pictures.at(i);
        const QPoint place = showPlace_;
        const OperationResult result = showPictureAt(session_.link(), picture, *showDisplay_);
        showResult(this, result);
        if (!result.ok())
            return;
        notice_ = QStringLiteral("Shown: \"%1\" at %2.").arg(picture.name, placeText(place));
        showPlan();
        return;
    }
    // A copy for the same reason: the count below has to be of the pictures that were shown.
    const QList<PlannedPicture> chosen = plan_->pictures;
    const OperationResult result = showPictures(session_.link(), chosen);
    showResult(this, result);
    if (!result.ok())
        return;
    // Pictures without a display address have no place on the panel, and are left out of the
    // number in the notice.
    const auto shown = std::count_if(chosen.begin(), chosen.end(),
                                     [](const PlannedPicture& p) { return bool(p.display); });
    notice_ = QStringLiteral("Shown: %1 picture%2 at their places.")
                  .arg(shown)
                  .arg(shown == 1 ? QString() : QStringLiteral("s"));
    showPlan();
}

void LayoutWindow::onToMainWindow() {
    const int i = currentPicture();
    if (!plan_ || i < 0 || !showDisplay_)
        return;
    const PlannedPicture& p = plan_->pictures.at(i);
    const QString layoutName = layout_.path.isEmpty()
                                   ? QStringLiteral("the new layout")
                                   : shownFileName(QFileInfo(layout_.path).fileName());
    // Hands over the values of one picture and sends nothing. The display address is that of the
    // typed place, which can differ from the one in the layout, and the text says where the values
    // come from.
    session_.prepareTransfer(
        {p.eeprom, p.blockWidthBytes, p.height, p.compressed, *showDisplay_,
         QStringLiteral("\"%1\" of %2 at %3").arg(p.name, layoutName, placeText(showPlace_))});
}

} // namespace orvik
