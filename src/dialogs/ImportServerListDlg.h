#pragma once
// Importing another client's server list file (Half-Life favourites, SSLF,
// Steam favourites) as a new server list: the file is chosen first, then
// this dialog asks whether the list is kept only for this run, saved back
// in its own format, or converted to a native list file. The new list is
// added behind the others and does not become the current one.
#include <QDialog>
#include <filesystem>
#include <string>

#include "program/AppCommands.h"

class CAllServerLists;
class IOpenFileChooser;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CImportServerListDlg : public QDialog {
    Q_OBJECT

public:
    enum : int { kDialogId = 1152 };
    enum SaveOption : int { kDontSave = 0, kSaveOriginal = 1, kConvert = 2 };
    struct Services {
        CAllServerLists& lists;
        core::IUserInterface& ui;
        IOpenFileChooser& files;
    };

    explicit CImportServerListDlg(Services services, QWidget* parent = nullptr);

    // Chooses a file of kind (the chooser starts in startFolder when given),
    // runs the dialog and adds the list. Accepted when a list was added or
    // replaced, Rejected otherwise (cancelled, the file in use or
    // unreadable: the last two say so, a list in use comes forward).
    int Import(core::ImportKind kind, const std::filesystem::path& startFolder = {});

    // The file Import chose; empty when none was.
    const std::string& ImportedFile() const { return imported_; }
    int Option() const;
    std::string ConvertFile() const;
    QRadioButton* OptionButton(int option) const { return options_[option]; }
    QLineEdit* FileEdit() const { return file_; }
    QPushButton* BrowseButton() const { return browse_; }
    QPushButton* OkButton() const { return ok_; }

    // A file that could not be read this run, or a loaded list's file, is
    // converted onto only when the user agrees (No is preselected);
    // otherwise the dialog stays. A loaded list's file: that list takes the
    // converted servers, no second list is added.
    void accept() override;

private:
    void UpdateEnabled();
    void Browse();
    int AddList(const std::string& path, core::ImportKind kind);

    Services services_;
    QRadioButton* options_[3];
    QLineEdit* file_;
    QPushButton* browse_;
    QPushButton* ok_;
    bool replace_ = false;  // the user agreed to replace a loaded list
    std::string imported_;
};
