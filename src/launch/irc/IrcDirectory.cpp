/*
 * Hands out the installed IRC directory, or one shared empty directory when none is installed, so
 * callers get a valid reference; Endpoint may still return null.
 */
#include "launch/irc/IrcDirectory.h"

namespace {

class CNoIrc final : public IIrcDirectory {
public:
    IIrcEndpoint* Endpoint(int) override { return nullptr; }
    int EndpointCount() const override { return 0; }
};

platform::Replaceable<IIrcDirectory> g_ircDirectory;

}  // namespace

IIrcDirectory& CurrentIrcDirectory() {
    static CNoIrc none;
    IIrcDirectory* installed = g_ircDirectory.Installed();
    return installed ? *installed : none;
}

ScopedIrcDirectory::ScopedIrcDirectory(IIrcDirectory& directory) : Scope(g_ircDirectory, directory) {}
