// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/MainWindow.h"

#include "files/FileNames.h"
#include "image/BitmapPalette.h"
#include "image/Conversion.h"
#include "image/Download.h"
#include "image/RunLength.h"
#include "image/gui/ImageChooser.h"
#include "link/FieldNumber.h"
#include "link/Fields.h"
#include "link/Frame.h"
#include "startup/Search.h"
#include "startup/SpeedSwitch.h"
#include "startup/gui/SpeedList.h"
#include "ui/gui/BusyMark.h"
#include "ui/gui/Controls.h"

#include <QElapsedTimer>
#include <QFile>
#include <cmath>

namespace orvik {

using namespace ui;

namespace {

// The first controls end at 4644 twips; a row below them holds "EEPROM
// layout...", and the notice about the loaded bitmap comes under that row.
constexpr int LayoutRowTop = 4680;
constexpr int WindowHeight = LayoutRowTop + 315 + 60;

// What a number field's text will be sent as, when the text does not say it
// plainly: "read as 9" for "9,600" or "9abc", "read as 2" for "2.5"; empty
// for a whole number written wholly as one, and for a text that is blanks
// alone. A block width or height (`extent`) is sent less 1, rounded, and
// shown as the width or height that stands for.
QString readAsText(QStringView text, bool extent) {
    const FieldReading reading = readField(text);
    const double sent =
        extent ? roundHalfEven(reading.value - 1) + 1 : roundHalfEven(reading.value);
    if (reading.whole && sent == reading.value)
        return {};
    if (std::isinf(sent))
        return sent > 0 ? QStringLiteral("read as too large a number")
                        : QStringLiteral("read as too small a number");
    // Zero's sign is no part of the address; 'f' writes every digit of a
    // large one.
    return QStringLiteral("read as %1").arg(sent == 0 ? 0.0 : sent, 0, 'f', 0);
}

} // namespace

MainWindow::MainWindow(Session& session)
    : Form(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      session_(session) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(AppTitle);
    setFixedSize(twips(5004), twips(WindowHeight));

    fileFrame = makeFrame(this, QStringLiteral("Frame1"), QStringLiteral("BMP filename"),
                          twipsRect(60, 60, 3432, 1992));
    fileButton = makeButton(fileFrame, QStringLiteral("Command1"), QStringLiteral("File..."),
                            twipsRect(180, 240, 795, 315));
    imagePathField =
        makeTextBox(fileFrame, QStringLiteral("Text1"), QString(), twipsRect(1080, 240, 2172, 315));
    imagePathField->setEnabled(false);
    const auto centred = Qt::AlignHCenter | Qt::AlignTop;
    attributesTitle =
        makeLabel(fileFrame, QStringLiteral("Label1"), QStringLiteral("Image Attributes"),
                  twipsRect(120, 600, 3192, 192), centred);
    attributesLabel = makeLabel(fileFrame, QStringLiteral("Label2"), QStringLiteral("None"),
                                twipsRect(120, 840, 3192, 192), centred);
    separatorLine = makeHorizontalLine(fileFrame, QStringLiteral("Line1"), 100, 1080, 3320);
    compressedTitle = makeLabel(fileFrame, QStringLiteral("Label6"),
                                QStringLiteral("Compressed to:"), twipsRect(1440, 1200, 1812, 252));
    compressedSizeLabel = makeLabel(fileFrame, QStringLiteral("Label5"), QStringLiteral("0 Bytes"),
                                    twipsRect(1440, 1440, 1932, 252));
    // Not of the design: placed right after the size's text when shown.
    largerThanRawLabel =
        makeLabel(fileFrame, QStringLiteral("Label9"), QString(), twipsRect(1440, 1440, 0, 252));
    largerThanRawLabel->hide();
    useCompressedBox =
        makeCheckBox(fileFrame, QStringLiteral("Check1"), QStringLiteral("Use compressed data."),
                     twipsRect(1440, 1680, 1932, 192));
    // Over fileFrame, but a control of the window itself.
    compressButton = makeButton(this, QStringLiteral("Command6"), QStringLiteral("Compress Data"),
                                twipsRect(240, 1320, 1092, 492));

    imageFrame = makeFrame(this, QStringLiteral("Frame2"), QStringLiteral("Image"),
                           twipsRect(3600, 60, 1335, 1275));
    previewImage = makeImage(imageFrame, QStringLiteral("Image1"), twipsRect(120, 300, 1095, 795));

    addressFrame = makeFrame(this, QStringLiteral("Frame7"), QStringLiteral("Address"),
                             twipsRect(3600, 1440, 1332, 612));
    deviceAddressField = makeTextBox(addressFrame, QStringLiteral("Text6"), QStringLiteral("0"),
                                     twipsRect(240, 240, 372, 288));
    // The largest value at the top end: the upper arrow raises the address.
    deviceAddressBar = makeRisingScrollBar(addressFrame, QStringLiteral("VScroll1"),
                                           twipsRect(840, 240, 252, 300), 255);

    portFrame = makeFrame(this, QStringLiteral("Frame3"), QStringLiteral("Port"),
                          twipsRect(60, 2160, 4872, 672));
    const QString names[] = {QStringLiteral("Option1"), QStringLiteral("Option2"),
                             QStringLiteral("Option3"), QStringLiteral("Option4")};
    const int lefts[] = {240, 1440, 2640, 3720};
    for (int i = 0; i < 4; ++i) {
        portOptions[i] = makeOption(portFrame, names[i], QStringLiteral("COM%1").arg(i + 1),
                                    twipsRect(lefts[i], 300, 855, 195));
        onClick(portOptions[i], [this, i] { onPortOptionClicked(i + 1); });
        // A click on the port already chosen searches there again.
        connect(portOptions[i], &QRadioButton::clicked, this, [this] {
            if (!moduleFound_)
                searchOnChosenPort();
        });
    }

    const QRect buttonRow = twipsRect(1920, 2880, 3012, 252);
    sendToEepromButton = makeButton(this, QStringLiteral("Command2"),
                                    QStringLiteral("Send image to EEprom"), buttonRow);
    transferButton =
        makeButton(this, QStringLiteral("Command3"), QStringLiteral("Transfer image to display"),
                   twipsRect(1920, 3120, 3012, 252));
    registersButton =
        makeButton(this, QStringLiteral("Command4"), QStringLiteral("Modify Registers"),
                   twipsRect(1920, 3360, 3012, 252));
    consoleButton = makeButton(this, QStringLiteral("Command5"), QStringLiteral("Character set"),
                               twipsRect(1920, 3600, 3012, 252));
    for (QPushButton* b : {sendToEepromButton, transferButton, registersButton, consoleButton})
        b->setEnabled(false);
    // Beside the send button, in the free space left of it, above the EEPROM address's frame.
    sendSpeedChoice =
        place(new QComboBox(this), QStringLiteral("Combo1"), twipsRect(60, 2880, 1800, 240));
    addSpeedChoices(sendSpeedChoice);
    sendSpeedChoice->setToolTip(
        QStringLiteral("The line speed the picture is sent at. The module is switched to it for "
                       "the download and back to its own speed afterwards."));

    eepromFrame = makeFrame(this, QStringLiteral("Frame4"), QStringLiteral("EEprom Add"),
                            twipsRect(60, 3120, 1395, 615));
    eepromAddressField = makeTextBox(eepromFrame, QStringLiteral("Text2"), QStringLiteral("0"),
                                     twipsRect(180, 240, 1035, 285));
    displayFrame = makeFrame(this, QStringLiteral("Frame5"), QStringLiteral("Display Add"),
                             twipsRect(60, 3900, 1395, 615));
    displayAddressField = makeTextBox(displayFrame, QStringLiteral("Text3"), QStringLiteral("0"),
                                      twipsRect(180, 240, 1035, 285));
    blockSizeFrame = makeFrame(this, QStringLiteral("Frame6"), QStringLiteral("Block Size"),
                               twipsRect(1920, 3900, 1875, 615));
    blockWidthLabel = makeLabel(blockSizeFrame, QStringLiteral("Label3"), QStringLiteral("X:"),
                                twipsRect(180, 300, 255, 195));
    blockWidthLabel->setFont(boldFont());
    blockWidthField = makeTextBox(blockSizeFrame, QStringLiteral("Text4"), QString(),
                                  twipsRect(480, 240, 435, 285));
    blockHeightLabel = makeLabel(blockSizeFrame, QStringLiteral("Label4"), QStringLiteral("Y:"),
                                 twipsRect(1020, 300, 255, 195));
    blockHeightLabel->setFont(boldFont());
    blockHeightField = makeTextBox(blockSizeFrame, QStringLiteral("Text5"), QString(),
                                   twipsRect(1260, 240, 435, 285));

    layoutButton = makeButton(this, QStringLiteral("Command8"), QStringLiteral("EEPROM layout..."),
                              twipsRect(1920, LayoutRowTop, 3012, 315));
    connect(layoutButton, &QPushButton::clicked, this, [this] { session_.showLayoutWindow(); });

    // Shown only while there is something to say: the window grows by it.
    panelNoticeLabel =
        makeLabel(this, QStringLiteral("Label7"), QString(), twipsRect(60, WindowHeight, 3900, 600),
                  Qt::AlignLeft | Qt::AlignTop);
    panelNoticeLabel->setWordWrap(true);
    panelNoticeLabel->hide();
    convertButton = makeButton(this, QStringLiteral("Command7"), QStringLiteral("Convert..."),
                               twipsRect(4020, WindowHeight, 912, 315));
    convertButton->hide();
    connect(convertButton, &QPushButton::clicked, this, [this] { onConvert(); });
    // What the last download did, once it ended well; under the notice when
    // both are shown.
    downloadResultLabel =
        makeLabel(this, QStringLiteral("Label8"), QString(), twipsRect(60, WindowHeight, 4872, 240),
                  Qt::AlignLeft | Qt::AlignTop);
    downloadResultLabel->hide();

    // The hints of the block width and height meet at the middle of the
    // frame, so that both fit side by side.
    deviceAddressHint = makeFieldHint(deviceAddressField, QStringLiteral("Hint6"), false, false);
    eepromAddressHint = makeFieldHint(eepromAddressField, QStringLiteral("Hint2"), false, false);
    displayAddressHint = makeFieldHint(displayAddressField, QStringLiteral("Hint3"), false, false);
    blockWidthHint = makeFieldHint(blockWidthField, QStringLiteral("Hint4"), true, true);
    blockHeightHint = makeFieldHint(blockHeightField, QStringLiteral("Hint5"), true, false);

    onChange(deviceAddressBar, [this] { onAddressBarChanged(); });
    // An address typed as the frames read it moves the bar, so that the bar
    // shows the address sent; one they cannot read is refused.
    pairWithBar(
        deviceAddressField, deviceAddressBar,
        [](int value) { return QStringLiteral(" %1").arg(value); },
        [](const QString& text) -> std::optional<int> {
            if (const auto address = deviceAddress(text))
                return int(*address);
            return std::nullopt;
        });
    onClick(useCompressedBox, [this] { compressImage(); });
    connect(compressButton, &QPushButton::clicked, this, [this] { compressImage(); });
    connect(fileButton, &QPushButton::clicked, this, [this] { session_.showImageChooser(); });
    connect(sendToEepromButton, &QPushButton::clicked, this, [this] { onSendToEeprom(); });
    connect(transferButton, &QPushButton::clicked, this, [this] { onTransfer(); });
    connect(consoleButton, &QPushButton::clicked, this, [this] { session_.showConsoleWindow(); });
    connect(registersButton, &QPushButton::clicked, this, [this] {
        // The register window's first showing reads the module.
        const Running running(this);
        session_.showRegisterWindow();
    });
    centreOnFirstShow();
}

QLabel* MainWindow::makeFieldHint(QLineEdit* field, const QString& name, bool extent,
                                  bool alignRight) {
    // A child of the window, over the frames, just under the field.
    auto* hint = new QLabel(this);
    hint->setObjectName(name);
    hint->setFont(plainFont());
    hint->setForegroundRole(QPalette::ToolTipText);
    hint->setBackgroundRole(QPalette::ToolTipBase);
    hint->setAutoFillBackground(true);
    hint->setFrameShape(QFrame::Box);
    hint->setMargin(1);
    hint->hide();
    const auto update = [this, field, hint, extent, alignRight] {
        const QString text = readAsText(field->text(), extent);
        hint->setText(text);
        hint->setVisible(!text.isEmpty());
        if (text.isEmpty())
            return;
        hint->adjustSize();
        const QPoint below = field->mapTo(this, QPoint(0, field->height()));
        const int left = alignRight ? below.x() + field->width() - hint->width() : below.x();
        hint->move(std::clamp(left, 0, width() - hint->width()), below.y());
        hint->raise();
    };
    connect(field, &QLineEdit::textChanged, hint, update);
    update();
    return hint;
}

void MainWindow::onLoad() {
    setUpPorts();
}

void MainWindow::onUnload() {
    // Only windows that are loaded are unloaded: closing never loads one.
    session_.unloadOtherWindows();
    session_.link().closeLinkIfOpen();
    session_.quit();
}

void MainWindow::setUpPorts() {
    for (QRadioButton* option : portOptions)
        option->setEnabled(false);
    const QString problem = session_.serialPortListProblem();
    if (!problem.isEmpty()) {
        session_.endAtOnce(problem);
        return;
    }
    Link& link = session_.link();
    for (int n = 1; n <= 4; ++n) {
        const QString device = link.deviceForPort(n);
        portOptions[n - 1]->setToolTip(device.isEmpty() ? QStringLiteral("no device") : device);
    }
    const int n = link.portNumber();
    if (n >= 1 && n <= 4)
        portOptions[n - 1]->setChecked(true);
    enablePortOptions();
}

void MainWindow::enablePortOptions() {
    const int n = session_.link().portNumber();
    for (int i = 0; i < 4; ++i)
        portOptions[i]->setEnabled(!moduleFound_ || i + 1 == n);
}

void MainWindow::onPortOptionClicked(int n) {
    // An open port keeps its device; the number applies at the next opening.
    session_.link().setPortNumber(n);
}

namespace {
// The search as the main window shows it: each speed tried in the port
// frame's caption, the outcome kept for the message.
class PortFrameSearch final : public SearchView {
public:
    explicit PortFrameSearch(MainWindow& window) : window_(window) {}
    QString status;

private:
    void showSplash() override {}
    void setStatus(const QString& text) override {
        status = text;
        window_.setPortCaption(text);
        window_.portFrame->repaint();
    }
    void setPrompt(const QString&) override {}
    void enableModuleButtons() override { window_.enableModuleButtons(); }
    void setPortCaption(const QString& text) override { window_.setPortCaption(text); }

