// SPDX-License-Identifier: GPL-3.0-or-later
#include "registers/gui/RegisterFileWindow.h"

#include "registers/RegisterFile.h"
#include "session/Session.h"
#include "ui/gui/Controls.h"

#include "files/FileNames.h"

namespace orvik {

using namespace ui;

namespace {

// Compared with its case when saving: a name ending in ".HEX" gets ".hex" added after it.
const QString Extension = QStringLiteral(".hex");

} // namespace

RegisterFileWindow::RegisterFileWindow(Session& session)
    : Form(nullptr,
           Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      session_(session) {
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(QStringLiteral("Form6"));
    resize(twips(4560), twips(3084));

    nameField = makeTextBox(this, QStringLiteral("Text1"), QString(), twipsRect(0, 0, 4215, 315));
    fileLists = new FileLists(this, QStringLiteral("*.hex"),
                              {QStringLiteral("File1"), twipsRect(0, 360, 2175, 1608)},
                              {QStringLiteral("Dir1"), twipsRect(2220, 360, 1995, 1152)},
                              {QStringLiteral("Drive1"), twipsRect(2220, 1620, 1995, 288)});
    loadButton = makeButton(this, QStringLiteral("Command1"), QStringLiteral("Load"),
                            twipsRect(0, 2160, 2055, 375));
    saveButton = makeButton(this, QStringLiteral("Command3"), QStringLiteral("Save"),
                            twipsRect(2280, 2160, 2052, 372));
    cancelButton = makeButton(this, QStringLiteral("Command2"), QStringLiteral("Cancel"),
                              twipsRect(0, 2640, 2055, 375));

    // textChanged, unlike textEdited, also fires when code sets the text, so the extension added
    // by Save reaches the shared path too. Connected after the field is made, so opening the
    // window does not by itself replace a path already in the session.
    connect(nameField, &QLineEdit::textChanged, this, [this] { onNameChanged(); });
    fileLists->fileClicked = [this](bool again) { onFileClicked(again); };
    connect(loadButton, &QPushButton::clicked, this, [this] { onLoadClicked(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { onSaveClicked(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { unload(); });
    centreOnFirstShow();
}

void RegisterFileWindow::onNameChanged() {
    // Runs on a change of the name only. The folder is the one shown at that moment; Save builds
    // the path again from the folder shown when it is clicked.
    session_.filePath = joinFilePath(directory(), fileLists->fileNameIn(nameField->text()));
}

void RegisterFileWindow::onFileClicked(bool again) {
    // Gets the name field as well as the shared path; a text set there comes back through
    // onNameChanged.
    fileLists->pickClickedFile(again, session_.filePath, nameField);
}

void RegisterFileWindow::onSaveClicked() {
    const Running running(this);
    // Must come before the path is built: "regs" becomes "regs.hex", and the question, the save
    // and the message all concern that file.
    if (!nameField->text().endsWith(Extension))
        nameField->setText(nameField->text() + Extension);
    // Kept in a local so that the checks, the save and the message stay with one file, even if the
    // shared path changes while the register window loads or a question is open.
    const QString path = joinFilePath(directory(), fileLists->fileNameIn(nameField->text()));
    session_.filePath = path;

    // Asking for the register texts loads the register window, reading the
    // module, when it was closed while this window stayed open.
    const Checked<QByteArray> content = registerFileContent(session_.registerTexts());
    // Settled before the overwrite question and before the disk is touched: a box that holds no
    // byte leaves an existing file as it was.
    if (!content) {
        showMessage(this, content.problem);
        return;
    }
    // The disk decides, not the list: a name may reach past the listed
    // folder, be hidden from the list, or have been made since it was filled.
    // Only a file is asked about: the save refuses anything else.
    if (fileKind(path).isFile &&
        !askYesNo(this, QStringLiteral("File already exists do you want to over write?")))
        return;
    // An empty text means success here, the reverse of the Checked results, which test true when
    // they hold a value.
    if (const QString problem = saveRegisterFile(path, *content); !problem.isEmpty()) {
        showMessage(this, QStringLiteral("Cannot save %1: %2.").arg(shownFileName(path), problem));
        return;
    }
    // Lists a newly made file. The window stays open after a save, whereas a successful load
    // closes it.
    fileLists->refreshFiles();
}

void RegisterFileWindow::onLoadClicked() {
    const Running running(this);
    // The shared path as it stands: no extension is added and the name field is not read again, so
    // a path set before this window opened can be tried as well.
    const QString path = session_.filePath;
    if (path.isEmpty()) {
        showMessage(this, QStringLiteral("No file has been chosen: click a register file in the "
                                         "list or type its name, then Load."));
        return;
    }
    // The whole content is checked before a box changes. On a problem the register texts stay as
    // they are and this window stays open for another choice.
    const Checked<RegisterTexts> texts = loadRegisterFile(path);
    if (!texts) {
        showMessage(this,
                    QStringLiteral("Cannot load %1: %2.").arg(shownFileName(path), texts.problem));
        return;
    }
    // Passes on all 81 texts at once, and only then closes the window.
    session_.setRegisterTexts(*texts);
    unload();
}

} // namespace orvik
