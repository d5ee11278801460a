// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/Layout.h"
#include "image/LayoutExporting.h"
#include "image/gui/LayoutViews.h"
#include "session/Session.h"
#include "ui/gui/Forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFutureWatcher>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <functional>
#include <optional>

namespace orvik {

// "EEPROM layout": several pictures kept in the module's EEPROM, as a layout
// file gives them. The pictures with thumbnails, what the planner made of
// each (EEPROM address, bytes, raw or compressed, place); a bar of the
// EEPROM; the panel as the layout leaves it, where a placed picture is
// moved by dragging; the chosen picture's name, store, place, fixed address
// and power-up mark. A picture is added through "Convert for the panel",
// which gives its conversion choices. Every change plans again: the
// pictures are converted on the cores away from the window (each once for
// its file and choices), then packed, and every refusal of the planner is
// listed. "Send all" downloads the plan with one progress window, at the
// line speed chosen beside it, "Show all" and "Show" make the module show
// the placed pictures; the layout is
// opened and saved as its JSON file and exported as the command line's
// `layout export` does.
class LayoutWindow final : public ui::Form {
public:
    explicit LayoutWindow(Session& session);
    ~LayoutWindow() override;
    void onLoad() override;

    // Opens a layout file; false, with a message naming the file and what
    // is wrong, when it cannot be read.
    bool openLayout(const QString& path);
    // Saves the layout to `path`, its pictures' paths made relative to its
    // folder; false, with a message, when it cannot be saved.
    bool saveLayout(const QString& path);

    const Layout& layout() const { return layout_; }
    // The plan as it stands: none while pictures are being converted, or
    // when the layout cannot be planned (problems() says why).
    const std::optional<LayoutPlan>& plan() const { return plan_; }
    const QStringList& problems() const { return problems_; }
    bool converting() const { return converting_; }
    // What the panel shows after "Send all" and "Show all", pixel for
    // pixel; null while there is no plan.
    const QImage& panelPreview() const { return preview_; }
    // The picture chosen in the list; -1 for none.
    int currentPicture() const;

    QLabel* fileLabel;
    QLabel* panelLabel;
    QPushButton* openButton;
    QPushButton* saveButton;
    QPushButton* saveAsButton;
    QPushButton* exportButton;
    QTreeWidget* pictureList;
    QPushButton* addButton;
    QPushButton* removeButton;
    QPushButton* upButton;
    QPushButton* downButton;
    QLineEdit* nameField;
    QPushButton* convertButton;
    QLabel* choicesLabel;
    QComboBox* storeBox;
    QCheckBox* placedBox;
    QSpinBox* xBox;
    QSpinBox* yBox;
    QCheckBox* fixedBox;
    QSpinBox* eepromBox;
    QCheckBox* powerUpBox;
    PanelView* panelView;
    EepromBar* eepromBar;
    QSpinBox* eepromSizeBox;
    QLabel* usedLabel;
    QLabel* problemsLabel;
    // The line speed "Send all" sends at: the one the module answers at, or
    // one of the five, the module switched to it and back.
    QComboBox* sendSpeedChoice;
    QPushButton* sendAllButton;
    QPushButton* showAllButton;
    // "Show at" x and y: where "Show" puts the chosen picture, its own place
    // to start with; checked as typed, the field that is wrong marked and
    // the reason in the status line.
    QPushButton* showButton;
    QLineEdit* showXField;
    QLineEdit* showYField;
    // The same block and place into the main window's transfer fields.
    QPushButton* toMainWindowButton;
    QPushButton* closeButton;

    // The file dialogs, which tests answer instead: the layout to open, the
    // picture to add, and where to save (caption, suggested name, filter).
    // An empty answer does nothing.
    std::function<QString()> askOpenPath;
    std::function<QString()> askPicturePath;
    std::function<QString(const QString& caption, const QString& suggested, const QString& filter)>
        askSavePath;

    // The outputs of "Export": the map, the EEPROM image and the header.
    using Export = LayoutOutput;
    // Writes one output of the plan to `path`; false, with a message, when
    // it cannot.
    bool exportTo(Export what, const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The panel the layout is planned for: its register file's when it
    // names one, else the session's.
    void findPanel();
    // Plans again: converts what is not converted yet, away from the
    // window, then packs and shows the plan.
    void replan();
    void startConverting(const QList<qsizetype>& missing);
    void onConverted();
    void showPlan();
    void showPicture();
    // Checks the place typed for "Show at" against the chosen picture and
    // the panel, marks what is wrong, and enables what can be done.
    void checkShowPlace();
    // The status line under the list: what is being done, why the layout
    // cannot be planned, why the place typed is refused, or what the last
    // operation did.
    void showStatus();
    void showTitle();
    void edited();
    // The picture chosen, changed by `change`, then planned again.
    void changePicture(const std::function<void(LayoutPicture&)>& change);

    void onOpen();
    bool onSave(bool askForName);
    void onExport(Export what);
    void onAdd();
    void onConvert();
    void onRemove();
    void onMove(int by);
    void onDragged(int index, QPoint topLeft);
    void onSendAll();
    void onShow(bool all);
    void onToMainWindow();
    // Whether unsaved changes may be given up.
    bool mayDiscardChanges();

    void addPicture(const QString& path, const ConversionOptions& choices);
    // A name for a picture made from `path`: a C identifier no other
    // picture has.
    QString newPictureName(const QString& path) const;
    // The path a layout at `layoutPath` gives to `file`: relative to its
    // folder.
    static QString relativeTo(const QString& layoutPath, const QString& file);
    // The key under which a picture's conversion is kept.
    QString conversionKey(const LayoutPicture& picture) const;
    // Where a picture's top left corner may go, nearest to `wanted`: on the
    // panel, x on a byte boundary.
    QPoint allowedPlace(qsizetype index, QPoint wanted) const;
    QSize pictureSize(qsizetype index) const;
    // The picture at `index` as converted for the panel; none until it is.
    const ConvertedPicture* convertedPicture(qsizetype index) const;

    Session& session_;
    Layout layout_;
    // One number for each picture, kept across moves, for the conversions
    // that come back after the list changed.
    QList<quint64> ids_;
    quint64 nextId_ = 1;
    bool modified_ = false;
    std::optional<PanelFormat> panel_;
    QString panelProblem_;
    // Each picture converted, by conversionKey, and its thumbnail; only
    // what the layout uses is kept.
    QHash<QString, ConvertedPicture> converted_;
    QHash<QString, QIcon> thumbnails_;
    // Counts the panels planned for: a conversion for an earlier one is of
    // no use.
    int panelGeneration_ = 0;
    std::optional<LayoutPlan> plan_;
    // A refused layout's plan as far as it went (Planning::attempt): its
    // sizes and stores stay in the list and the bar. Empty with a plan.
    LayoutPlan attempt_;
    QStringList problems_;
    QImage preview_;
    // What the last operation did, shown until the layout changes.
    QString notice_;
    bool converting_ = false;
    bool replanWhenConverted_ = false;
    QStringList convertingKeys_;
    QFutureWatcher<ConvertedPicture> conversion_;
    bool showingPicture_ = false;
    // The picture (by its number) and place the "Show at" fields were last
    // filled from; they are filled again when either changes.
    std::pair<quint64, std::optional<QPoint>> showFilledFrom_;
    // The place typed and its display address, when it may be shown there;
    // else why not (empty while nothing is typed).
    QPoint showPlace_;
    std::optional<std::uint32_t> showDisplay_;
    QString showProblem_;
};

} // namespace orvik
