#pragma once
// The small dialogs of the buddy system: the user search, the question
// whether a user may add this one as buddy, and the away message.
#include <QDialog>
#include <cstdint>

#include "foundation/events/Events.h"
#include "master/Buddy.h"

namespace master {
class CMasterServerConnectionNew;
}
namespace core {
class IUserInterface;
}
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

// Searches the master's users by e-mail or name and asks to add one.
class CBuddyListSearch final : public QDialog, public CEventListener {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 1341;

    CBuddyListSearch(master::CMasterServerConnectionNew& connection, CEventSource& management, core::IUserInterface& ui,
                     QWidget* parent = nullptr);
    ~CBuddyListSearch() override;

    // "Search" and Enter.
    void Search();
    // "Add".
    void Add();

    QLineEdit* SearchText() const { return text_; }
    QRadioButton* ByName() const { return byName_; }
    QTreeWidget* Results() const { return results_; }
    QPushButton* AddButton() const { return add_; }

    // "Management": the search results arrived.
    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

private:
    void FillResults();

    master::CMasterServerConnectionNew& connection_;
    core::IUserInterface& ui_;
    QTreeWidget* results_;
    QLineEdit* text_;
    QRadioButton* byEmail_;
    QRadioButton* byName_;
    QPushButton* add_;
};

// Whether requester may add the user as buddy. Yes with the box ticked also
// asks to add requester; the box is ticked and fixed when requester is a
// buddy already.
class CAuthRequestDlg final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 1369;

    CAuthRequestDlg(master::CMasterServerConnectionNew& connection, core::IUserInterface& ui,
                    const master::CBuddy& requester, QWidget* parent = nullptr);

    void accept() override;

    QLabel* Text() const { return text_; }
    QCheckBox* AddUser() const { return addUser_; }

private:
    master::CMasterServerConnectionNew& connection_;
    core::IUserInterface& ui_;
    const uint32_t requesterId_;
    QLabel* text_;
    QCheckBox* addUser_;
};

// The user's away message: stored in the own record and sent with the status.
class CAwayBox final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 1392;

    CAwayBox(master::CMasterServerConnectionNew& connection, QWidget* parent = nullptr);

    void accept() override;

    QLineEdit* AwayText() const { return text_; }

private:
    master::CMasterServerConnectionNew& connection_;
    QLineEdit* text_;
};

// The box the search and the authorisation show after asking to add a user.
void ShowUserAdded(core::IUserInterface& ui);
