// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/Conversion.h"
#include "session/Session.h"
#include "ui/gui/Forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFuture>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QThreadPool>
#include <array>
#include <functional>
#include <optional>

namespace orvik {

// "Convert for the panel": a picture beside exactly what the panel will show
// of it, the panel's format and where it came from, the size, fit, dithering
// and background, and for each dithering the bytes and the time a download
// takes. Each change converts again at once: the picture is read once, fitted
// when the size, fit or background changes and dithered the chosen way; the
// other two ditherings follow when the window is idle (or at once when one is
// chosen first), so that choosing another dithering mostly shows what is
// ready. Error diffusion shows its plain diffusion at once, and its bitmap,
// refined on another thread, replaces it when ready; a further change
// abandons the refinement. OK makes the converted picture the loaded image,
// or, for a window that asked for the choices alone, hands it the choices
// made. The window keeps each dithering's bitmap (within the module's
// 16 MiB) and the preview at the size shown; the fitted picture only until
// the three are made and the diffusion refined.
class ConversionWindow final : public ui::Form {
public:
    explicit ConversionWindow(Session& session);
    ~ConversionWindow() override;

    // Starts on a picture read from `path`, for the session's panel, with
    // the choices the last conversion was taken with, for this or another
    // window (Session::conversionChoices; the defaults before the first).
    void setPicture(const QString& path, const QImage& picture);
    // Starts on a picture for `request`: its panel, its choices, its display
    // address; OK hands the choices to the request, and keeps them for the
    // next conversion as the other OK does.
    void setPicture(const QString& path, const QImage& picture, const ConversionRequest& request);

    // What the panel will show, pixel for pixel, for the choices as they
    // stand, made from the bitmap when asked for (null when there is none).
    // Each of these three waits for the diffusion's refinement in progress,
    // as OK and "Save as BMP..." do: what is taken is never the plain
    // diffusion shown meanwhile.
    QImage panelPreview();
    PanelPicture converted();
    // The whole panel once the picture is sent to the main window's display
    // address, as "On the panel" shows it: transparent where the panel
    // keeps what it showed. Made when asked for, as the two above.
    QImage onThePanel();
    const PanelFormat& format() const { return format_; }
    // The choices the converted picture was made with.
    ConversionOptions choices() const;

    QLabel* pictureImage;
    QLabel* previewImage;
    QLabel* formatLabel;
    QCheckBox* sizeBox;
    QSpinBox* widthBox;
    QSpinBox* heightBox;
    QComboBox* fitBox;
    QComboBox* ditherBox;
    QLineEdit* backgroundField;
    // Per dithering: the raw and the run-length line.
    std::array<QLabel*, 3> rawLabels{};
    std::array<QLabel*, 3> runLengthLabels{};
    QLabel* problemLabel;
    QPushButton* okButton;
    QPushButton* cancelButton;
    QPushButton* saveButton;

    // Asks where "Save as BMP..." writes; an empty answer saves nothing.
    std::function<QString()> askSavePath;
    // Refines the plain diffusion, on the window's own thread for it:
    // refineDiffusion, unless replaced (a test's that waits to be let go).
    std::function<std::optional<PanelPicture>(const QImage& fitted, const PanelPicture& diffused,
                                              QRect covered, const std::function<bool()>& stop)>
        refine;

private:
    int currentDither() const;
    void start(const QString& path, const QImage& picture, const ConversionOptions& choices);
    // Sets the controls to `choices`, converting nothing.
    void showChoices(const ConversionOptions& choices);
    std::optional<ConversionOptions> options();
    void refit();
    void showDither();
    // Dithers the fitted picture the i-th way, unless that is done; error
    // diffusion plainly, its refinement started.
    void dither(int i);
    void ditherTheOthersLater();
    // The i-th dithering's bitmap is final: its run-length size shown, and
    // the fitted picture let go once no dithering needs it.
    void madeFinal(int i, const DownloadEstimate& estimate);
    void startRefining(const PanelPicture& diffused);
    // Takes the refined diffusion, when it is made for the fitting as it
    // stands, and shows it if chosen.
    void takeRefined();
    // The chosen dithering's finished bitmap, the refinement waited for:
    // null while there is none.
    const BitmapInfo* finishedBitmap();
    // Gives up the refinement in progress.
    void abandonRefining();
    // Says that memory ran out for the picture, and offers nothing to take.
    void noMemory(QSize size);
    void onOk();
    void onSave();

    Session& session_;
    // The window that asked for the choices alone; none when OK loads the
    // picture.
    std::optional<ConversionRequest> request_;
    QString path_;
    QImage picture_;
    PanelFormat format_;
    QImage fitted_;
    QRect fittedArea_; // what the picture covers of fitted_
    ConversionOptions fittedWith_;
    std::array<bool, 3> ready_{};
    // Counts the fittings: a later one drops the work queued for an earlier.
    int fitting_ = 0;
    std::array<BitmapInfo, 3> bitmaps_{};
    // The diffusion's refinement: its packed bitmap, or nothing when there
    // was no memory for it or it was abandoned.
    struct Refined {
        std::optional<BitmapInfo> bitmap;
        bool outOfMemory = false;
    };
    // In progress for the fitting as it stands; not valid once taken.
    QFuture<Refined> refining_;
    // One thread, so that an abandoned refinement ends before the next one
    // starts (one at a time in memory), and Qt's own pool, which its
    // painting and scaling wait on, is never held by one.
    QThreadPool refiningThread_;
};

} // namespace orvik
