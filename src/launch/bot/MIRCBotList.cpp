/*
 * Owns the running bots and announces each change of the set on its own source. The list listens
 * to that source too, which is how the first bot brings up the status window and the last one
 * takes it down. Bots leave the list before they are destroyed.
 */
#include "launch/bot/MIRCBotList.h"

#include <algorithm>
#include <utility>

#include "model/ServerChange.h"
#include "model/ServerState.h"

CMIRCBotList::CMIRCBotList(const MIRCBotContext& context, CEventSource& serverLists, IMIRCBotStatusPort* status)
    : context_(context), status_(status) {
    // Set before any bot exists, since each one gets its own copy of the context.
    context_.botEvents = &source;
    serverLists.Connect(this, "CMIRCBotList");
    // The list hears its own changes too: they show or hide the status window.
    source.Connect(this, "CMIRCBotList", true);
}

CMIRCBotList::~CMIRCBotList() {
    // Done while still connected, so the list hears its own event and takes down the status
    // window.
    StopAllBots();
    DisconnectAll();
}

CMIRCBot* CMIRCBotList::AddBot(CServerState* state, CMIRCWindow window, const MIRCBotOptions& options) {
    bots_.push_back(std::make_unique<CMIRCBot>(context_, state, window, options));
    CMIRCBot* bot = bots_.back().get();
    FireChanged();
    return bot;
}

bool CMIRCBotList::RemoveBot(CMIRCBot* bot) {
    const auto at = std::find_if(bots_.begin(), bots_.end(), [bot](const auto& b) { return b.get() == bot; });
    if (at == bots_.end()) return false;
    std::unique_ptr<CMIRCBot> stopping = std::move(*at);
    bots_.erase(at);
    stopping.reset();
    FireChanged();
    return true;
}

void CMIRCBotList::StopAllBots() {
    if (bots_.empty()) return;
    std::vector<std::unique_ptr<CMIRCBot>> stopping = std::move(bots_);
    bots_.clear();
    for (auto& bot : stopping) bot.reset();
    FireChanged();
}

int CMIRCBotList::FindBot(const CEndpoint& address, int n) const {
    // n drops only on a match: with n = 1 the first bot of the server is passed over and the
    // second returned.
    for (size_t i = 0; i < bots_.size(); ++i)
        if (bots_[i]->GetServerState()->Address() == address && n-- == 0) return int(i);
    return -1;
}

int CMIRCBotList::CountBots(const CEndpoint& address) const {
    return int(std::count_if(bots_.begin(), bots_.end(),
                             [&](const auto& bot) { return bot->GetServerState()->Address() == address; }));
}

void CMIRCBotList::OnEvent(int sourceId, intptr_t a, intptr_t) {
    if (sourceId == kEventServerList && a == kServerListSwitched) {
        StopAllBots();
    } else if (sourceId == kEventMIRCBot && a == 0 && status_) {
        if (!bots_.empty() && !statusShown_) {
            // Flipped before the call, so an event fired from within it cannot make a second
            // window.
            statusShown_ = true;
            status_->CreateStatusWindow(*this);
        } else if (bots_.empty() && statusShown_) {
            statusShown_ = false;
            status_->DestroyStatusWindow();
        }
    }
}
