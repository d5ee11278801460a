// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "session/Session.h"
#include "support/FakePort.h"
#include "ui/gui/Forms.h"

#include <QStringList>
#include <array>
#include <optional>

namespace orvik::test {

// A session without the application, for testing one window alone: a link
// over a scripted port (COMn stands for "/dev/fakeN", the search found the
// module at 19200 on COM1), and a record of what the window asked of the
// others. Message boxes are recorded instead of shown.
class FakeSession final : public Session, public LinkHost {
public:
    FakeSession();
    ~FakeSession() override;

    // A slot for a window made on this session; unloading the window in
    // the middle of its operation abandons the operation, as in the
    // application.
    template <class F> class Slot : public ui::FormSlot<F> {
    public:
        explicit Slot(FakeSession& session)
            : ui::FormSlot<F>([&session] { return new F(session); },
                              [&session] { session.link().abandonOperation(); }) {}
    };

    FakePort port;
    QStringList messages;

    // What the windows asked for.
    int quits = 0;
    int mainWindowShowings = 0;
    int portSetUps = 0;
    int modulesFound = 0;
    QStringList portCaptions;
    QString imagePath;
    std::optional<BitmapInfo> image;
    // What the panel shows of a converted image, and the pictures handed to
    // the conversion window; the panel a conversion is for.
    QImage imageShown;
    QStringList picturesToConvert;
    // The conversions asked for with a request, and the request last asked.
    QStringList picturesToChoose;
    std::optional<ConversionRequest> conversionRequest;
    int layoutWindowShowings = 0;
    // The bytes of each layout progress report, and whether the next asks
    // to stop.
    QList<std::pair<qint64, qint64>> layoutProgress;
    bool stopLayout = false;
    int progressClosings = 0;
    PanelFormat panel = defaultPanelFormat();
    std::uint32_t display = 0;
    // The blocks handed to the main window's transfer.
    QList<StoredBlock> transfers;
    Picture picture;
    ConversionOptions keptChoices;
    int registerFileWindowShowings = 0;
    int lookUpTableChanges = 0;
    // The register texts and the look-up table the register window would
    // hold, and every colour looked up there.
    RegisterTexts texts;
    std::array<QColor, 16> colours{};
    // The table as known without the register window.
    std::array<QColor, 16> knownColours{};
    QList<int> coloursLookedUp;

    // Session
    Link& link() override { return link_; }
    void quit() override { ++quits; }
    QString serialPortListProblem() override { return {}; }
    void endAtOnce(const QString&) override {}
    void unloadOtherWindows() override {}
    void showMainWindow() override { ++mainWindowShowings; }
    void setUpPorts() override { ++portSetUps; }
    void moduleFound() override { ++modulesFound; }
    LineSpeed estimateSpeed() override { return link_.lineSpeed().ifFound(modulesFound > 0); }
    void setPortCaption(const QString& text) override { portCaptions << text; }
    Picture& loadedPicture() override { return picture; }
    ConversionOptions& conversionChoices() override { return keptChoices; }
    void imageLoaded(const QString& path, const BitmapInfo& loaded) override {
        imagePath = path;
        image = loaded;
    }
    void convertedImageLoaded(const QString& path, const BitmapInfo& loaded, const QImage& shown,
                              const ConversionOptions&) override {
        imageLoaded(path, loaded);
        imageShown = shown;
    }
    void showImageChooser() override {}
    void showConsoleWindow() override {}
    void showRegisterWindow() override {}
    DownloadProgress showDownloadProgress(qint64) override {
        return {[](int) {}, [](int) {}};
    }
    bool downloadStopAsked() override { return false; }
    void closeDownloadProgress() override { ++progressClosings; }
    void convertPicture(const QString& path, const QImage&) override { picturesToConvert << path; }
    void choosePictureConversion(const QString& path, const QImage&,
                                 const ConversionRequest& request) override {
        picturesToChoose << path;
        conversionRequest = request;
    }
    void showLayoutWindow() override { ++layoutWindowShowings; }
    LayoutProgress showLayoutProgress() override {
        return {[this](qint64 confirmed, qint64 total) {
                    layoutProgress << std::pair{confirmed, total};
                },
                [this] { return stopLayout; }};
    }
    PanelFormat panelFormat() override { return panel; }
    void prepareTransfer(const StoredBlock& block) override { transfers << block; }
    std::uint32_t displayAddress() override { return display; }
    std::optional<PanelFormat> knownPanelFormat() override { return std::nullopt; }
    RegisterTexts registerTexts() override { return texts; }
    void setRegisterTexts(const RegisterTexts& given) override { texts = given; }
    QColor lookUpTableColour(int colour) override;
    QColor knownTableColour(int colour) override { return knownColours[std::size_t(colour)]; }
    void lookUpTableChanged() override { ++lookUpTableChanges; }
    void showRegisterFileWindow() override { ++registerFileWindowShowings; }

    // LinkHost: the window events are processed, and the scripted port
    // answers when the wait idles.
    void processEvents() override;
    bool mainWindowVisible() override { return true; }
    QString deviceAddressText() override { return QStringLiteral("0"); }

private:
    Link link_;
};

} // namespace orvik::test
