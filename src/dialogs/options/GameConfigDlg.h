#pragma once
// "Game Config: <name>": what the program needs to start one game (folder,
// executable, parameters, priority, maps, account). Writes through the game
// record on Apply and OK only; Apply is enabled while there is a change.
// The games page opens it, and so does the launcher for a missing account.
#include <QDialog>
#include <memory>

#include "dialogs/options/GameSettingsEdit.h"

class IOpenFileChooser;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class CPasswordEdit;

class CCfgGameDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int kDialogId = 1221;
    // kind: the game's index in the game table. chooser: the browse dialog
    // (null: Qt's own); store: where Apply writes (null: the game record).
    CCfgGameDlg(int kind, IOpenFileChooser* chooser, QWidget* parent = nullptr,
                options::GameSettingsStore* store = nullptr);
    ~CCfgGameDlg() override;

    QLineEdit* Dir() const { return dir_; }
    QLineEdit* File() const { return file_; }
    QPushButton* BrowseButton() const { return browse_; }
    QListWidget* Maps() const { return maps_; }
    QPushButton* UpdateButton() const { return update_; }
    QListWidget* Parameters() const { return params_; }
    QLineEdit* Additional() const { return additional_; }
    QPlainTextEdit* Preview() const { return preview_; }
    QLabel* Note() const { return note_; }
    QComboBox* Priority() const { return priority_; }
    QCheckBox* InGameQuery() const { return special_; }
    QLineEdit* AccountName() const { return accountName_; }
    CPasswordEdit* AccountPassword() const { return accountPassword_; }
    QLineEdit* AccountPlayer() const { return accountPlayer_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* ApplyButton() const { return apply_; }
    QPushButton* CancelButton() const { return cancel_; }

    void accept() override;

private:
    void ShowFields();
    void TakeFields();
    void FillParameters();
    void FillMaps();
    void ShowPreview();
    void Changed();
    void ParameterClicked(int row);
    void Browse();
    void UpdateMaps();
    void Apply();

    std::unique_ptr<options::GameSettingsStore> ownStore_;
    std::unique_ptr<IOpenFileChooser> ownChooser_;
    IOpenFileChooser* chooser_;
    options::GameSettingsEdit edit_;
    QLineEdit* dir_;
    QLineEdit* file_;
    QPushButton* browse_;
    QListWidget* maps_;
    QPushButton* update_;
    QListWidget* params_;
    QLineEdit* additional_;
    QPlainTextEdit* preview_;
    QLabel* note_;
    QComboBox* priority_;
    QCheckBox* special_;
    QLineEdit* accountName_;
    CPasswordEdit* accountPassword_;
    QLineEdit* accountPlayer_;
    QPushButton* ok_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
