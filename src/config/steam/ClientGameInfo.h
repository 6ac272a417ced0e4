#pragma once
// The table of Steam applications: application id, game folder and name of
// each game Steam serves, read from "ClientGameInfo.vdf" inside Steam's
// "platform.gcf", with a built-in table of the Half-Life games when that
// cannot be read.
#include <cstdint>
#include <string>
#include <vector>

class CClientGameInfo {
public:
    struct Record {
        int32_t appId = 0;
        std::string gameDir;
        std::string homepage;
        std::string serverBrowserName;
        int32_t dependantOnApp = 0;  // the application this one needs; 0 for none
    };

    // The record whose gamedir equals gameDir exactly (case counts), else the
    // first built-in record (70, "valve"). The table is rebuilt from the
    // archive at platformPath whenever that path differs from the last one.
    // The record stays valid until the next rebuild.
    const Record& FindByGameDir(const std::string& platformPath, const std::string& gameDir);

    // The current records, in the order read.
    const std::vector<Record>& GetRecords() const { return records_; }

    // The built-in table; its first record answers every failed lookup.
    static const std::vector<Record>& DefaultRecords();

    // The applications of ClientGameInfo.vdf text into records (appended);
    // false when the text does not parse or gives no application.
    static bool ParseRecords(const std::string& text, std::vector<Record>& records);

private:
    bool ReadTable(const std::string& platformPath);

    bool built_ = false;
    std::string path_;
    std::vector<Record> records_;
};

// The program's table, used on the user-interface thread only.
extern CClientGameInfo g_ClientGameInfo;
