#pragma once
// Every running mIRC bot of the run: made and stopped for the RCON mIRC
// view, all stopped when another server list becomes current, announced on
// "MIRCBot" (a = 0: the set of bots changed, sent by the list; a = 1: the
// state of the sending bot changed). A status window shows while a bot runs.
#include <cstddef>
#include <memory>
#include <vector>

#include "foundation/events/Events.h"
#include "launch/bot/MIRCBot.h"

struct CEndpoint;
class CMIRCBotList;

// The status window as the list drives it.
class IMIRCBotStatusPort {
public:
    virtual ~IMIRCBotStatusPort() = default;
    // Makes the window for the list and shows it.
    virtual void CreateStatusWindow(CMIRCBotList& list) = 0;
    // Destroys it later, from the loop (it may be the caller).
    virtual void DestroyStatusWindow() = 0;
};

class CMIRCBotList final : public CEventListener {
public:
    // context: what every bot gets (its botEvents becomes this list's
    // source); serverLists: the controller's "ServerList"; status: null
    // shows no window.
    CMIRCBotList(const MIRCBotContext& context, CEventSource& serverLists, IMIRCBotStatusPort* status = nullptr);
    // Stops every bot.
    ~CMIRCBotList() override;
    CMIRCBotList(const CMIRCBotList&) = delete;
    CMIRCBotList& operator=(const CMIRCBotList&) = delete;

    // A new bot (its start lines go out), last in the list.
    CMIRCBot* AddBot(CServerState* state, CMIRCWindow window, const MIRCBotOptions& options);
    // False, and nothing fired, for a bot the list does not hold; otherwise
    // the bot stops (its stop line goes out).
    bool RemoveBot(CMIRCBot* bot);
    // Stops every bot in order; nothing while there are none.
    void StopAllBots();
    // The index of the n-th bot (from 0) of the server at address; -1 when
    // there are not that many.
    int FindBot(const CEndpoint& address, int n) const;
    int CountBots(const CEndpoint& address) const;
    size_t GetCount() const { return bots_.size(); }
    CMIRCBot* GetAt(size_t index) const { return bots_.at(index).get(); }
    bool HasStatusWindow() const { return statusShown_; }

    void OnEvent(int sourceId, intptr_t a, intptr_t b) override;

    CEventSource source{kEventMIRCBot};

private:
    void FireChanged() { source.Fire(this, 0, 0); }

    MIRCBotContext context_;
    IMIRCBotStatusPort* status_;
    std::vector<std::unique_ptr<CMIRCBot>> bots_;
    bool statusShown_ = false;
};
