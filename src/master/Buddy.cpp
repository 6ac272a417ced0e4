/*
 * Parses user records from the master's messages, formats a server address for display, and keeps
 * a list that finds buddies by id. Read is ReadFields followed by Log, so a record cut short is
 * logged too, without its address. The list's hash holds positions in the vector, so the two must
 * change together.
 */
#include "master/Buddy.h"

#include "foundation/events/DebugLog.h"
#include "foundation/net/Endpoint.h"
#include "master/MasterMessage.h"

namespace master {

void CBuddy::CopyInfo(const CBuddy& other) {
    // The assignment below overwrites the id as well, so it is saved first; a field added to
    // CBuddy later is copied with no change here.
    const uint32_t own = id;
    *this = other;
    id = own;
}

std::string CBuddy::GetAddressText() const {
    CEndpoint endpoint;
    endpoint.SetIpHostOrder(address);
    endpoint.port = connectPort;
    std::string text = endpoint.Format();
    if (queryPort != 0) text += ":" + std::to_string(queryPort);
    return text;
}

bool CBuddy::Read(MasterReader& in) {
    const bool complete = ReadFields(in);
    Log(complete);
    return complete;
}

bool CBuddy::ReadFields(MasterReader& in) {
    const bool presence = in.U32(id) && in.Text(name, kMaxNameBytes) && in.U32(reserved) && in.U32(status) &&
                          in.Text(awayText, kMaxAwayTextBytes);
    // For any status but in-game the record ends here, and game, address and ports keep what the
    // object held before.
    return presence && (status != BUDDY_INGAME ||
                        (in.Text(game, kMaxNameBytes) && in.Text(mod, kMaxNameBytes) && in.U32(address) &&
                         in.U16(connectPort) && in.U16(queryPort) && in.Text(detailText, kMaxAwayTextBytes)));
}

void CBuddy::Log(bool complete) const {
    g_DebugLog.Write("---User changed status---\n");
    g_DebugLog.Write("Username: %s\n", name.c_str());
    if (complete && status == BUDDY_INGAME) {
        g_DebugLog.Write("Address: %s\n", GetAddressText().c_str());
        g_DebugLog.Write("Addr: %u QPort: %u CPort: %u\n", address, unsigned(queryPort), unsigned(connectPort));
    }
}

CBuddyList& CBuddyList::operator=(std::vector<CBuddy> buddies) {
    buddies_ = std::move(buddies);
    byId_.clear();
    byId_.reserve(buddies_.size());
    // emplace leaves an id already present alone: with the same id at 2 and 5, Find gives 2.
    for (size_t i = 0; i < buddies_.size(); ++i) byId_.emplace(buddies_[i].id, i);
    return *this;
}

void CBuddyList::push_back(CBuddy buddy) {
    // The size before the push is the new buddy's position, and the id is read before the move.
    byId_.emplace(buddy.id, buddies_.size());
    buddies_.push_back(std::move(buddy));
}

void CBuddyList::clear() {
    buddies_.clear();
    byId_.clear();
}

int CBuddyList::Find(uint32_t id) const {
    const auto found = byId_.find(id);
    return found == byId_.end() ? -1 : int(found->second);
}

}  // namespace master
