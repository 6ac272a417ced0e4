#pragma once
// Opens web addresses in the desktop's browser, and the program's own
// "qvox:" links in the program. Addresses come from servers and lists, so
// only plain http and https addresses reach the desktop.
#include <functional>
#include <string_view>

enum class UrlKind {
    Web,      // http or https, opened by the desktop
    Program,  // "qvox:", handled by the program
    Refused,  // anything else: files, local paths, other schemes, malformed
};
UrlKind ClassifyUrl(std::string_view url);

class CUrlOpener {
public:
    // programLinks takes "qvox:" links; without it they are refused.
    using ProgramLinkHandler = std::function<bool(std::string_view url)>;
    explicit CUrlOpener(ProgramLinkHandler programLinks = {});
    void SetProgramLinkHandler(ProgramLinkHandler programLinks) { programLinks_ = std::move(programLinks); }

    // Web addresses go to QDesktopServices::openUrl, never through a shell.
    // False when url was refused or could not be opened.
    bool Open(std::string_view url) const;

private:
    ProgramLinkHandler programLinks_;
};
