/*
 * Answers the IPluginList calls from rows held in memory, which a test fills itself or takes from
 * TwoMessengers. Calls that store, switch or open something are logged in call order in public
 * vectors for the test to read back. Only switching a plug-in also changes its row, so a later
 * Plugins() shows it; a stored state stays in the log alone.
 */
#pragma once
// A plug-in list of a test's own that records what the pages ask of it.
#include <tuple>
#include <vector>

#include "launch/PluginList.h"

namespace testsupport {

class FakePluginList final : public IPluginList {
public:
    struct Plugin {
        PluginListEntry entry;
        std::optional<PluginMessengerInfo> messenger;
    };
    using Stored = std::tuple<int, int, int>;  // id, leaving, status

    std::vector<Plugin> plugins;
    std::vector<Stored> stored;
    std::vector<std::pair<int, bool>> activeCalls;
    std::vector<int> settingsOpened;

    // Two active messengers (15 "ICQ", 16 "Jabber") and an active plug-in
    // without one but with a settings entry (17 "Server Tools").
    static FakePluginList TwoMessengers() {
        FakePluginList list;
        list.plugins = {
            {{15, "ICQ", "Some Author", "Sets the ICQ status.", "1.2", "https://icq.example/", true, false},
             PluginMessengerInfo{"icq", "ICQ", {"Online", "Away", "Busy"}, -1, 0}},
            {{16, "Jabber", "Other Author", "Sets the Jabber status.", "0.9", "ftp://jabber.example/", true, false},
             PluginMessengerInfo{"jabber", "Jabber", {"Online", "Chat", "Away"}, 2, 2}},
            {{17, "Server Tools", "Tools Author", "Adds columns.", "2.0", "", true, true}, std::nullopt},
        };
        return list;
    }

    std::vector<PluginListEntry> Plugins() const override {
        std::vector<PluginListEntry> entries;
        for (const Plugin& plugin : plugins) entries.push_back(plugin.entry);
        return entries;
    }
    // An unknown id and a plug-in without a messenger both give nullopt.
    std::optional<PluginMessengerInfo> GetMessengerInfo(int id) override {
        const Plugin* plugin = Find(id);
        return plugin ? plugin->messenger : std::nullopt;
    }
    // Logs the call before looking the id up, so a refused one is recorded too. With the rows of
    // TwoMessengers, id 15 gives true, while 17 (no messenger) and 99 (no such row) give false.
    bool StoreState(int id, int leaving, int statusIndex) override {
        stored.emplace_back(id, leaving, statusIndex);
        return Find(id) && Find(id)->messenger;
    }
    void SetPluginActive(int id, bool active) override {
        activeCalls.emplace_back(id, active);
        if (Plugin* plugin = Find(id)) plugin->entry.active = active;
    }
    void OpenSettings(int id) override { settingsOpened.push_back(id); }

private:
    // The pointer goes into the plugins vector, so it holds only until a test adds or removes
    // rows.
    Plugin* Find(int id) {
        for (Plugin& plugin : plugins)
            if (plugin.entry.id == id) return &plugin;
        return nullptr;
    }
};

}  // namespace testsupport
