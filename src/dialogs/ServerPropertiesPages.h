#pragma once
// The values and rules of the server properties sheet's two pages, without
// widgets. A page knows its entry by address only and looks it up again
// whenever it reads or stores it: the entry may have gone (deleted, moved to
// another address) while the sheet was open; the page then shows empty
// fields and storing changes nothing. Texts are kept as bytes; the widgets
// write a field back only when the user edited it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/net/Endpoint.h"
#include "model/ServerEntry.h"

class CServerController;

class ServerPropertiesPage {
public:
    ServerPropertiesPage(CServerController& controller, const CEndpoint& key) : controller_(controller), key_(key) {}

protected:
    // The entry of the key now; null when it is gone.
    CServerEntry* Find() const;
    // Stores changed, a copy of the entry, as a change of its user data.
    void Store(const CServerEntry& changed);

private:
    CServerController& controller_;
    CEndpoint key_;
};

class ServerMainPageValues : public ServerPropertiesPage {
public:
    // The reserved slots choice: "Auto", then "0" to "20".
    static constexpr int kReservedSlotItems = 22;

    using ServerPropertiesPage::ServerPropertiesPage;
    // Takes the values from the entry; false, and every value empty, when
    // it is gone.
    bool Load();
    // Stores the values into the entry; false when it is gone.
    bool Apply();

    std::string address;     // shown only
    std::string serverName;  // shown only
    std::string password;
    std::string adminKey;
    std::string adminPassword;
    // 0 "Auto" (the server's own value, stored as -1), i: i - 1 slots; -1
    // while the entry holds a count the list does not offer, which then stays.
    int reservedSlotsIndex = 0;
    std::string comment;
    std::string extraParameters;
};

class ServerRconPageValues : public ServerPropertiesPage {
public:
    using ServerPropertiesPage::ServerPropertiesPage;
    // Takes the values from the entry: its pairs while multi RCON is on,
    // else one pair {RCON password, "Default"} when it has a password.
    // False, and every value empty, when it is gone.
    bool Load();
    // Stores the values into the entry (its pairs only while multi RCON is
    // on); false when it is gone.
    bool Apply();

    // The pair list and the fields of a new pair.
    bool PairsEnabled() const { return multiRcon; }
    bool AddEnabled() const { return multiRcon && !newId.empty() && !newPassword.empty(); }
    // Appends {newPassword, newId}; false when Add is off or a pair already
    // has that password.
    bool Add();
    // Removes the pair at row; false when there is none.
    bool Delete(int row);
    // Makes the pair's password the RCON password; false when there is none.
    bool Choose(int row);

    // A port text as the C library's atoi reads it, kept in 16 bits: "abc"
    // gives 0, "70000" gives 4464.
    static uint16_t PortOf(std::string_view text);

    std::string rconPassword;
    bool multiRcon = false;
    std::vector<MultiRconPassword> pairs;
    std::string newPassword;
    std::string newId;
    bool oldProtocol = false;
    std::string user;
    std::string port;  // decimal text
};
