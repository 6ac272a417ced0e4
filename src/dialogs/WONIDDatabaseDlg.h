#pragma once
// "Global Player ID Database Editor": a resizable dialog over a working copy
// of the player ID database (rules in WONIDEditorModel.h). OK and Apply copy
// the working copy into the database; Cancel drops it. Its Find dialog keeps
// its choices while the editor is open.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/FileChooser.h"
#include "dialogs/WONIDEditorModel.h"
#include "ui/Commands.h"

class CColorListView;
class CCommandRouter;
class CWONIDDatabase;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QRadioButton;

namespace core {
class IUserInterface;
}

class CWONIDDatabaseFindDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int kDialogId = 1226;

    explicit CWONIDDatabaseFindDlg(QWidget* parent = nullptr);
    // Shows the kept choices; OK keeps what the controls hold.
    void showEvent(QShowEvent* event) override;
    void accept() override;

    WONIDEditorModel::FindOptions options;
    QLineEdit* Text() const { return text_; }
    QRadioButton* Down() const { return down_; }
    QCheckBox* MatchCase() const { return matchCase_; }
    QCheckBox* WholeName() const { return wholeName_; }

private:
    QLineEdit* text_;
    QRadioButton* up_;
    QRadioButton* down_;
    QCheckBox* matchCase_;
    QCheckBox* wholeName_;
};

class CWONIDDatabaseDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int kDialogId = 1202;
    enum : int {
        kCmdDelete = 32858,
        kCmdOpen = 32855,
        kCmdInsert = 32856,
        kCmdSave = 32857,
        kCmdOpenText = 32867,
        kCmdInsertText = 32869,
        kCmdSaveText = 32868,
        kCmdImportBannedCfg = 32860,
        kCmdExportBannedCfg = 32862,
        kCmdExportSQL = 32874,
        kCmdHideAutoAdded = 32859,
        kCmdHideNoNames = 32861,
        kCmdFind = 32870,
        kCmdFindNext = 32872,
    };

    struct Services {
        CWONIDDatabase& global;
        core::IUserInterface& ui;    // error texts of the file commands
        IOpenFileChooser* files = nullptr;  // null: Qt's file dialog
        std::function<void()> applied;      // after OK or Apply changed global
    };

    CWONIDDatabaseDlg(Services services, QWidget* parent = nullptr);
    ~CWONIDDatabaseDlg() override;

    // Fills the ID fields with a valid id (which the editor finds, selects
    // and shows), then runs modally.
    int DoModalForID(const CGlobalPlayerID& id);
    void ShowID(const CGlobalPlayerID& id);
    void accept() override;
    void showEvent(QShowEvent* event) override;

    WONIDEditorModel& Model() { return model_; }
    CColorListView* List() const { return list_; }
    QComboBox* Kind() const { return kind_; }
    QLineEdit* Id() const { return id_; }
    QLineEdit* Names() const { return names_; }
    QLineEdit* Comment() const { return comment_; }
    QComboBox* Type() const { return type_; }
    QCheckBox* Banned() const { return banned_; }
    QPushButton* AddButton() const { return add_; }
    QPushButton* ApplyButton() const { return apply_; }
    QMenuBar* MenuBar() const { return menuBar_; }
    CWONIDDatabaseFindDlg& FindDialog() { return *find_; }
    CCommandRouter& Router() const { return *router_; }

private:
    void BuildCommands();
    // The model's rows, selection, fields and enabled states onto the
    // controls (its signals held back meanwhile).
    void ShowRows();
    void ShowSelection();
    void ScrollToSelection();
    void ShowFields();
    void OnListSelection();
    void OnFind();
    void OnFindNext();
    void OnApply();
    // A file command: choose (save: a file to write), then run; an error
    // text is shown.
    void FileCommand(std::vector<core::FileFilter> filters, bool save, const char* suffix,
                     const std::function<std::string(const std::string&)>& run);

    Services services_;
    WONIDEditorModel model_;
    CCommandMap commands_;
    CCommandRouter* router_;
    QMenuBar* menuBar_;
    CColorListView* list_;
    QComboBox* kind_;
    QLineEdit* id_;
    QPushButton* add_;
    QComboBox* type_;
    QCheckBox* banned_;
    QLineEdit* names_;
    QLineEdit* comment_;
    QPushButton* apply_;
    CWONIDDatabaseFindDlg* find_;
    bool busy_ = false;
};

// The editor over g_WONIDDatabase, modal to owner, opened on id when it is
// valid. After OK or Apply the lists of owner's window repaint, so the
// names and comments they show from the database follow.
int RunWONIDDatabaseEditor(QWidget* owner, core::IUserInterface& ui, IOpenFileChooser* files,
                           const CGlobalPlayerID& id = {});
