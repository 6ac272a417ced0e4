#pragma once
// The loaded plug-ins as the options pages see them. The plug-in host
// implements this port; the pages build and test without loading libraries.
#include <optional>
#include <string>
#include <vector>

// One loaded plug-in, its texts copied from its info record.
struct PluginListEntry {
    int id = 0;
    std::string name;  // also its settings key name
    std::string author;
    std::string description;
    std::string version;
    std::string website;
    bool active = false;
    bool hasSettings = false;  // the info record carries a settings entry
};

// What a messenger plug-in reports; the two indices carry the stored choices.
struct PluginMessengerInfo {
    std::string id;
    std::string displayName;
    std::vector<std::string> statusNames;  // up to the first missing name, at most 16
    int returnIndex = -1;                  // -1: the status is left as it is
    int connectIndex = 0;
};

class IPluginList {
public:
    virtual ~IPluginList() = default;
    // Every loaded plug-in, in load order.
    virtual std::vector<PluginListEntry> Plugins() const = 0;
    // Asks the plug-in for its messenger info; nullopt when it offers none or
    // the id names no loaded plug-in.
    virtual std::optional<PluginMessengerInfo> GetMessengerInfo(int id) = 0;
    // leaving: 0 the status taken on joining a server, 1 on returning.
    // False when the plug-in does not offer it.
    virtual bool StoreState(int id, int leaving, int statusIndex) = 0;
    // Stores the user's on/off choice and sets the record's flag.
    virtual void SetPluginActive(int id, bool active) = 0;
    // Calls the plug-in's settings entry with 0; nothing when it has none.
    virtual void OpenSettings(int id) = 0;
};

// No plug-ins: what a program without the host passes.
class CEmptyPluginList final : public IPluginList {
public:
    std::vector<PluginListEntry> Plugins() const override { return {}; }
    std::optional<PluginMessengerInfo> GetMessengerInfo(int) override { return std::nullopt; }
    bool StoreState(int, int, int) override { return false; }
    void SetPluginActive(int, bool) override {}
    void OpenSettings(int) override {}
};
