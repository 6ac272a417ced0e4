#pragma once
// The "mIRC Bot" page of the RCON section: starts a bot for the current
// server on one of the program's IRC connections, or shows one of the bots
// that already run for it, with its options and state. Without a bot the
// state box tells why none can start. The options are kept in "Settings"
// as the next bot's defaults.
#include <QWidget>
#include <filesystem>
#include <functional>

#include "foundation/events/Events.h"
#include "launch/MIRCWindow.h"
#include "launch/bot/BotEvents.h"
#include "launch/bot/BotViewRules.h"
#include "views/RconSectionView.h"

class CMIRCBot;
class CMIRCBotList;
class CServerController;
class QCheckBox;
class QComboBox;
class QPushButton;

class CRconMIRCView final : public QWidget, public IRconPage, public CEventListener {
    Q_OBJECT

public:
    enum : int {
        kFormId = 1155,
        kIdBotNumber = 11123,
        kIdConnection = 11077,
        kIdChannel = 11068,
        kIdStartStop = 11081,
        kIdState = 11078,
        kIdShowChat = 11069,
        kIdShowTeamChat = 11070,
        kIdExtraSpaces = 11071,
        kIdShowFrags = 11472,
        kIdShowDeaths = 11473,
        kIdShowEfficiency = 11374,
        kIdNameLength = 11080,
        kIdSkin = 11122,
        kIdProtectLogAddress = 11390,
        kIdConnections = 63180,
    };

    struct Services {
        CServerController& controller;
        CMIRCBotList& bots;
        // Where "BotSkins" lies.
        std::filesystem::path workDir;
        // Opens the IRC connections dialog; unset: no button.
        std::function<void(QWidget* owner)> showConnections;
    };

    explicit CRconMIRCView(Services services, QWidget* parent = nullptr);
    ~CRconMIRCView() override;

    QComboBox* BotNumberBox() const { return botNumber_; }
    QComboBox* ConnectionBox() const { return connection_; }
    QComboBox* ChannelBox() const { return channel_; }
    QPushButton* StartStopButton() const { return startStop_; }
    QComboBox* StateBox() const { return state_; }
    QComboBox* NameLengthBox() const { return nameLength_; }
    QComboBox* SkinBox() const { return skin_; }
    // The check box of one of the ids above; null for another id.
    QCheckBox* CheckBox(int id) const;
    // The bot shown; null for "New Bot".
    CMIRCBot* Bot() const { return bot_; }
    const MIRCBotOptions& Options() const { return options_; }

    // Shows the first bot of the current server, or keeps the chosen number.
    void RefreshBotChoice(bool first);
    void RefreshConnections();
    void RefreshChannels();
    void RefreshSkins();
    void RefreshState();
    // Reads the controls, stores them and hands them to the shown bot.
    void ApplyOptions();
    void StartOrStop();
    // A state chosen in the state box while a bot is shown.
    void ChooseState(int index);

    void OnActivateView(bool active) override;
    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

private:
    void ShowOptions(const MIRCBotOptions& options);
    void SelectSkin(const std::string& entry);

    CServerController& controller_;
    CMIRCBotList& bots_;
    std::filesystem::path workDir_;
    CMIRCBot* bot_ = nullptr;
    CMIRCWindow window_;
    MIRCBotOptions options_;
    botview::StoredOptions stored_;  // as this view last read or stored them

    QComboBox* botNumber_;
    QComboBox* connection_;
    QComboBox* channel_;
    QPushButton* startStop_;
    QComboBox* state_;
    QCheckBox* showChat_;
    QCheckBox* showTeamChat_;
    QCheckBox* extraSpaces_;
    QCheckBox* showFrags_;
    QCheckBox* showDeaths_;
    QCheckBox* showEfficiency_;
    QComboBox* nameLength_;
    QComboBox* skin_;
    QCheckBox* protect_;
    bool stateDropped_ = false;
};
