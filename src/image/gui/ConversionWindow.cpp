// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/gui/ConversionWindow.h"

#include "files/FileNames.h"
#include "files/SaveFile.h"
#include "image/Colours.h"
#include "image/Download.h"
#include "image/HexColour.h"
#include "session/Session.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <algorithm>
#include <initializer_list>
#include <new>

namespace orvik {

using namespace ui;

namespace {

// Each picture is shown in a box of this size; a larger one is scaled down
// to fit for the eye only (the preview keeps every pixel).
const QSize PictureBox(400, 300);

QLabel* makePictureLabel(QWidget* parent, const QString& name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFixedSize(PictureBox);
    label->setAlignment(Qt::AlignCenter);
    label->setFrameShape(QFrame::Box);
    return label;
}

QPixmap fitted(const QImage& image, Qt::TransformationMode mode) {
    // The 2 pixels are the label's frame, one on each side. An 800 x 600 picture is scaled to 397
    // x 298; one that fits already is never enlarged.
    if (image.width() <= PictureBox.width() - 2 && image.height() <= PictureBox.height() - 2)
        return QPixmap::fromImage(image);
    return QPixmap::fromImage(image.scaled(PictureBox - QSize(2, 2), Qt::KeepAspectRatio, mode));
}

// Two greys in squares of 8 pixels.
QImage checkerboard() {
    // One tile of the pattern, two squares by two; a brush made from it repeats it over any area.
    QImage board(16, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            board.setPixel(x, y,
                           (x < 8) == (y < 8) ? qRgb(0x99, 0x99, 0x99) : qRgb(0x66, 0x66, 0x66));
    return board;
}

// The image over the checkerboard, where its transparent parts show it.
QImage overCheckerboard(const QImage& image) {
    QImage shown = conversion::allocated(QImage(image.size(), QImage::Format_RGB32));
    QPainter painter(&shown);
    // The fill has to cover the whole image before the picture is drawn: a new QImage holds
    // undefined pixels, and RGB32 keeps no transparency of its own.
    painter.fillRect(shown.rect(), QBrush(checkerboard()));
    painter.drawImage(0, 0, image);
    painter.end();
    return shown;
}

// The whole panel as the box shows it: what the panel keeps is not known, so
// a checkerboard stands for it.
QPixmap shownOnThePanel(const QImage& screen) {
    // The fast transformation picks pixels instead of mixing them, so a scaled preview shows no
    // colours that the screen picture does not hold.
    return fitted(overCheckerboard(screen), Qt::FastTransformation);
}

QString estimateText(qint64 bytes, double seconds) {
    return QStringLiteral("%L1 bytes, %2").arg(bytes).arg(durationText(seconds));
}

// Error diffusion's place among the ditherings: the one refined apart.
constexpr int Diffusion = 0;
// bitmaps_, ready_ and the labels are indexed by place in AllDithers, so a reordering that moved
// diffusion would send the refined bitmap to the wrong row; this stops the build instead.
static_assert(AllDithers[Diffusion] == Dither::Diffusion);

} // namespace

// Builds the form and connects its signals last, so that filling the boxes here starts no
// conversion. The refiner is held as a callable that startRefining copies into its task.
ConversionWindow::ConversionWindow(Session& session)
    : Form(nullptr,
           Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      refine([](const QImage& fitted, const PanelPicture& diffused, QRect covered,
                const std::function<bool()>& stop) {
          return refineDiffusion(fitted, diffused, covered, stop);
      }),
      session_(session) {
    setObjectName(QStringLiteral("FormConvert"));
    // One refinement runs at a time: a new one waits in the queue until a cancelled one has
    // noticed the cancel and ended.
    refiningThread_.setMaxThreadCount(1);
    setWindowTitle(QStringLiteral("Convert for the panel"));

    auto* pictures = new QHBoxLayout;
    auto* pictureFrame = new QGroupBox(QStringLiteral("Picture"), this);
    pictureFrame->setObjectName(QStringLiteral("Frame1"));
    pictureImage = makePictureLabel(pictureFrame, QStringLiteral("Image1"));
    (new QVBoxLayout(pictureFrame))->addWidget(pictureImage);
    auto* previewFrame = new QGroupBox(QStringLiteral("On the panel"), this);
    previewFrame->setObjectName(QStringLiteral("Frame2"));
    previewImage = makePictureLabel(previewFrame, QStringLiteral("Image2"));
    (new QVBoxLayout(previewFrame))->addWidget(previewImage);
    pictures->addWidget(pictureFrame);
    pictures->addWidget(previewFrame);

    formatLabel = new QLabel(this);
    formatLabel->setObjectName(QStringLiteral("Label1"));

    auto* choices = new QGroupBox(QStringLiteral("Conversion"), this);
    choices->setObjectName(QStringLiteral("Frame3"));
    auto* grid = new QGridLayout(choices);
    sizeBox = new QCheckBox(QStringLiteral("Size:"), choices);
    sizeBox->setObjectName(QStringLiteral("Check1"));
    widthBox = new QSpinBox(choices);
    widthBox->setObjectName(QStringLiteral("Text1"));
    heightBox = new QSpinBox(choices);
    heightBox->setObjectName(QStringLiteral("Text2"));
    for (QSpinBox* box : {widthBox, heightBox}) {
        box->setRange(1, MaxConvertedHeight);
        // Without this each typed digit would count as a change: typing 128 would fit the picture
        // at 1, at 12 and at 128.
        box->setKeyboardTracking(false);
        box->setEnabled(false);
    }
    fitBox = new QComboBox(choices);
    fitBox->setObjectName(QStringLiteral("Combo1"));
    // The entries stand in the order of AllFits, as those of the next box do in the order of
    // AllDithers; an entry's index is used directly as an index into the array.
    for (Fit fit : AllFits)
        fitBox->addItem(fitName(fit));
    fitBox->setEnabled(false);
    ditherBox = new QComboBox(choices);
    ditherBox->setObjectName(QStringLiteral("Combo2"));
    for (Dither dither : AllDithers)
        ditherBox->addItem(ditherName(dither));
    backgroundField = new QLineEdit(hexOfColour(ConversionOptions{}.background), choices);
    backgroundField->setObjectName(QStringLiteral("Text3"));
    // The mask asks for six hexadecimal digits, and editingFinished is not emitted while some are
    // missing. Another control can still cause a refit with the field incomplete, so options()
    // checks the text again.
    backgroundField->setInputMask(QStringLiteral("HHHHHH"));
    backgroundField->setToolTip(QStringLiteral("What transparent parts are shown over: RRGGBB"));

    grid->addWidget(sizeBox, 0, 0);
    grid->addWidget(widthBox, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("x"), choices), 0, 2);
    grid->addWidget(heightBox, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Fit:"), choices), 0, 4);
    grid->addWidget(fitBox, 0, 5);
    grid->addWidget(new QLabel(QStringLiteral("Dithering:"), choices), 1, 0);
    grid->addWidget(ditherBox, 1, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Background:"), choices), 1, 4);
    grid->addWidget(backgroundField, 1, 5);

    auto* sizes = new QGroupBox(QStringLiteral("Download"), this);
    sizes->setObjectName(QStringLiteral("Frame4"));
    auto* table = new QGridLayout(sizes);
    table->addWidget(new QLabel(QStringLiteral("Raw"), sizes), 0, 1);
    table->addWidget(new QLabel(QStringLiteral("Run-length encoded"), sizes), 0, 2);
    for (int i = 0; i < 3; ++i) {
        table->addWidget(new QLabel(ditherName(AllDithers[i]), sizes), i + 1, 0);
        rawLabels[i] = new QLabel(sizes);
        // Raw labels take the even numbers and run-length labels the odd ones: the second row has
        // Label4 and Label5.
        rawLabels[i]->setObjectName(QStringLiteral("Label%1").arg(2 + 2 * i));
        runLengthLabels[i] = new QLabel(sizes);
        runLengthLabels[i]->setObjectName(QStringLiteral("Label%1").arg(3 + 2 * i));
        table->addWidget(rawLabels[i], i + 1, 1);
        table->addWidget(runLengthLabels[i], i + 1, 2);
    }
    problemLabel = new QLabel(this);
    problemLabel->setObjectName(QStringLiteral("Label8"));

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("Command1"));
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("Command2"));
    saveButton = new QPushButton(QStringLiteral("Save as BMP..."), this);
    saveButton->setObjectName(QStringLiteral("Command3"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(saveButton);
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(pictures);
    layout->addWidget(formatLabel);
    layout->addWidget(choices);
    layout->addWidget(sizes);
    layout->addWidget(problemLabel);
    layout->addLayout(buttons);
    // The window follows its contents' size, so it grows or shrinks with the problem text and
    // cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The suggested name is made from path_ at the time of the call, so it follows the picture now
    // in the window. An empty answer means the dialog was cancelled.
    askSavePath = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save as BMP"),
                                            shownFileName(QFileInfo(path_).completeBaseName()) +
                                                QStringLiteral(".bmp"),
                                            QStringLiteral("Bitmaps (*.bmp)"));
    };

    connect(sizeBox, &QCheckBox::toggled, this, [this](bool on) {
        widthBox->setEnabled(on);
        heightBox->setEnabled(on);
        fitBox->setEnabled(on);
        refit();
    });
    for (QSpinBox* box : {widthBox, heightBox})
        connect(box, &QSpinBox::valueChanged, this, [this] {
            // While the size is not chosen these values play no part in the conversion, so a
            // change of them needs no new fit.
            if (sizeBox->isChecked())
                refit();
        });
    connect(fitBox, &QComboBox::currentIndexChanged, this, [this] { refit(); });
    connect(backgroundField, &QLineEdit::editingFinished, this, [this] { refit(); });
    // All ditherings start from the same fitted picture, so another choice here only shows its
    // bitmap, made now if it is not there yet.
    connect(ditherBox, &QComboBox::currentIndexChanged, this, [this] { showDither(); });
    connect(okButton, &QPushButton::clicked, this, [this] { onOk(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { unload(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { onSave(); });
    centreOnFirstShow();
}

ConversionWindow::~ConversionWindow() {
    // The thread pool's destructor waits for its running task; the cancel lets that task end early
    // instead of refining to the last pass.
    abandonRefining();
}

void ConversionWindow::setPicture(const QString& path, const QImage& picture) {
    // With no request held, OK loads the result into the session and the display address is the
    // session's.
    request_.reset();
    {
        // The guard's scope closes before start(), so it covers only the question for the panel's
        // format.
        const Running running(this);
        format_ = session_.panelFormat();
    }
    start(path, picture, session_.conversionChoices());
}

// Converts on behalf of a caller: the panel format, the display address and the first choices come
// from the request, and OK hands the choices back through its accepted handler instead of loading
// an image.
void ConversionWindow::setPicture(const QString& path, const QImage& picture,
                                  const ConversionRequest& request) {
    request_ = request;
    format_ = request.panel;
    start(path, picture, request.choices);
}

// Common end of both setPicture calls. format_ must be set before it, and the choices must be in
// the widgets before refit(), which reads them from there.
void ConversionWindow::start(const QString& path, const QImage& picture,
                             const ConversionOptions& choices) {
    path_ = path;
    picture_ = picture;
    formatLabel->setText(
        QStringLiteral("The panel: %1, from %2.").arg(panelFormatText(format_), format_.source));
    // Transparent parts over the checkerboard, as "On the panel" shows what
    // the panel keeps: not over the window's own grey, which they are not.
    // Scaled first: the picture itself may be far larger than the box.
    pictureImage->setPixmap(
        QPixmap::fromImage(overCheckerboard(fitted(picture_, Qt::SmoothTransformation).toImage())));
    pictureImage->setToolTip(QStringLiteral("%1: %2 x %3")
                                 .arg(shownFileName(QFileInfo(path).fileName()))
                                 .arg(picture.width())
                                 .arg(picture.height()));
    showChoices(choices);
    refit();
}

// Puts the choices into the widgets with their signals blocked; otherwise each setter could start
// a fit with the choices half replaced. The background field needs no blocker, as setText does not
// emit editingFinished.
void ConversionWindow::showChoices(const ConversionOptions& choices) {
    const QSignalBlocker blockSize(sizeBox);
    const QSignalBlocker blockWidth(widthBox);
    const QSignalBlocker blockHeight(heightBox);
    const QSignalBlocker blockFit(fitBox);
    const QSignalBlocker blockDither(ditherBox);
    // Without a chosen size the disabled boxes show the panel's, which is then the starting point
    // when the size is switched on.
    const QSize size = choices.size.value_or(QSize(format_.width, format_.height));
    sizeBox->setChecked(choices.size.has_value());
    // The toggled handler that normally does this is blocked here.
    for (QWidget* box : std::initializer_list<QWidget*>{widthBox, heightBox, fitBox})
        box->setEnabled(choices.size.has_value());
    widthBox->setValue(size.width());
    heightBox->setValue(size.height());
    fitBox->setCurrentIndex(
        int(std::find(std::begin(AllFits), std::end(AllFits), choices.fit) - std::begin(AllFits)));
    ditherBox->setCurrentIndex(
        int(std::find(std::begin(AllDithers), std::end(AllDithers), choices.dither) -
            std::begin(AllDithers)));
    backgroundField->setText(hexOfColour(choices.background));
}

int ConversionWindow::currentDither() const {
    // A combo box without a selection gives -1, which may not reach the arrays.
    return std::max(0, ditherBox->currentIndex());
}

// Unpacks the selected dithering's final bitmap, waiting for the refinement if need be; an empty
// picture when there is none.
PanelPicture ConversionWindow::converted() {
    const BitmapInfo* bitmap = finishedBitmap();
    return bitmap ? unpackedPicture(*bitmap, format_) : PanelPicture();
}

QImage ConversionWindow::panelPreview() {
    // The first call does any waiting, so the second one, inside converted(), finds the refinement
    // already taken.
    return finishedBitmap() ? panelImage(converted()) : QImage();
}

QImage ConversionWindow::onThePanel() {
    const BitmapInfo* bitmap = finishedBitmap();
    if (!bitmap)
        return {};
    return panelScreen(*bitmap, format_,
                       request_ ? request_->displayAddress : session_.displayAddress());
}

// Gives the selected dithering's final bitmap, or null. For diffusion it blocks until the
// refinement ends and takes the result itself, because the watcher's signal needs the event loop.
// The pointer leads into bitmaps_, whose entries refit() and noMemory() empty.
const BitmapInfo* ConversionWindow::finishedBitmap() {
    const int i = currentDither();
    if (i == Diffusion && refining_.isValid()) {
        refining_.waitForFinished();
        takeRefined();
    }
    // ready_ decides, not the bitmap's height: diffusion has a plain bitmap for the preview before
    // its refined one exists.
    return ready_[i] ? &bitmaps_[i] : nullptr;
}

// Starts from the options of the last successful fit, not from the widgets, which may hold a
// choice that was refused, so the answer describes the bitmaps that exist. Only the dithering is
// read from its box, since options() does not set it.
ConversionOptions ConversionWindow::choices() const {
    ConversionOptions made = fittedWith_;
    made.dither = AllDithers[currentDither()];
    return made;
}

// Reads the widgets into options, or shows the first problem found and gives nothing. The
// dithering keeps its default here; choices() fills it in.
std::optional<ConversionOptions> ConversionWindow::options() {
    ConversionOptions options;
    options.fit = AllFits[std::max(0, fitBox->currentIndex())];
    const std::optional<QRgb> background = colourFromHex(backgroundField->text());
    if (!background) {
        problemLabel->setText(QStringLiteral("The background is six hexadecimal digits, RRGGBB."));
        return std::nullopt;
    }
    options.background = *background;
    if (sizeBox->isChecked()) {
        const QSize size(widthBox->value(), heightBox->value());
        // Checks the size as typed, before it goes into the options from which convertedSize works
        // out the final one.
        if (!isConvertibleSize(size, format_.bitsPerPixel)) {
            problemLabel->setText(QStringLiteral("A picture of %1 x %2 at %3 bits a pixel is "
                                                 "too large for a bitmap.")
                                      .arg(size.width())
                                      .arg(size.height())
                                      .arg(format_.bitsPerPixel));
            return std::nullopt;
        }
        options.size = size;
    }
    // This check applies with or without a chosen size, as it looks at the size the conversion
    // would really give.
    const QString tooLarge =
        downloadSizeProblem(convertedSize(picture_.size(), format_, options), format_.bitsPerPixel);
    if (!tooLarge.isEmpty()) {
        // The reason comes as a phrase; a capital and a full stop make it a sentence for the
        // label.
        problemLabel->setText(tooLarge.left(1).toUpper() + tooLarge.mid(1) + QLatin1Char('.'));
        return std::nullopt;
    }
    problemLabel->clear();
    return options;
}

// Starts the conversion over after any change but the dithering: reads the choices, drops all
// earlier results, fits the picture once, shows the selected dithering and leaves the others to
// later turns of the event loop.
void ConversionWindow::refit() {
    if (picture_.isNull())
        return;
    const std::optional<ConversionOptions> chosen = options();
    // A refused choice disables OK and Save but leaves the last fit and its preview in place.
    okButton->setEnabled(bool(chosen));
    saveButton->setEnabled(bool(chosen));
    if (!chosen)
        return;
    // Queued turns and watchers carry the number of the fit they were made for; raising it makes
    // the older ones do nothing.
    ++fitting_;
    abandonRefining();
    // The old results are released before the new fit is made, so that both need not be in memory
    // together.
    ready_.fill(false);
    bitmaps_.fill({});
    fitted_ = {};
    try {
        fitted_ = fitPicture(picture_, format_, *chosen);
        fittedArea_ = fittedArea(picture_.size(), format_, *chosen);
        // Set only once the fit has succeeded, so that choices() never reports options that gave
        // no picture.
        fittedWith_ = *chosen;
    } catch (const std::bad_alloc&) {
        noMemory(convertedSize(picture_.size(), format_, *chosen));
        return;
    }
    for (int i = 0; i < 3; ++i) {
        rawLabels[i]->setText(QStringLiteral("..."));
        runLengthLabels[i]->setText(QStringLiteral("..."));
    }
    showDither();
    ditherTheOthersLater();
}

// Makes dithering i from the fitted picture unless it is there already. Diffusion yields a plain
// bitmap at once, good for the preview, and goes on to be refined; the others are final as they
// are made.
void ConversionWindow::dither(int i) {
    if (bitmaps_[i].height > 0 || fitted_.isNull())
        return;
    // Kept unpacked as well as in the bitmap, because the refinement starts from these values.
    PanelPicture diffused;
    try {
        if (i == Diffusion) {
            diffused = diffusePicture(fitted_, format_, fittedArea_);
            bitmaps_[i] = panelBitmap(diffused);
        } else {
            bitmaps_[i] = panelBitmap(ditherPicture(fitted_, format_, AllDithers[i], fittedArea_));
        }
    } catch (const std::bad_alloc&) {
        noMemory(fitted_.size());
        return;
    }
    const DownloadEstimate estimate =
        estimateDownload(bitmaps_[i], session_.estimateSpeed().baud());
    // The raw bytes are the picture's size: the plain diffusion has them
    // already; its run-length stream waits for the refined values.
    rawLabels[i]->setText(estimateText(estimate.rawBytes, estimate.rawSeconds));
    if (i == Diffusion)
        startRefining(diffused);
    else
        madeFinal(i, estimate);
}

// Marks dithering i as final and shows its run-length size, which depends on the final pixel
// values.
void ConversionWindow::madeFinal(int i, const DownloadEstimate& estimate) {
    runLengthLabels[i]->setText(estimateText(estimate.runLengthBytes, estimate.runLengthSeconds));
    ready_[i] = true;
    // The fitted picture is the source of each dithering and of the refinement, so it is let go
    // only when all are final.
    if (std::all_of(ready_.begin(), ready_.end(), [](bool ready) { return ready; }))
        fitted_ = {};
}

void ConversionWindow::startRefining(const PanelPicture& diffused) {
    // The thread gets copies of what it reads: the window may change them,
    // or be gone, before it ends.
    refining_ = QtConcurrent::run(&refiningThread_, [refiner = refine, fitted = fitted_,
                                                     covered = fittedArea_,
                                                     diffused](QPromise<Refined>& promise) {
        Refined made;
        try {
            if (std::optional<PanelPicture> refined =
                    refiner(fitted, diffused, covered, [&] { return promise.isCanceled(); }))
                made.bitmap = panelBitmap(*refined);
        } catch (const std::bad_alloc&) {
            // Carried back as a flag, since the window's widgets may be touched only from the GUI
            // thread; takeRefined() reports it there.
            made.outOfMemory = true;
        }
        // A cancelled promise drops the result, so the future may finish with none; takeRefined()
        // allows for that.
        promise.addResult(std::move(made));
    });
    auto* watcher = new QFutureWatcher<Refined>(this);
    // Connected before setFuture(), or the signal of a refinement that ends quickly could be
    // missed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, fitting = fitting_] {
        watcher->deleteLater();
        // By now refining_ may belong to a newer fit; an outdated watcher only removes itself.
        if (fitting == fitting_)
            takeRefined();
    });
    watcher->setFuture(refining_);
}

// Called by the watcher and by finishedBitmap(), whichever comes first. The first call empties
// refining_, so the later one returns here.
void ConversionWindow::takeRefined() {
    if (!refining_.isValid() || !refining_.isFinished())
        return;
    const Refined made = refining_.resultCount() > 0 ? refining_.result() : Refined();
    // Cleared before the result is used, so nothing called below can take it a second time.
    refining_ = {};
    if (made.outOfMemory) {
        noMemory(fitted_.size());
        return;
    }
    // Without a refined bitmap the plain one stays in the preview, but diffusion is not marked
    // ready, so OK and Save do nothing with it.
    if (!made.bitmap)
        return;
    bitmaps_[Diffusion] = *made.bitmap;
    madeFinal(Diffusion, estimateDownload(bitmaps_[Diffusion], session_.estimateSpeed().baud()));
    // The preview is redrawn only if diffusion is the one on show. Its bitmap exists, so
    // showDither() does not dither again.
    if (currentDither() == Diffusion)
        showDither();
}

void ConversionWindow::abandonRefining() {
    // The thread sees the cancel at its next row and ends; what it hands
    // back is never taken.
    refining_.cancel();
    // Dropped without waiting, so the window stays responsive; the task works on its own copies
    // and needs nothing from here.
    refining_ = {};
}

// Drops everything made so far and reports the size that did not fit. The choices stay usable, so
// a smaller size can be tried, which comes back through refit().
void ConversionWindow::noMemory(QSize size) {
    // Turns and watchers already waiting for the failed fit now carry an old number and do
    // nothing.
    ++fitting_;
    abandonRefining();
    fitted_ = {};
    ready_.fill(false);
    bitmaps_.fill({});
    previewImage->clear();
    for (int i = 0; i < 3; ++i) {
        rawLabels[i]->clear();
        runLengthLabels[i]->clear();
    }
    okButton->setEnabled(false);
    saveButton->setEnabled(false);
    problemLabel->setText(QStringLiteral("There is not enough memory for a picture of %1 x %2.")
                              .arg(size.width())
                              .arg(size.height()));
}

void ConversionWindow::ditherTheOthersLater() {
    // One dithering a turn of the event loop, so that a further change is
    // taken between them.
    QTimer::singleShot(0, this, [this, fitting = fitting_] {
        if (fitting != fitting_)
            return;
        // A height of 0 marks a dithering not made yet. The first such one is made and the next
        // turn queued; when each has a bitmap, no further turn is asked for.
        for (int i = 0; i < 3; ++i)
            if (bitmaps_[i].height == 0) {
                dither(i);
                ditherTheOthersLater();
                return;
            }
    });
}

// Shows the selected dithering as it would stand on the panel, making it first if needed. For
// diffusion this may be the plain version; takeRefined() calls again with the refined one.
void ConversionWindow::showDither() {
    const int i = currentDither();
    dither(i);
    // Nothing was made: there is no fitted picture, or memory ran out and the preview is already
    // cleared.
    if (bitmaps_[i].height == 0)
        return;
    const std::uint32_t address = request_ ? request_->displayAddress : session_.displayAddress();
    QPixmap shown;
    try {
        shown = shownOnThePanel(panelScreen(bitmaps_[i], format_, address));
    } catch (const std::bad_alloc&) {
        noMemory(QSize(format_.width, format_.height));
        return;
    }
    previewImage->setPixmap(shown);
    const QSize size(bitmaps_[i].width, bitmaps_[i].height);
    QString tip = QStringLiteral("%1 x %2 at display address %3")
                      .arg(size.width())
                      .arg(size.height())
                      .arg(address);
    // Only a picture of the panel's exact size at address 0 gets no addition: on a 320 x 240
    // panel, 320 x 200 at 0 does, and so does 320 x 240 at any other address.
    if (size != QSize(format_.width, format_.height) || address != 0)
        tip += QStringLiteral("; the rest of the panel keeps what it showed");
    previewImage->setToolTip(tip);
}

// Accepts the selected dithering, after waiting for a refinement under way. A request gets the
// choices through its handler; otherwise the bitmap itself goes to the session. Both ways keep the
// choices for the next conversion.
void ConversionWindow::onOk() {
    const BitmapInfo* finished = finishedBitmap();
    if (!finished)
        return;
    const BitmapInfo& bitmap = *finished;
    if (request_) {
        // The request may open this window again from its handler.
        const ConversionRequest request = *request_;
        // Taken before unload() and the handler, which may start another fit and so replace
        // fittedWith_.
        const ConversionOptions made = choices();
        session_.conversionChoices() = made;
        unload();
        if (request.accepted)
            request.accepted(made);
        return;
    }
    QImage shown;
    try {
        // Made before the session is touched, so that running out of memory leaves its choices and
        // its image as they were and this window open.
        shown = panelPreview();
    } catch (const std::bad_alloc&) {
        showMessage(this, QStringLiteral("There is not enough memory to load the picture."));
        return;
    }
    session_.conversionChoices() = choices();
    // Comes before unload(), as bitmap is a reference into this window's own array.
    session_.convertedImageLoaded(path_, bitmap, shown, choices());
    unload();
}

// Waits for the final bitmap before asking for a path, so no file name is asked for when there is
// nothing to save.
void ConversionWindow::onSave() {
    if (!finishedBitmap())
        return;
    const QString target = askSavePath();
    if (target.isEmpty())
        return;
    // The bitmap would take the place of the picture it was made from.
    QString problem = QStringLiteral("it is the picture being converted");
    // The preset problem stands if the target is the source picture; otherwise the save's own
    // answer replaces it, and an empty one means success.
    try {
        if (!isSameFile(target, path_))
            problem = saveFileAtomically(target, bmpFile(converted()));
    } catch (const std::bad_alloc&) {
        problem = QStringLiteral("there is not enough memory");
    }
    if (!problem.isEmpty())
        showMessage(this, QStringLiteral("Cannot save %1: %2").arg(shownFileName(target), problem));
}

} // namespace orvik
