#pragma once
// Whether a newer version of the program exists, in two ways: the update
// list "update.cfg" that each login downloads and compares with the files
// of the working folder, and the version notice the master server pushes,
// announced at most every three days per version. The notice's window is a
// port the Qt side fills; the updater it may start is a setting, since on
// Linux the system's package manager updates the program.
//
// Loop thread only.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/events/TimeMs.h"
#include "foundation/http/DownloadThread.h"

namespace platform {
class Clock;
class EventLoop;
}  // namespace platform

namespace master {

inline constexpr const char* kUpdateListFile = "update.cfg";
// The list comes from the network; the files it names are ours.
inline constexpr size_t kMaxUpdateListBytes = size_t(1) << 20;
inline constexpr uint64_t kMaxListedFileBytes = uint64_t(256) << 20;

// Fetches "UpdateListUrl" into "update.cfg" of the working folder, replacing
// it only when the whole list arrived.
class CUpdateListDownload {
public:
    static constexpr int kConnectTimeoutMs = 10'000;
    static constexpr int kTotalTimeoutMs = 30'000;

    // The time-outs are parameters so that a test need not wait half a minute.
    CUpdateListDownload(platform::EventLoop& loop, std::filesystem::path workingDir,
                        int connectTimeoutMs = kConnectTimeoutMs, int totalTimeoutMs = kTotalTimeoutMs);
    ~CUpdateListDownload();
    CUpdateListDownload(const CUpdateListDownload&) = delete;
    CUpdateListDownload& operator=(const CUpdateListDownload&) = delete;

    // done(true) once the list is stored, done(false) when the address is
    // empty, the transfer failed or timed out, or the list could not be
    // stored; always later on the loop, never from inside this call. A
    // download still running is cancelled (its done never comes).
    void DownloadUpdateList(std::function<void(bool ok)> done);
    bool IsRunning() const { return download_.IsRunning(); }

private:
    void Finished(const std::function<void(bool)>& done);

    platform::EventLoop& loop_;
    std::filesystem::path workingDir_;
    CDownloadThread download_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// True when a file listed in "update.cfg" of workingDir differs from the
// list's checksum; false when the list cannot be read, does not parse, has
// no "Updates" vector or every checksum matches. Logged to the console trace.
bool CheckUpdateList(const std::filesystem::path& workingDir);

// The CRC-32 of a file the list names, relative to workingDir ('\' taken as
// '/'). 0 without opening anything for a name that is empty, absolute, holds
// ".." or a NUL, or names anything but a regular file of at most
// kMaxListedFileBytes; symbolic links are never followed.
uint32_t ListedFileChecksum(const std::filesystem::path& workingDir, std::string_view name);

// --- the notice's memory, section "View" ---
CTimeMs GetAutoUpdateNextView();
void SetAutoUpdateNextView(CTimeMs stamp);
std::string GetAutoUpdateLastVersion();
void SetAutoUpdateLastVersion(std::string_view version);

// Settings\"UpdaterCommand": the updater's command line; empty: none.
std::string UpdaterCommand();

// A version text of the master as the updater may get it: digits and dots,
// a digit first, at most kMaxVersionText bytes.
inline constexpr size_t kMaxVersionText = 32;
bool IsVersionText(std::string_view text);

// The window that announces a version.
class INewVersionDialog {
public:
    virtual ~INewVersionDialog() = default;
    // Shows the notice and returns at once; done(true) once the user chose
    // Install, done(false) for any other end.
    virtual void ShowNewVersion(const std::string& version, const std::string& detail,
                                std::function<void(bool install)> done) = 0;
};

class CUpdateNotice {
public:
    static constexpr int64_t kRepeatMs = 259'200'000;  // 3 days

    CUpdateNotice(platform::EventLoop& loop, const platform::Clock& clock);
    ~CUpdateNotice();
    CUpdateNotice(const CUpdateNotice&) = delete;
    CUpdateNotice& operator=(const CUpdateNotice&) = delete;

    // Null: notices are only traced (a run without windows).
    void SetDialog(INewVersionDialog* dialog) { dialog_ = dialog; }

    // A notice of the master: one whose version is not digits and dots is
    // dropped; otherwise announced when the wait for its version is
    // over or the version is another one. The window opens after the
    // datagram's handler has returned.
    void OnNotice(std::string version, std::string detail);

    // Starts UpdaterCommand with "-update", version, "--" and detail appended as
    // arguments, without waiting and never through a shell. False (traced)
    // when none is set or it cannot be started.
    static bool StartUpdater(const std::string& version, const std::string& detail);

private:
    platform::EventLoop& loop_;
    const platform::Clock& clock_;
    INewVersionDialog* dialog_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace master
