#pragma once
// The daily log files of a server: "<date>.log", "<date>.chat.log" and
// "<date>.botfail.log" in the folder logs/<host>_<port> of the working
// folder, dated by the local date of the injected clock. One folder per
// server: the log stream and the application both name it from the listed
// entry's host text.
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "foundation/net/Endpoint.h"
#include "platform/Clock.h"

class CServerLogLine;
class CServerState;

class CServerLogFiles {
public:
    CServerLogFiles(std::filesystem::path workDir, const platform::Clock& clock)
        : workDir_(std::move(workDir)), clock_(clock) {}

    // logs/<host>_<port> of the host text a user, a list or a link gave. The
    // name keeps letters, digits, '.', '_' and '-' and turns every other byte
    // into '_', so it never leaves "logs". Empty for an address that is not
    // valid (CHostAddress::IsValid).
    std::filesystem::path GetServerLogDir(const CHostAddress& address) const;
    // Appends text to the day's file of the extension, creating the folders.
    // Control characters other than tab and a final line feed are written as
    // blanks, so one received line never forges another. False when nothing
    // was written (no folder, a file that cannot be opened).
    bool WriteServerLog(std::string_view text, const CHostAddress& address, std::string_view extension) const;
    // The clock's local date as "2006_01_02", and its local time of day as
    // "23:59:59 " (the stamp of a chat line).
    std::string LocalDate() const;
    std::string LocalTimeStamp() const;

private:
    bool LocalNow(struct tm& local) const;
    bool AppendToDayFile(const std::filesystem::path& dir, std::string_view text, std::string_view extension) const;

    std::filesystem::path workDir_;
    const platform::Clock& clock_;
};

// The enabled files for a line of the log stream as the line cache stored
// it (after its listeners ran): ".log", ".botfail.log" for a line whose relay
// failed, and ".chat.log" for chat lines, in the folder of the address.
void WriteLogFiles(const CServerLogFiles& files, const CServerState& state, const CHostAddress& address,
                   const CServerLogLine& stored);
