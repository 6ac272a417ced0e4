#pragma once
// "Execute application...": one program of the Connecting page's list. The
// file's drop-down offers the programs running now; the check boxes follow
// the rule of options::ExeAppChecks.
#include <QComboBox>
#include <QDialog>
#include <array>
#include <functional>
#include <vector>

#include "dialogs/options/ConnectingValues.h"
#include "foundation/files/Processes.h"

class IOpenFileChooser;
class QCheckBox;
class QLineEdit;

// An editable combo box that refills its list each time it drops down.
class CRefillingComboBox : public QComboBox {
    Q_OBJECT

public:
    using QComboBox::QComboBox;
    std::function<void()> beforePopup;
    void showPopup() override;
};

class CExeAppDlg final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kDialogId = 1191;
    static constexpr unsigned kStrExeFiles = 61216;
    static constexpr unsigned kStrAllFiles = 61217;
    using ProcessLister = std::function<std::vector<RunningProcess>()>;

    // processes lists the running programs (all of the system's when unset).
    CExeAppDlg(const ExeAppEntry& entry, IOpenFileChooser* chooser, QWidget* parent = nullptr,
               ProcessLister processes = {});

    // The entry with the dialog's values.
    ExeAppEntry Entry() const;

    CRefillingComboBox* File() const { return file_; }
    QLineEdit* Parameters() const { return parameters_; }
    QComboBox* Priority() const { return priority_; }
    // 0 C, 1 R, 2 W, 3 K, 4 T.
    QCheckBox* Flag(int bit) const { return flags_[size_t(bit)]; }
    QLineEdit* RequiredRule() const { return requiredRule_; }

    // The running programs into the drop-down, the typed text kept.
    void FillRunning();

private:
    void ApplyRule();
    void Browse();

    IOpenFileChooser* chooser_;
    ProcessLister processes_;
    CRefillingComboBox* file_;
    QLineEdit* parameters_;
    QComboBox* priority_;
    std::array<QCheckBox*, 5> flags_{};
    QLineEdit* requiredRule_;
};
