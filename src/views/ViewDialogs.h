#pragma once
// The dialogs that views and the main frame open. src/dialogs implements
// them and main() hands that implementation to the frame; the frame passes
// it on to its views. Each stand-in below says its dialog is missing and is
// cancelled, so every caller works before its dialog exists.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/GlobalPlayerID.h"
#include "model/ServerEntry.h"

class CSplitterLayout;
namespace core {
class IUserInterface;
}

class IViewDialogs {
public:
    // The page the server properties sheet opens on.
    enum class ServerPage { Main, Rcon };
    // The texts of the one-value dialog; value is what it starts with.
    struct ValueRequest {
        std::string caption;
        std::string information;
        std::string label;
        std::string value;
    };

    virtual ~IViewDialogs() = default;

    // The properties sheet of the entry of server's address in the current
    // list (the sheet looks the entry up again itself).
    virtual void ShowServerProperties(const CServerEntry& server, ServerPage page) = 0;
    // One text value; none when cancelled.
    virtual std::optional<std::string> ChangeValue(const ValueRequest& request) = 0;
    // Port ranges, each first port in the low and last port in the high 16
    // bits; none when cancelled.
    virtual std::optional<std::vector<uint32_t>> ChangePorts(const std::vector<uint32_t>& ranges) = 0;
    // The value of a server rule; none when cancelled.
    virtual std::optional<std::string> ChangeRule(const std::string& key, const std::string& value) = 0;
    // The console message to a game client at address ("host:port").
    virtual void SendConsoleMessage(const std::string& address, const std::string& message) = 0;
    // A new trace route window for host (modeless; every call opens one).
    virtual void ShowTraceRoute(const std::string& host) = 0;
    // The options sheet, behind the settings password when one is set.
    virtual void ShowOptions() = 0;
    virtual void ChangeSettingsPassword() = 0;
    // The view manager edits layout (Reset gives defaults); true on OK.
    virtual bool EditLayout(CSplitterLayout& layout, const CSplitterLayout& defaults) = 0;
    // Servers typed or pasted one a line, the lines that parse in order;
    // none when cancelled.
    virtual std::optional<std::vector<CServerURL>> MultiServerInsert() = 0;
    virtual void ShowPlayerIdEditor() = 0;
    // The editor opened on the entry of id.
    virtual void ShowPlayerIdEditorFor(const CGlobalPlayerID&) { ShowPlayerIdEditor(); }
};

class CMissingViewDialogs : public IViewDialogs {
public:
    explicit CMissingViewDialogs(core::IUserInterface& ui) : ui_(ui) {}

    void ShowServerProperties(const CServerEntry&, ServerPage) override;
    std::optional<std::string> ChangeValue(const ValueRequest&) override;
    std::optional<std::vector<uint32_t>> ChangePorts(const std::vector<uint32_t>&) override;
    std::optional<std::string> ChangeRule(const std::string&, const std::string&) override;
    void SendConsoleMessage(const std::string&, const std::string&) override;
    void ShowTraceRoute(const std::string&) override;
    void ShowOptions() override;
    void ChangeSettingsPassword() override;
    bool EditLayout(CSplitterLayout&, const CSplitterLayout&) override;
    std::optional<std::vector<CServerURL>> MultiServerInsert() override;
    void ShowPlayerIdEditor() override;

protected:
    // Shows string textId, which says what is missing.
    void Missing(unsigned textId);
    core::IUserInterface& ui_;
};

// The dialogs target gives at each call, so views built before the dialogs
// exist reach them once they do.
class CForwardingViewDialogs final : public IViewDialogs {
public:
    explicit CForwardingViewDialogs(std::function<IViewDialogs&()> target) : target_(std::move(target)) {}

    void ShowServerProperties(const CServerEntry& s, ServerPage p) override { target_().ShowServerProperties(s, p); }
    std::optional<std::string> ChangeValue(const ValueRequest& r) override { return target_().ChangeValue(r); }
    std::optional<std::vector<uint32_t>> ChangePorts(const std::vector<uint32_t>& r) override {
        return target_().ChangePorts(r);
    }
    std::optional<std::string> ChangeRule(const std::string& k, const std::string& v) override {
        return target_().ChangeRule(k, v);
    }
    void SendConsoleMessage(const std::string& a, const std::string& m) override {
        target_().SendConsoleMessage(a, m);
    }
    void ShowTraceRoute(const std::string& host) override { target_().ShowTraceRoute(host); }
    void ShowOptions() override { target_().ShowOptions(); }
    void ChangeSettingsPassword() override { target_().ChangeSettingsPassword(); }
    bool EditLayout(CSplitterLayout& l, const CSplitterLayout& d) override { return target_().EditLayout(l, d); }
    std::optional<std::vector<CServerURL>> MultiServerInsert() override { return target_().MultiServerInsert(); }
    void ShowPlayerIdEditor() override { target_().ShowPlayerIdEditor(); }
    void ShowPlayerIdEditorFor(const CGlobalPlayerID& id) override { target_().ShowPlayerIdEditorFor(id); }

private:
    std::function<IViewDialogs&()> target_;
};
