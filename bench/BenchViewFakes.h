/*
 * Answers everything a controller asks of its surroundings with an empty body or a fixed value, so
 * a benchmark's time goes to the model and the views. The fakes keep no record of their calls;
 * results are read from the list, the registry or the view. ControllerWorld ties them to a real
 * registry, server list and controller.
 */
#pragma once
// What the view benchmarks share: a controller's services that do nothing
// (no datagrams, no clipboard, no questions), a single server list and a
// controller over it.
#include "config/games/GameDef.h"
#include "engine/ServerController.h"
#include "foundation/text/ClipboardPort.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "model/UserInterface.h"
#include "platform/Clock.h"
#include "query/QueryPackets.h"

namespace bench {

class NullSender : public CQuerySender {
public:
    void Send(std::string_view, const CEndpoint&) override {}
};
class NullClipboard : public IClipboard {
public:
    bool SetText(std::string_view) override { return true; }
};
class QuietUi : public core::IUserInterface {
public:
    void ShowMessage(std::string_view, std::string_view, core::MessageIcon) override {}
    core::MessageAnswer Ask(std::string_view, std::string_view, core::MessageButtons, core::MessageIcon) override {
        return core::MessageAnswer::No;
    }
    // The callback is dropped without being run, so work that waits for this answer does not go
    // on.
    void AskLater(std::string, std::string, core::MessageButtons, core::MessageIcon,
                  std::function<void(core::MessageAnswer)>) override {}
    void ShowErrorBox(std::string_view, bool) override {}
    void SetStatusText(std::string_view) override {}
    void SetProgress(int, std::string_view) override {}
    void Beep() override {}
    core::WindowState GetWindowState() const override { return core::WindowState::Normal; }
    bool IsServerListViewShown() const override { return true; }
    bool OpenUrl(std::string_view) override { return false; }
};
class OneList : public IServerListCollection {
public:
    explicit OneList(const ServerListServices& s) : list(s) {}
    size_t GetCount() const override { return 1; }
    // The index is ignored: GetAt(0) and GetAt(7) give the same list, and the count stays 1 even
    // after RemoveAt.
    CServerList& GetAt(size_t) override { return list; }
    void LoadAll() override {}
    std::vector<std::string> SaveAll() override { return {}; }
    void RemoveAt(size_t, bool) override {}
    CServerList list;
};
class App0 : public IControllerApp {
public:
    uint32_t GetActivityMask() const override { return 0; }
    void ResetQueryTick() override {}
};

// A controller over one list, on a manual clock, with the services above.
struct ControllerWorld {
    // This body runs after all members below are built, so the controller is constructed before
    // the tick and the game table are set.
    ControllerWorld() {
        clock.SetTick(1'000'000);
        context.gameTable = &games;
    }
    // The order of these members matters: later ones are built from earlier ones, and destruction
    // runs in reverse, with the controller first.
    platform::ManualClock clock;
    GameTable games;
    core::ServerModelContext context{clock};
    CServerStateRegistry registry{context};
    ServerListServices listServices{registry};
    OneList lists{listServices};
    NullSender sender;
    QuietUi ui;
    App0 app;
    ServerControllerServices services{context, registry, lists, sender, ui, app};
    CServerController controller{services};
};

}  // namespace bench
