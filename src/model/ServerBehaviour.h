#pragma once
// How a server state answers the questions that depend on its game: the mod
// it runs, whether map and mod are installed here, where the game lives, its
// icon, the user's player name in that game, team colours, the game record
// and the Steam application. One shared object per behaviour class; a state
// points at the one of its kind and swaps it when the kind changes.
#include <string>
#include <string_view>

struct CGameDef;
struct CPlayerInfo;
class CServerState;

class CServerBehaviour {
public:
    virtual ~CServerBehaviour() = default;

    virtual int DetectMod(const CServerState& state) const;
    // 0 missing, 1 present, 2 present in the download cache.
    virtual int GetMapStatus(const CServerState& state) const;
    virtual std::string GetGameDir(const CServerState& state) const;
    virtual int GetIcon(const CServerState& state) const;
    virtual bool IsModInstalled(const CServerState& state) const;
    virtual std::string GetPlayerName(const CServerState& state) const;
    virtual int GetTeamColor(const CServerState& state, std::string_view team, int format,
                             const CPlayerInfo* player) const;
    virtual const CGameDef* GetGameDef(const CServerState& state) const;
    virtual int GetSteamAppID(const CServerState& state) const;

    // The behaviour of a game kind; kinds outside the table behave as the base.
    static const CServerBehaviour& ForKind(int kind);
};

// The colour of a TeamColor (0 red, 1 blue, 2 yellow, 3 green) in format 0
// (0x00BBGGRR) or 1 (mIRC colour code); -1 for any other.
int TeamColorValue(int teamColor, int format);
