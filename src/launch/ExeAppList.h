#pragma once
// The programs the launcher runs or ends on joining a server and on
// returning ("ExeAppList" of the settings).
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/files/Processes.h"

class Archive;

struct ExeAppEntry {
    enum Flag : uint8_t {
        kOnConnect = 1,         // C: run it on joining
        kOnReturn = 2,          // R: run it on returning
        kWait = 4,              // W: wait for it to end
        kKillOnReturn = 8,      // K: end it (started on joining) on returning
        kKillAllOnConnect = 16  // T: on joining, first close every process of the same file
    };
    std::string file;
    std::string parameters;
    uint8_t flags = 0;
    CProcessPriority priority;
    std::string requiredRule;  // empty: no condition
    // How long a join waits for a kWait program.
    static constexpr int kWaitMs = 60000;

    bool Has(Flag flag) const { return (flags & flag) != 0; }
    bool operator==(const ExeAppEntry& o) const {
        return file == o.file && parameters == o.parameters && flags == o.flags &&
               priority.GetKind() == o.priority.GetKind() && requiredRule == o.requiredRule;
    }
    // The letters of the set flags in the order C, R, W, K, T.
    std::string FlagLetters() const;
    // The file, a blank and the parameters.
    std::string CommandText() const { return file + ' ' + parameters; }
};

// Versions 0 to 2 are read (a newer one reads as an empty list); 2 is written.
struct CExeAppList {
    static constexpr uint8_t kVersion = 2;
    std::vector<ExeAppEntry> entries;
    // Loading met a later version: the entries stay empty.
    bool laterVersion = false;

    void Serialize(Archive& ar);
    // The stored list; empty when there is none or it is damaged.
    static CExeAppList Read();
};
