#pragma once
// Makes the desktop open "qvox://" links and server list files (*.sl00 to
// *.sl28, *.sslf) with this program: two XDG desktop entries in
// <data>/applications ("qvox.desktop" for the link scheme, Exec with
// "-PATH:<working folder>" and "-URL:%u"; "qvox-serverlist.desktop" for list
// files, "-SL:%f") and a shared-mime-info package <data>/mime/packages/qvox.xml
// for the list type. A file is rewritten only when its content changes, and
// only then update-desktop-database / update-mime-database run (started
// directly, never through a shell).
//
// How to call, at every start after a hand-over was not accepted:
//   RegisterDesktopIntegration({UserDataDir(), CurrentExecutable(), workingDir});
// The tools it starts are returned; dropping them is fine (they are reaped
// later), a test waits for them.
#include "platform/Process.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr const char* kServerListMimeType = "application/x-qvox-serverlist";

struct DesktopRegistrationSetup {
    std::filesystem::path dataDir;  // the user's data folder (UserDataDir())
    std::string executable;         // absolute path of the program
    std::string workingDir;         // given to the program as -PATH:
};

struct DesktopRegistrationResult {
    bool ok = false;  // false: error says why, nothing more was written
    std::string error;
    bool entriesChanged = false;  // a desktop entry was (re)written
    bool mimeChanged = false;     // the mime package was (re)written
    std::vector<ChildProcess> tools;
};

DesktopRegistrationResult RegisterDesktopIntegration(const DesktopRegistrationSetup& setup);

// The program's own path (/proc/self/exe); empty when unknown.
std::string CurrentExecutable();

// One argument of an Exec line, quoted and escaped for the desktop entry
// file ("-URL:%u" field codes are added by the caller, so every % here is
// literal). Empty when text holds a control character, which no Exec line can
// carry.
std::string DesktopExecArgument(std::string_view text);

// The file texts (for tests and for comparing with what is on disk).
std::string DesktopEntryText(const DesktopRegistrationSetup& setup, bool listFiles);
std::string ServerListMimePackage();

}  // namespace platform
