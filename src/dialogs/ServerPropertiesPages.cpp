/*
 * Moves the settings of one server entry into plain fields and back. Load fills the fields, the
 * caller edits them, and Apply looks the entry up again, overwrites just the page's fields in a
 * copy and passes that copy to the controller. Add, Delete and Choose change only the fields, so
 * their effect reaches the entry with the next Apply.
 */
#include "dialogs/ServerPropertiesPages.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "engine/ServerController.h"
#include "foundation/text/StringEx.h"
#include "model/ServerChange.h"
#include "model/ServerState.h"

namespace {
constexpr unsigned kStrDefault = 61351;
}  // namespace

CServerEntry* ServerPropertiesPage::Find() const { return controller_.FindServer(key_.ip, key_.port, 0); }

void ServerPropertiesPage::Store(const CServerEntry& changed) {
    controller_.UpdateServer(changed, kServerChangeEntry, nullptr);
}

// ---- Main ------------------------------------------------------------------

bool ServerMainPageValues::Load() {
    const CServerEntry* entry = Find();
    if (entry == nullptr) {
        address.clear();
        serverName.clear();
        password.clear();
        adminKey.clear();
        adminPassword.clear();
        reservedSlotsIndex = 0;
        comment.clear();
        extraParameters.clear();
        return false;
    }
    address = entry->GetAddressText(true, false);
    serverName = entry->State().info.name;
    password = entry->password;
    adminKey = entry->adminModKey;
    adminPassword = entry->adminModPassword;
    const int32_t slots = entry->reservedSlots;
    // A count of 5 gives index 6 and -1 gives 0. A count outside -1 to 20, say 25, gives -1, which
    // Apply takes as leave alone.
    reservedSlotsIndex = slots >= -1 && slots <= kReservedSlotItems - 2 ? slots + 1 : -1;
    comment = entry->comment;
    extraParameters = entry->extraParameters;
    return true;
}

bool ServerMainPageValues::Apply() {
    const CServerEntry* entry = Find();
    if (entry == nullptr) return false;
    // Starting from the entry as it is now keeps the fields this page does not hold, including
    // changes made to them since Load.
    CServerEntry changed(*entry);
    changed.password = password;
    changed.adminModKey = adminKey;
    changed.adminModPassword = adminPassword;
    changed.comment = comment;
    changed.extraParameters = extraParameters;
    if (reservedSlotsIndex >= 0) changed.reservedSlots = reservedSlotsIndex - 1;
    Store(changed);
    return true;
}

// ---- Rcon ------------------------------------------------------------------

bool ServerRconPageValues::Load() {
    const CServerEntry* entry = Find();
    newPassword.clear();
    newId.clear();
    if (entry == nullptr) {
        rconPassword.clear();
        multiRcon = false;
        pairs.clear();
        oldProtocol = false;
        user.clear();
        port.clear();
        return false;
    }
    rconPassword = entry->rconPassword;
    multiRcon = entry->multiRconEnabled != 0;
    // The single pair is made up for display. It becomes stored data only if multiRcon is switched
    // on before Apply.
    if (multiRcon)
        pairs = entry->multiRcon;
    else if (!rconPassword.empty())
        pairs = {{rconPassword, CStringEx::LoadTranslated(kStrDefault)}};
    else
        pairs.clear();
    oldProtocol = entry->rconOldProtocol != 0;
    user = entry->rconUser;
    port = std::to_string(entry->rconPort);
    return true;
}

bool ServerRconPageValues::Apply() {
    const CServerEntry* entry = Find();
    if (entry == nullptr) return false;
    CServerEntry changed(*entry);
    changed.rconPassword = rconPassword;
    changed.multiRconEnabled = multiRcon ? 1 : 0;
    // With multiRcon off, pairs may hold just the made-up pair from Load, and storing it would
    // overwrite the entry's own list.
    if (multiRcon) changed.multiRcon = pairs;
    changed.rconOldProtocol = oldProtocol ? 1 : 0;
    changed.rconUser = user;
    changed.rconPort = PortOf(port);
    Store(changed);
    return true;
}

bool ServerRconPageValues::Add() {
    if (!AddEnabled()) return false;
    // Only passwords must be unique; two pairs may share an id.
    const bool listed = std::any_of(pairs.begin(), pairs.end(),
                                    [this](const MultiRconPassword& pair) { return pair.password == newPassword; });
    if (listed) return false;
    pairs.push_back({newPassword, newId});
    return true;
}

bool ServerRconPageValues::Delete(int row) {
    if (row < 0 || size_t(row) >= pairs.size()) return false;
    pairs.erase(pairs.begin() + row);
    return true;
}

bool ServerRconPageValues::Choose(int row) {
    if (row < 0 || size_t(row) >= pairs.size()) return false;
    rconPassword = pairs[size_t(row)].password;
    return true;
}

uint16_t ServerRconPageValues::PortOf(std::string_view text) {
    // strtol needs a terminating null, which a string_view does not promise.
    const std::string copy(text);
    // strtol saturates where atoi's result is undefined.
    const long value = std::strtol(copy.c_str(), nullptr, 10);
    // Where long has 64 bits, 99999999999 would otherwise keep its low 16 bits, 59391; clamped to
    // INT_MAX it gives 65535, the same as with a 32-bit long.
    const long clamped = std::clamp(value, long(INT_MIN), long(INT_MAX));
    return uint16_t(uint32_t(int32_t(clamped)));
}
