#pragma once
// The "Connecting" page: the messengers' statuses on joining and returning
// (chosen in place in the list and kept by their plug-ins), the away text,
// the programs run around a join, the anti-cheat tool's values and what the
// program does once the game runs.
#include <functional>
#include <optional>

#include "dialogs/options/ConnectingValues.h"
#include "dialogs/options/OptionsPage.h"

class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

class CCfg2PropertyPage : public COptionsPage {
    Q_OBJECT

public:
    static constexpr int kPageId = 1146;
    enum : int { kStatusConnect = 1, kStatusReturn = 2 };  // the messenger list's status columns
    explicit CCfg2PropertyPage(const OptionsServices& services, QWidget* parent = nullptr);

    bool TakeFields() override;
    void Apply() override;

    QTreeWidget* Messengers() const { return messengers_; }
    // The in-place status editor; null before its first use.
    QComboBox* StatusEditor() const { return editor_; }
    QCheckBox* Minimize() const { return minimize_; }
    QCheckBox* ChangeAwayText() const { return changeAway_; }
    QPlainTextEdit* AwayText() const { return awayText_; }
    QPushButton* AwayDefault() const { return awayDefault_; }
    QTreeWidget* Programs() const { return programs_; }
    QPushButton* AddProgram() const { return add_; }
    QPushButton* ChangeProgram() const { return change_; }
    QPushButton* DeleteProgram() const { return delete_; }
    QCheckBox* CheatingDeathStart() const { return cdStart_; }
    QLineEdit* CheatingDeathDir() const { return cdDir_; }
    QPushButton* CheatingDeathBrowse() const { return cdBrowse_; }
    QCheckBox* CheatingDeathClose() const { return cdClose_; }
    QComboBox* ConnectionExit() const { return exit_; }

    // Opens the status editor over a cell of the messenger list.
    void EditStatus(int row, int column);
    // Takes the open editor's choice and closes it.
    void CommitStatus();

    // Runs the program dialog for an entry; the test replaces it.
    std::function<std::optional<ExeAppEntry>(const ExeAppEntry&)> editProgram;

protected:
    void ReadValues() override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowFields();
    void EnableAwayText();
    void BuildMessengers();
    void FillStatusColumns();
    void FillPrograms();
    void ListClicked(const QModelIndex& index);
    void FocusChanged(QWidget* now);
    int SelectedProgram() const;
    void ProgramCommand(bool add);
    void DeleteSelectedProgram();
    void BrowseCheatingDeath();

    options::ConnectingValues values_;
    options::MessengerRows rows_;
    bool rowsShown_ = false;  // the rows were just built for the first showing
    int editRow_ = -1;
    bool editReturn_ = false;
    QTreeWidget* messengers_;
    QComboBox* editor_ = nullptr;
    QCheckBox* minimize_;
    QCheckBox* changeAway_;
    QPlainTextEdit* awayText_;
    QPushButton* awayDefault_;
    QTreeWidget* programs_;
    QPushButton* add_;
    QPushButton* change_;
    QPushButton* delete_;
    QCheckBox* cdStart_;
    QLineEdit* cdDir_;
    QPushButton* cdBrowse_;
    QCheckBox* cdClose_;
    QComboBox* exit_;
};
