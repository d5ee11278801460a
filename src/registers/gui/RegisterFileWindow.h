// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/gui/FileLists.h"
#include "ui/gui/Forms.h"

#include <QLineEdit>
#include <QPushButton>

namespace orvik {

class Session;

// The register file window: the user picks a .hex file by file system,
// directory and file, or types a name, then saves the register window's
// texts into it or loads them from it. Nothing goes to the module. The only
// thing that outlives the window is the session's filePath, shared with the
// image chooser.
class RegisterFileWindow final : public ui::Form {
public:
    explicit RegisterFileWindow(Session& session);

    QLineEdit* nameField;
    ui::FileLists* fileLists;
    QPushButton* loadButton;
    QPushButton* saveButton;
    QPushButton* cancelButton;

    const QString& directory() const { return fileLists->directory(); }
    void setDirectory(const QString& path) { fileLists->setDirectory(path); }

private:
    void onNameChanged();
    void onFileClicked(bool again);
    void onSaveClicked();
    void onLoadClicked();

    Session& session_;
};

} // namespace orvik