    MainWindow& window_;
};
} // namespace

void MainWindow::searchOnChosenPort() {
    Link& link = session_.link();
    if (link.busy())
        return;
    const Running running(this);
    setCursor(Qt::WaitCursor);
    PortFrameSearch view(*this);
    const int passes = link.waitPasses();
    link.setWaitPasses(Link::passesFor(SearchProbeWait));
    const bool found = searchForModule(link, view);
    link.setWaitPasses(passes);
    unsetCursor();
    if (!isVisible() || view.status.isEmpty())
        return; // the window was closed, or another operation held the link
    if (found) {
        // The buttons are enabled and the caption set; the session learns
        // that the module answered, and at what speed.
        session_.moduleFound();
        return;
    }
    setPortCaption(QStringLiteral("Port"));
    showMessage(this, withPortSearched(view.status, link));
}

int MainWindow::deviceAddressValue() const {
    return risingValue(deviceAddressBar);
}

void MainWindow::onAddressBarChanged() {
    deviceAddressField->setText(QStringLiteral(" %1").arg(deviceAddressValue()));
}

void MainWindow::enableModuleButtons() {
    moduleFound_ = true;
    registersButton->setEnabled(true);
    consoleButton->setEnabled(true);
    enablePortOptions();
}

void MainWindow::setPortCaption(const QString& text) {
    portFrame->setTitle(text);
}

void MainWindow::showImage(const QString& path, const BitmapInfo& bitmap) {
    imagePathField->setText(shownFileName(path));
    previewImage->setPixmap(loadPreview(path));
    showBitmapAttributes(bitmap);
    showPanelNotice();
    // Clearing a checked box runs the encoder on the image just loaded; the
    // size label then reads zero until the user asks for compression again.
    useCompressedBox->setChecked(false);
    showCompressedSize(QStringLiteral("0 Bytes"), QString(), QString());
}

void MainWindow::showConvertedImage(const QString& path, const BitmapInfo& bitmap,
                                    const QImage& shown) {
    showImage(path, bitmap);
    previewImage->setPixmap(QPixmap::fromImage(shown));
}

void MainWindow::showPanelNotice() {
    const Picture& picture = session_.loadedPicture();
    const BitmapInfo& bitmap = picture.bitmap;
    const QString bitmapFile = picture.bitmapFile();
    const std::optional<PanelFormat> known = session_.knownPanelFormat();
    QStringList notes;
    if (!bitmapFile.isEmpty()) {
        // The header and palette lie in the first few kilobytes.
        QFile file;
        const QByteArray head = openFile(file, bitmapFile, QIODevice::ReadOnly).isEmpty()
                                    ? file.read(1 << 16)
                                    : QByteArray();
        if (bitmapColoursDiffer(head, known.value_or(defaultPanelFormat())))
            notes << coloursDifferText(bitmap.bitsPerPixel);
    }
    if (known && bitmap.height > 0)
        notes << panelDisagreement(bitmap, *known);
    notes.removeAll(QString());
    const bool show = !notes.isEmpty();
    panelNoticeLabel->setText(notes.join(QLatin1Char(' ')));
    panelNoticeLabel->setVisible(show);
    convertButton->setVisible(show && !bitmapFile.isEmpty());
    if (show)
        panelNoticeLabel->resize(panelNoticeLabel->width(),
                                 panelNoticeLabel->heightForWidth(panelNoticeLabel->width()));
    fitHeight();
}

void MainWindow::fitHeight() {
    int height = twips(WindowHeight);
    int top = panelNoticeLabel->y();
    if (!panelNoticeLabel->isHidden()) {
        top += std::max(panelNoticeLabel->height(), convertButton->height()) + twips(60);
        height = top;
    }
    if (!downloadResultLabel->isHidden()) {
        downloadResultLabel->move(downloadResultLabel->x(), top);
        height = top + downloadResultLabel->height() + twips(60);
    }
    setFixedSize(width(), height);
}

void MainWindow::onConvert() {
    const QString bitmapFile = session_.loadedPicture().bitmapFile();
    const Checked<QImage> picture = readPicture(bitmapFile);
    if (!picture) {
        showMessage(this, picture.problem);
        return;
    }
    session_.convertPicture(bitmapFile, *picture);
}

void MainWindow::showBitmapAttributes(const BitmapInfo& bitmap) {
    setElidedCaption(attributesLabel, bitmapAttributes(bitmap));
    blockWidthField->setText(QString::number(bitmap.rowBytes));
    blockHeightField->setText(QString::number(bitmap.height));
    sendToEepromButton->setEnabled(true);
    transferButton->setEnabled(true);
}

void MainWindow::compressImage() {
    Picture& picture = session_.loadedPicture();
    const auto compressed = orvik::compressImage(picture.bitmap);
    if (!compressed)
        return;
    picture.compressedStream = compressed->stream;
    picture.compressedLength = compressed->length;
    // Larger than raw, a note beside the size says so and the tip says it
    // whole.
    const QString larger = largerThanRawText(compressed->length, compressed->rawBytes);
    showCompressedSize(compressed->label, compressed->largerNote,
                       larger.isEmpty() ? QString()
                                        : larger + QStringLiteral(" Clear \"Use compressed "
                                                                  "data.\" to send it raw."));
}

void MainWindow::showCompressedSize(const QString& label, const QString& largerNote,
                                    const QString& tip) {
    compressedSizeLabel->setText(label);
    compressedSizeLabel->setToolTip(tip);
    largerThanRawLabel->setText(largerNote);
    largerThanRawLabel->setToolTip(tip);
    largerThanRawLabel->setVisible(!largerNote.isEmpty());
    // Right after the size's text, as far as the frame's edge.
    const int left = compressedSizeLabel->x() +
                     compressedSizeLabel->fontMetrics().horizontalAdvance(label + ' ');
    largerThanRawLabel->setGeometry(left, compressedSizeLabel->y(),
                                    std::max(fileFrame->width() - left - twips(60), 0),
                                    compressedSizeLabel->height());
}

void MainWindow::onSendToEeprom() {
    // A click while an operation waits for the module starts nothing.
    if (session_.link().busy())
        return;
    const Running running(this);
    const bool compressed = useCompressedBox->isChecked();
    const auto address =
        address24Field(eepromAddressField->text(), QStringLiteral("EEPROM address"));
    if (!address) {
        showMessage(this, address.problem);
        return;
    }
    // The panel may be better known now (the register window loaded).
    showPanelNotice();
    const Picture& picture = session_.loadedPicture();
    const DownloadData data = downloadData(picture.bitmap, compressed, picture.compressedStream,
                                           picture.compressedLength);
    showDownloadResult(QString());
    setCursor(Qt::WaitCursor);
    QElapsedTimer clock;
    DownloadProgress progress = session_.showDownloadProgress(data.bytes.size());
    qsizetype confirmed = 0;
    progress.setConfirmed = [&confirmed, shown = progress.setConfirmed](qsizetype bytes) {
        confirmed = bytes;
        if (shown)
            shown(bytes);
    };
    Link& link = session_.link();
    const LineSpeed speedBefore = link.lineSpeed();
    double seconds = 0; // the download's own time, without the switch of speed
    const SpeedSwitchOutcome outcome = withLineSpeed(
        link, {chosenSendSpeed(), false},
        [&] {
            clock.start();
            const OperationResult downloaded = downloadImage(link, data, *address, progress);
            seconds = double(clock.elapsed()) / 1000;
            return downloaded;
        },
        [this] { return session_.downloadStopAsked(); });
    const OperationResult& result = outcome.result;
    if (result.ok())
        showDownloadResult(downloadSentText(data.bytes.size(), *address, seconds));
    // Where the module is, when the switch of its speed did not end as it
    // should: after the message of what failed.
    const QString where = withWhereLeft(outcome, {});
    if (result.hasMessage())
        showMessage(this, withWhereLeft(outcome, result.message));
    else if (result.ok() && !where.isEmpty())
        showMessage(this, where);
    unsetCursor();
    if (link.lineSpeed() != speedBefore)
        setPortCaption(QStringLiteral("Port at ") + link.lineSpeed().text() +
                       QStringLiteral(" Baud"));
    // Stopped from the progress window, rather than ended by closing this one.
    const bool stopped =
        session_.downloadStopAsked() && result.status == OperationResult::Abandoned;
    session_.closeDownloadProgress();
    if (stopped)
        showMessage(
            this,
            withWhereLeft(outcome, QStringLiteral("Sending stopped: %1 of %2 bytes were confirmed.")
                                       .arg(confirmed)
                                       .arg(data.bytes.size())));
}

LineSpeed MainWindow::chosenSendSpeed() const {
    return chosenSpeed(sendSpeedChoice);
}

void MainWindow::showDownloadResult(const QString& text) {
    downloadResultLabel->setText(text);
    downloadResultLabel->setVisible(!text.isEmpty());
    fitHeight();
}

void MainWindow::prepareTransfer(const StoredBlock& block) {
    eepromAddressField->setText(QString::number(block.eeprom));
    displayAddressField->setText(QString::number(block.display));
    blockWidthField->setText(QString::number(block.widthBytes));
    blockHeightField->setText(QString::number(block.height));
    // As a click would: the encoder runs on the loaded picture when the
    // choice changes, so that a download afterwards sends what it says.
    useCompressedBox->setChecked(block.compressed);
    transferButton->setEnabled(true);
    showDownloadResult(QStringLiteral("Transfer fields set to %1.").arg(block.what));
}

void MainWindow::onTransfer() {
    if (session_.link().busy())
        return;
    const Running running(this);
    const bool compressed = useCompressedBox->isChecked();
    const auto display =
        address24Field(displayAddressField->text(), QStringLiteral("display address"));
    const auto eeprom =
        address24Field(eepromAddressField->text(), QStringLiteral("EEPROM address"));
    const auto width = blockExtentField(blockWidthField->text(), QStringLiteral("block width X"));
    const auto height =
        blockExtentField(blockHeightField->text(), QStringLiteral("block height Y"));
    for (const QString* problem :
         {&display.problem, &eeprom.problem, &width.problem, &height.problem}) {
        if (!problem->isEmpty()) {
            showMessage(this, *problem);
            return;
        }
    }
    showResult(this,
               transferBlock(session_.link(), *display, *eeprom, *width, *height, compressed));
}

} // namespace orvik
