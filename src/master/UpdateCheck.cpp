/*
 * Two separate paths tell whether the program is out of date. CUpdateListDownload stores the list
 * file in the working folder, and CheckUpdateList later reads that stored file and compares each
 * listed checksum with one computed here, so a finished download must come before a useful check.
 * The names in the list pass through RelativeListedPath, OpenBeneath and ListedFileChecksum, which
 * keep them inside the working folder. CUpdateNotice takes the other path: it filters a pushed
 * version, remembers it in the settings, opens the window through the event loop and hands an
 * accepted version to StartUpdater.
 */
#include "master/UpdateCheck.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>

#include "config/lang/ConfigParser.h"
#include "foundation/data/Crc32.h"
#include "foundation/events/DebugLog.h"
#include "foundation/files/FileIO.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/StringEx.h"
#include "master/MasterSettings.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/Process.h"

namespace master {

namespace {

constexpr const char* kViewSection = "View";

// A descriptor that closes itself.
class Fd {
public:
    // Takes ownership of the descriptor. A negative value from a failed open is kept for the
    // caller to test through get(), and the destructor then closes nothing.
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same number twice, the second time perhaps a descriptor opened since.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The name as a path below the working folder; empty when it could leave it.
std::string RelativeListedPath(std::string_view name) {
    std::string path(name);
    for (char& c : path)
        if (c == '\\') c = '/';
    // A NUL is refused because c_str() would end there, and the path opened would not be the one
    // tested here.
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos) return {};
    // Compares whole parts between slashes: "data\..\x" has become "data/../x", whose second part
    // (5 to 7) is "..", so the result is empty, while "..cfg" passes.
    for (size_t at = 0; at <= path.size();) {
        const size_t end = std::min(path.find('/', at), path.size());
        if (std::string_view(path).substr(at, end - at) == "..") return {};
        at = end + 1;
    }
    return path;
}

bool IsSmallRegularFile(const struct stat& info) {
    return S_ISREG(info.st_mode) && uint64_t(info.st_size) <= kMaxListedFileBytes;
}

// Opens below dir without following any symbolic link on the way; where
// the kernel lacks openat2, at least the last component is never followed.
int OpenBeneath(int dir, const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a writer if a FIFO took the file's place after it
    // was looked at.
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    open_how how{};
    how.flags = uint64_t(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const long fd = syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
    // Only a missing or forbidden system call leads to the fallback. A path refused for a link or
    // for leaving dir returns here with -1, or the weaker openat would open it after all.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return int(fd);
    return ::openat(dir, path.c_str(), flags);
}

}  // namespace

CUpdateListDownload::CUpdateListDownload(platform::EventLoop& loop, std::filesystem::path workingDir,
                                         int connectTimeoutMs, int totalTimeoutMs)
    : loop_(loop), workingDir_(std::move(workingDir)) {
    download_.SetTimeouts(connectTimeoutMs, totalTimeoutMs);
}

CUpdateListDownload::~CUpdateListDownload() { download_.CancelDownload(); }

void CUpdateListDownload::DownloadUpdateList(std::function<void(bool ok)> done) {
    // One download at a time: the earlier one ends before its object is used again.
    download_.CancelDownload();
    const std::string url = UpdateListUrl();
    // The callback gets a copy of done, since the original is still needed below when the start
    // fails.
    if (url.empty() || !download_.StartDownload(url, &loop_, [this, done] { Finished(done); })) {
        if (!url.empty()) ConsoleTrace("Update list: the download could not start\n");
        // Holds only a weak pointer, so a call still queued when this object is destroyed is
        // dropped with its done.
        loop_.Post([alive = std::weak_ptr<bool>(alive_), done = std::move(done)] {
            if (!alive.expired()) done(false);
        });
    }
}

void CUpdateListDownload::Finished(const std::function<void(bool)>& done) {
    // Error and data are copied out before CancelDownload ends the transfer.
    const std::string error = download_.GetError();
    std::string list = download_.GetData();
    download_.CancelDownload();
    bool ok = error.empty();
    if (!ok) {
        ConsoleTrace("Update list: %s\n", error.c_str());
    } else if (list.size() > kMaxUpdateListBytes) {
        ConsoleTrace("Update list: larger than %zu bytes\n", kMaxUpdateListBytes);
        ok = false;
    } else if (const int failed = platform::WriteFileAtomically(workingDir_ / kUpdateListFile, list); failed != 0) {
        ConsoleTrace("Update list: %s\n", CStringEx::FormatError(failed, true).c_str());
        ok = false;
    }
    // Last, as the receiver may start another download from inside done; no member is used after
    // it.
    done(ok);
}

// Each failure gives 0, which the caller compares like a real checksum: a missing file therefore
// differs unless the list itself says "0".
uint32_t ListedFileChecksum(const std::filesystem::path& workingDir, std::string_view name) {
    const std::string path = RelativeListedPath(name);
    if (path.empty()) return 0;
    // Both looks at the file start from this one handle, so they mean the same folder even if its
    // path is renamed between them.
    const Fd dir(::open(workingDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return 0;
    // A FIFO or device is refused before it is opened.
    struct stat info {};
    if (::fstatat(dir.get(), path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !IsSmallRegularFile(info)) return 0;
    const Fd file(OpenBeneath(dir.get(), path));
    // It may have been replaced between the two looks.
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !IsSmallRegularFile(info)) return 0;
    return CCrc32().ChecksumOpenFile(file.get(), kMaxListedFileBytes);
}

// Works on the file stored last and fetches nothing.
bool CheckUpdateList(const std::filesystem::path& workingDir) {
    std::string text, error;
    if (!ReadWholeFile(workingDir / kUpdateListFile, text, kMaxUpdateListBytes, &error)) {
        ConsoleTrace("Update check: %s: %s\n", kUpdateListFile, error.c_str());
        return false;
    }
    CConfigParser parser;
    if (!parser.ParseText(text)) {
        ConsoleTrace("Update check: %s does not parse\n", kUpdateListFile);
        return false;
    }
    const CConfigValue& updates = parser.GetTree().GetEntry("Updates");
    if (!updates.IsVector()) return false;
    bool differs = false;
    for (const CConfigValue& listed : updates.GetVector()) {
        const CConfigValue& name = listed.GetEntry("FileName");
        const uint32_t crc = name.IsString() ? ListedFileChecksum(workingDir, name.StringView()) : 0;
        char hex[16];
        // The comparison is of text: capitals without leading zeros, so 0x00AB12CD becomes
        // "AB12CD" and a listed "00AB12CD" would count as different.
        snprintf(hex, sizeof hex, "%" PRIX32, crc);
        if (listed.GetEntry("CheckSum").GetString() == hex) continue;
        // The loop goes on after the first difference, so that the trace names each file that
        // differs.
        differs = true;
        ConsoleTrace("Update check: %s differs\n", name.GetString().c_str());
    }
    ConsoleTrace("Update check: %s\n", differs ? "a newer version is available" : "up to date");
    return differs;
}

CTimeMs GetAutoUpdateNextView() {
    int64_t stamp = 0;
    // Without a stored stamp the result is 0, a time long past, so no wait is in force.
    if (!CRegistrySettings::ReadBinaryExact(kViewSection, "AutoUpdateNextView", &stamp, sizeof stamp)) return 0;
    return stamp;
}

void SetAutoUpdateNextView(CTimeMs stamp) {
    // Stored as the raw eight bytes that GetAutoUpdateNextView reads back; both must keep the same
    // type.
    const int64_t value = stamp.Value();
    CRegistrySettings::WriteBinary(kViewSection, "AutoUpdateNextView", &value, sizeof value);
}

std::string GetAutoUpdateLastVersion() { return CRegistrySettings::ReadString(kViewSection, "AutoUpdateLastVersion"); }

void SetAutoUpdateLastVersion(std::string_view version) {
    CRegistrySettings::WriteString(kViewSection, "AutoUpdateLastVersion", version);
}

std::string UpdaterCommand() { return CRegistrySettings::ReadString("Settings", "UpdaterCommand"); }

CUpdateNotice::CUpdateNotice(platform::EventLoop& loop, const platform::Clock& clock) : loop_(loop), clock_(clock) {}

CUpdateNotice::~CUpdateNotice() = default;

bool IsVersionText(std::string_view text) {
    // The leading digit also keeps the text from looking like an option on a command line.
    if (text.empty() || text.size() > kMaxVersionText || !std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return false;
    return true;
}

void CUpdateNotice::OnNotice(std::string version, std::string detail) {
    // The version reaches the settings, the window and the updater's command line.
    if (!IsVersionText(version)) {
        ConsoleTrace("New version notice ignored: the version is not digits and dots\n");
        return;
    }
    ConsoleTrace("New version notice: %s\n", version.c_str());
    // Returns before anything is remembered, so a notice nobody could see does not silence a later
    // one.
    if (!dialog_) return;
    const CTimeMs now = clock_.NowMs1601();
    // Announced at T, the same version stays quiet up to and including T + 259,200,000 ms; another
    // version passes at once.
    if (now <= GetAutoUpdateNextView() && GetAutoUpdateLastVersion() == version) return;
    // Remembered before the window opens, so a repeated notice arriving meanwhile does not queue a
    // second window.
    SetAutoUpdateNextView(now + kRepeatMs);
    SetAutoUpdateLastVersion(version);
    loop_.Post([this, alive = std::weak_ptr<bool>(alive_), version = std::move(version),
                detail = std::move(detail)] {
        // The dialog is tested again because it can be unset between the post and this call.
        if (alive.expired() || !dialog_) return;
        // The answer may come long after this object is gone: it captures copies of the texts and
        // calls a static method, not this.
        dialog_->ShowNewVersion(version, detail, [version, detail](bool install) {
            if (install) StartUpdater(version, detail);
        });
    });
}

bool CUpdateNotice::StartUpdater(const std::string& version, const std::string& detail) {
    // Tested here too, since this method is public and can be called without OnNotice.
    if (!IsVersionText(version)) {
        ConsoleTrace("Error: the updater is not started for a version that is not digits and dots\n");
        return false;
    }
    platform::SpawnRequest request;
    CStringArrayEx::ParseCommandLine(request.args, UpdaterCommand(), false);
    if (request.args.empty()) {
        ConsoleTrace("No updater set (Settings\\UpdaterCommand)\n");
        return false;
    }
    // The first word is the program and the rest stay in front of ours: "upd -q" with version 1.2
    // runs upd with -q, -update, 1.2, -- and the detail.
    request.program = std::move(request.args.front());
    request.args.erase(request.args.begin());
    // The detail is free text of the master: after "--" it cannot be taken
    // for one of the updater's options.
    request.args.insert(request.args.end(), {"-update", version, "--", detail});
    ConsoleTrace("Executing %s %s\n", request.program.c_str(), CStringArrayEx::JoinCommandLine(request.args, false).c_str());
    std::string error;
    if (!platform::SpawnProcess(request, &error)) {
        ConsoleTrace("Error: the updater %s could not start: %s\n", request.program.c_str(), error.c_str());
        return false;
    }
    return true;
}

}  // namespace master
