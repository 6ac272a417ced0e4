/*
 * Appends lines of the log stream to one file per local day, in one folder per server.
 * WriteLogFiles picks the files by the settings and builds each text, and WriteServerLog finds the
 * folder and hands both to AppendToDayFile. That opens, writes and closes the file on each call,
 * so no handle outlives a line and a new day starts a new file by itself. Dates and chat stamps
 * all come from the injected clock through LocalNow.
 */
#include "rcon/log/ServerLogFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>

#include "model/LogLine.h"
#include "model/ServerState.h"
#include "foundation/settings/RegistrySettings.h"
#include "platform/Paths.h"

using namespace std::string_view_literals;

// The folder name of host text and port: "example_27015". Only letters,
// digits, '.', '_' and '-' are kept; "." and ".." cannot come out since the
// port follows, but are refused all the same.
static std::string LogFolderName(std::string_view host, uint16_t port) {
    std::string name;
    // Six more characters hold '_' and a port of up to five digits.
    name.reserve(host.size() + 6);
    for (const char c : host) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
        // A slash becomes '_' too, so the result is one path component: "../x" with port 27015
        // gives ".._x_27015".
        name += keep ? c : '_';
    }
    name += '_' + std::to_string(port);
    return name == "." || name == ".." ? std::string() : name;
}

std::filesystem::path CServerLogFiles::GetServerLogDir(const CHostAddress& address) const {
    if (!address.IsValid()) return {};
    const std::string name = LogFolderName(address.host, address.endpoint.port);
    if (name.empty()) return {};
    return workDir_ / "logs" / name;
}

bool CServerLogFiles::LocalNow(struct tm& local) const {
    // The clock counts milliseconds from 1601 and time_t seconds from 1970: 1500 ms past the Unix
    // epoch gives 1.
    const time_t seconds = time_t((clock_.NowMs1601() - platform::kUnixEpochMs1601) / 1000);
    return localtime_r(&seconds, &local) != nullptr;
}

std::string CServerLogFiles::LocalDate() const {
    struct tm local {};
    char text[32] = "";
    // strftime gives 0 when the text does not fit; the empty date then makes AppendToDayFile
    // refuse the write.
    if (!LocalNow(local) || strftime(text, sizeof text, "%Y_%m_%d", &local) == 0) return {};
    return text;
}

std::string CServerLogFiles::LocalTimeStamp() const {
    struct tm local {};
    char text[32] = "";
    if (!LocalNow(local) || strftime(text, sizeof text, "%H:%M:%S ", &local) == 0) return {};
    return text;
}

bool CServerLogFiles::WriteServerLog(std::string_view text, const CHostAddress& address,
                                     std::string_view extension) const {
    return AppendToDayFile(GetServerLogDir(address), text, extension);
}

bool CServerLogFiles::AppendToDayFile(const std::filesystem::path& dir, std::string_view text,
                                      std::string_view extension) const {
    const std::string date = LocalDate();
    if (dir.empty() || date.empty() || !platform::MakeDirs(dir, nullptr)) return false;
    std::string clean(text);
    for (size_t i = 0; i < clean.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(clean[i]);
        // Only a line feed in the last place stays: "a\nb\n" becomes "a b\n". The unsigned byte
        // keeps UTF-8 bytes from 0x80 up from counting as below 0x20.
        if ((c < 0x20 || c == 0x7F) && c != '\t' && !(c == '\n' && i + 1 == clean.size())) clean[i] = ' ';
    }
    const std::filesystem::path file = dir / (date + std::string(extension));
    // O_APPEND puts each write at the file's end, and O_NOFOLLOW makes the open fail when the file
    // name is a symbolic link.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < clean.size()) {
        // One write may take only part of the text, so the loop goes on from the first byte not
        // yet taken.
        const ssize_t n = ::write(fd, clean.data() + done, clean.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    return done == clean.size();
}

void WriteLogFiles(const CServerLogFiles& files, const CServerState& state, const CHostAddress& address,
                   const CServerLogLine& stored) {
    if (!stored.event || !(stored.event->flags & kEventFromLogStream)) return;
    std::string_view text = stored.text;
    // The rest of a Half-Life datagram's "log" is cut, so the file's line starts with "L ".
    if (text.starts_with("og "sv)) text.remove_prefix(3);
    // Read per line: cached, not looked up in the store each time.
    static thread_local CCachedDwordSetting saveLog{"Settings", "RconSaveLog", 0};
    static thread_local CCachedDwordSetting saveBotFail{"Settings", "RconSaveLogBotFail", 0};
    static thread_local CCachedDwordSetting saveChat{"Settings", "RconSaveLogChat", 0};
    // The line feed is added here because AppendToDayFile keeps just the final one.
    if (saveLog.Get() != 0) files.WriteServerLog(std::string(text) + "\n", address, ".log");
    if (saveBotFail.Get() != 0 && stored.relayState == 2)
        files.WriteServerLog(state.info.map + " " + std::string(text) + "\n", address, ".botfail.log");
    if (saveChat.Get() != 0) {
        const std::string chat = stored.Format(state.GetMaxNameLength(), 10);
        if (!chat.empty()) files.WriteServerLog(files.LocalTimeStamp() + chat + "\n", address, ".chat.log");
    }
}
