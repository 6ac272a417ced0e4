#pragma once
// The bot status window: one row per running bot, refreshed every second
// while shown. Its menu sets the state of the selected bots, a double click
// makes a bot's server current, and closing it stops every bot (the list
// then destroys it).
#include <QDialog>
#include <QPointer>
#include <memory>

#include "foundation/events/Events.h"
#include "launch/bot/BotStatusRows.h"
#include "launch/bot/MIRCBotList.h"

class CColorListView;
class QMenu;

class CMIRCBotStatusDlg final : public QDialog, public CEventListener {
    Q_OBJECT

public:
    enum : int { kDialogId = 1287, kListId = 11375, kNoteId = 11377 };

    CMIRCBotStatusDlg(CMIRCBotList& list, CServerController& controller, const platform::Clock& clock,
                      CEventSource& timer1000, QWidget* parent = nullptr);
    ~CMIRCBotStatusDlg() override;

    CColorListView* List() const { return list_; }
    // The rows again from the bots; nothing while hidden.
    void Refresh();
    // The "Mode/Status" menu with its five states; greyed without a selection.
    std::unique_ptr<QMenu> MakeMenu(QWidget* parent);
    // A command of that menu, applied to the selected rows.
    void Choose(int id);
    // Makes the server of the row at the selection mark current.
    void MakeCurrent();

    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Escape must not stop every bot.
    void reject() override {}

private:
    CMIRCBotList& bots_;
    CMIRCBotStatusRows rows_;
    CColorListView* list_;
};

// Shows the window while a bot runs (the main window as its parent) and
// destroys it from the loop once the last one stopped.
class CQtMIRCBotStatusPort final : public IMIRCBotStatusPort {
public:
    CQtMIRCBotStatusPort(CServerController& controller, const platform::Clock& clock, CEventSource& timer1000)
        : controller_(controller), clock_(clock), timer1000_(timer1000) {}
    ~CQtMIRCBotStatusPort() override;

    void SetParent(QWidget* parent) { parent_ = parent; }
    CMIRCBotStatusDlg* Window() const { return window_; }

    void CreateStatusWindow(CMIRCBotList& list) override;
    void DestroyStatusWindow() override;

private:
    CServerController& controller_;
    const platform::Clock& clock_;
    CEventSource& timer1000_;
    QPointer<QWidget> parent_;
    QPointer<CMIRCBotStatusDlg> window_;
};
