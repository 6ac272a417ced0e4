/*
 * Registers the program with the user's desktop by writing two desktop entries and a MIME package,
 * then starting the tools that index them. RegisterDesktopIntegration builds both entry texts
 * before it touches the disk, so a path that cannot be expressed leaves nothing behind. Each file
 * then goes through WriteIfChanged, and the first error ends the run before a tool starts. The
 * result carries the error, the change flags and the started child processes back to the caller.
 */
#include "platform/DesktopRegistration.h"

#include "platform/AtomicFile.h"
#include "platform/Paths.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace platform {
namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxOwnFile = 64 * 1024;

// Writes text to path unless it already holds exactly that. True when it was
// written; *failed on a write error.
bool WriteIfChanged(const fs::path& path, const std::string& text, std::string& error) {
    // False covers both "already the same" and "write failed"; only a filled error tells them
    // apart, so callers must test it. A read that fails, for instance because the file does not
    // exist yet, leads to a write.
    std::string current;
    if (ReadWholeFile(path, current, kMaxOwnFile) == 0 && current == text) return false;
    if (const int err = WriteFileAtomically(path, text, 0644); err != 0) {
        error = path.string() + ": " + std::strerror(err);
        return false;
    }
    return true;
}

void StartTool(const char* program, const fs::path& folder, DesktopRegistrationResult& result) {
    std::string error;
    if (auto child = SpawnProcess({program, {folder.string()}, {}}, &error))
        result.tools.push_back(std::move(*child));
    // A missing tool only means the desktop learns of the change later.
}

}  // namespace

std::string CurrentExecutable() {
    // readlink adds no terminator and cuts a long target silently, so a result that fills the
    // whole buffer counts as unknown rather than as a possibly shortened path.
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    return n > 0 && size_t(n) < sizeof buffer ? std::string(buffer, size_t(n)) : std::string();
}

// The quotes are always added, so empty text gives a pair of quotes and an empty result can only
// mean a refused character.
std::string DesktopExecArgument(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};
        // First the Exec quoting rule, then the escaping of every string
        // value, which doubles each backslash again.
        if (c == '"' || c == '`' || c == '$') {
            // Two backslashes in the file become one when the string value is read, and that one
            // then quotes the character: a$b is stored as "a\\$b".
            quoted += "\\\\";
        } else if (c == '\\') {
            // Three here plus the character itself make four, which reading halves to two and the
            // Exec rule to one.
            quoted += "\\\\\\";
        } else if (c == '%') {
            // Doubled, because a single % would start a field code: 50% is stored as 50%%.
            quoted += '%';
        }
        quoted += c;
    }
    return quoted + "\"";
}

std::string DesktopEntryText(const DesktopRegistrationSetup& setup, bool listFiles) {
    const std::string exe = DesktopExecArgument(setup.executable);
    // The switch is inside the quotes, so a folder with spaces stays one argument: /home/a b
    // becomes "-PATH:/home/a b".
    const std::string path = DesktopExecArgument("-PATH:" + setup.workingDir);
    // An empty executable has to be tested on its own, since quoting it gives "" and not an empty
    // string.
    if (setup.executable.empty() || exe.empty() || path.empty()) return {};
    std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Version=1.0\n";
    // The field codes %f and %u are appended outside DesktopExecArgument, which would double their
    // % and make them literal.
    if (listFiles) {
        text +=
            "Name=QVOX Server List\n"
            "Comment=Open a server list in QVOX\n"
            "NoDisplay=true\n"
            "Exec=" + exe + " " + path + " -SL:%f\n"
            "MimeType=" + std::string(kServerListMimeType) + ";\n";
    } else {
        text +=
            "Name=QVOX\n"
            "GenericName=Game Server Browser\n"
            "Comment=Find game servers, join them and administer them\n"
            "Exec=" + exe + " " + path + " -URL:%u\n"
            "MimeType=x-scheme-handler/qvox;\n"
            "Categories=Game;\n";
    }
    return text + "Terminal=false\n";
}

std::string ServerListMimePackage() {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"" + std::string(kServerListMimeType) + "\">\n"
        "    <comment>QVOX Server List</comment>\n";
    // The list file version is part of the extension: .sl00 to .sl28.
    for (int version = 0; version <= 28; ++version) {
        // A finished line takes 29 characters and the terminator, so 48 bytes are enough; %02d
        // keeps the leading zero of *.sl00 to *.sl09.
        char glob[48];
        std::snprintf(glob, sizeof glob, "    <glob pattern=\"*.sl%02d\"/>\n", version);
        text += glob;
    }
    return text +
           "    <glob pattern=\"*.sslf\"/>\n"
           "  </mime-type>\n"
           "</mime-info>\n";
}

DesktopRegistrationResult RegisterDesktopIntegration(const DesktopRegistrationSetup& setup) {
    DesktopRegistrationResult result;
    const std::string links = DesktopEntryText(setup, false);
    const std::string lists = DesktopEntryText(setup, true);
    if (links.empty() || lists.empty()) {
        result.error = "The program or working folder path cannot be registered: " + setup.executable + " " +
                       setup.workingDir;
        return result;
    }
    const fs::path applications = setup.dataDir / "applications";
    const fs::path mime = setup.dataDir / "mime";
    if (!MakeDirs(applications, &result.error) || !MakeDirs(mime / "packages", &result.error)) return result;

    result.entriesChanged = WriteIfChanged(applications / "qvox.desktop", links, result.error);
    // Each later write runs only while error is still empty, so the first failure stays the one
    // reported.
    if (result.error.empty())
        result.entriesChanged |= WriteIfChanged(applications / "qvox-serverlist.desktop", lists, result.error);
    if (result.error.empty())
        result.mimeChanged = WriteIfChanged(mime / "packages" / "qvox.xml", ServerListMimePackage(), result.error);
    if (!result.error.empty()) return result;

    // Also when a tool was missing the last time and left no database behind.
    std::error_code ec;
    if (result.entriesChanged || !fs::exists(applications / "mimeinfo.cache", ec))
        StartTool("update-desktop-database", applications, result);
    // The tool gets the mime folder itself, not packages below it, and globs2 in that folder is
    // the sign that it has run before.
    if (result.mimeChanged || !fs::exists(mime / "globs2", ec)) StartTool("update-mime-database", mime, result);
    result.ok = true;
    return result;
}

}  // namespace platform
