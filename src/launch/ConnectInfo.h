#pragma once
// The record of one join, kept in the settings while the game runs so that
// the return (in this run or after a restart) can undo what the join switched.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/data/Archive.h"
#include "foundation/events/TimeMs.h"
#include "foundation/files/Processes.h"
#include "foundation/text/VariableList.h"
#include "launch/MIRCWindow.h"
#include "model/ServerRecords.h"

// What the return needs of a join besides its variables; a field added here
// is copied with the record.
struct ConnectRecord {
    CRuleList rules;         // the server's rules at the join
    CTimeMs startTime;       // when the game was started
    std::vector<platform::ProcessId> killOnReturn;  // extra programs to end on return
    std::string savedNick;   // the IRC nick before the join; empty when none was read
    CMIRCWindow mircWindow;  // the IRC connection used at the join
    int32_t desktopWidth = 0;
    int32_t desktopHeight = 0;
    int64_t playTimeMs = 0;  // set by the return for DURATION; not stored
    // The files the launch wrote into the game's folder; the return removes them.
    std::vector<std::string> gameFiles;
};

// The launch variables of the joined server plus what the return needs.
class CConnectInfo : public CVariableList, public ConnectRecord {
public:
    // The settings value, directly below the program's root.
    static constexpr const char* kValueName = "TmpConnectInfo";

    CConnectInfo() = default;
    // Copies bind RULE to their own rules.
    CConnectInfo(const CConnectInfo& other);
    CConnectInfo& operator=(const CConnectInfo& other);

    // Binds the computed variables ("RULE", "DURATION") to this record:
    // callbacks of the run that filled the record (or none, after loading)
    // are never called.
    void BindComputed();

    // The archive: variables, start time, process ids, nick, connection,
    // rules, desktop size, then each process's start time and the game
    // files. A record without the start times keeps its processes
    // unverifiable (start time 0), so they are never signalled. Loading replaces the record only when it
    // read in full; throws ArchiveError otherwise.
    void Serialize(Archive& ar);

    // Writes the record protected (it holds passwords); false when it could
    // not be stored.
    bool Store();
    // Reads the stored record (a plain one too); false, record unchanged,
    // when there is none or it is damaged.
    bool Load();
    // Removes the stored record.
    static void Discard();
};

// DURATION: the play time as "1d 02h 03m 04s" from the largest unit needed,
// with one argument at most that many parts; false (left as written) with
// more arguments.
bool FormatDurationVariable(const std::vector<std::string>& args, std::string& value, int64_t playTimeMs);
