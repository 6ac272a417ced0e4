#pragma once
// The server list formats of other programs: SSLF text (read and written;
// web lists serve it too), the Half-Life favourites "favsvrs.dat" (read and
// written) and Steam's "serverbrowser.vdf" (read only).
//
// Every reader adds the servers of a text to a list and gives the empty text,
// or the error text at the first fault; the servers read before it stay.
// Host names are never looked up here: such servers are kept for the
// resolver of all lists (IsPendingLookup), holding what the file said about
// them until their address is known.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/ServerList.h"

class CServerState;

namespace foreignlists {
// Longest text any reader looks at, in lines; servers and players or rules
// per server are bounded too. Beyond them a reader stops with its syntax
// error text.
inline constexpr size_t kMaxLines = 20'000'000;
inline constexpr size_t kMaxServers = 2'000'000;
inline constexpr size_t kMaxPlayers = 256;
inline constexpr size_t kMaxRules = 4096;
}  // namespace foreignlists

std::string ReadSSLF(CServerList& list, std::string_view text);
// Version 1.01. A join password is held in clear: includePasswords leaves
// every password item empty.
std::string ExportSSLF(const CServerList& list, bool includePasswords = true);
// The "Server=" line of one entry, as the export writes it.
std::string SslfServerLine(const CServerEntry& entry, bool includePasswords = true);

std::string ReadFavsvrsDat(CServerList& list, std::string_view text);
// The servers of both Half-Life kinds (every import gives its servers the
// Steam kind), so a list read from a favourites file saves back whole.
std::string ExportFavsvrs(const CServerList& list);

std::string ReadServerBrowserVdf(CServerList& list, std::string_view text);

// Adds one server a foreign file names: a new entry at address with the user
// data, whose shared state takes the blocks of state that are newer than its
// own; a pending host name holds them until it resolves.
void AddImportedServer(CServerList& list, const CHostAddress& address, uint16_t queryPort,
                       const CServerUserData& data, const CServerState& state);

// The formats behind CServerList's load and save types.
class CForeignListFormats final : public IForeignListFormats {
public:
    std::string Read(CServerList& list, uint32_t loadType, std::string_view bytes) override;
    std::string Export(const CServerList& list, uint32_t saveType) override;

    // Whether SSLF exports carry the join passwords (the export dialog's choice).
    bool sslfPasswords = true;
};
