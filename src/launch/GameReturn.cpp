#include "launch/GameReturn.h"

#include <arpa/inet.h>
#include <signal.h>

#include "foundation/events/DebugLog.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Str.h"
#include "launch/Condump.h"
#include "launch/ExeAppList.h"
#include "launch/GameArguments.h"
#include "launch/LoopWait.h"
#include "launch/MIRCWindow.h"
#include "launch/PluginHost.h"
#include "launch/ProgramStart.h"
#include "master/Buddy.h"
#include "master/MasterConnection.h"
#include "program/JoinSettings.h"
#include "rcon/playerdb/WONIDDatabase.h"

namespace {

using core::JoinSettings::Setting;

constexpr int kTickMs = 100;

}  // namespace

void AppendConnectLog(const std::filesystem::path& workingDir, const platform::Clock& clock, std::string_view text) {
    FILE* file = std::fopen((workingDir / "connect.log").c_str(), "ab");
    if (!file) return;
    // Server texts are in it: their control bytes are shown escaped, one join a line.
    const std::string line = CTimeMs::Format(clock.NowMs1601(), "%Y-%m-%d %H:%M:%S ") + LogText(text) + "\r\n";
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
}

void SendToChosenChannels(const CMIRCWindow& irc, std::string_view text) {
    const uint32_t type = Setting("MIRCChannelType");
    StringList channels;
    CStringArrayEx::ParseCommandLine(channels, core::JoinSettings::GetMIRCChannelList(), false);
    irc.SendToChannels(text, 1, type == 0 ? nullptr : &channels, type == 2);
}

void SendCommandLines(const CMIRCWindow& irc, const CVariableList& vars, std::string_view text) {
    StringList lines;
    SplitString(lines, text, "\n");
    for (std::string& line : lines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) irc.SendCommand(vars.Substitute(line).c_str());
    }
}

// The return's extra programs, then what follows them. A program that is
// waited for keeps this going from the loop.
class CGameReturn::Finish {
public:
    Finish(CGameReturn& owner, const CConnectInfo& record)
        : owner_(owner), record_(record), apps_(CExeAppList::Read()) {}

    // True when it is done; otherwise it goes on from the loop.
    bool Run() {
        while (index_ < apps_.entries.size()) {
            const ExeAppEntry& app = apps_.entries[index_++];
            if (!app.requiredRule.empty() && record_.rules.Find(app.requiredRule) < 0) continue;
            if (!app.Has(ExeAppEntry::kOnReturn)) continue;
            StringList words;
            std::string field;
            if (!ProgramArguments(app.parameters, record_, words, field)) {
                // No join to stop here: the program alone is left out.
                g_DebugLog.Write("Return: %s not started, %s would be an option\n", app.file.c_str(), field.c_str());
                continue;
            }
            std::optional<platform::ChildProcess> child = RunProgram({app.file, words, {}, app.priority, SecretValues(record_)});
            if (!child || !app.Has(ExeAppEntry::kWait)) continue;
            wait_.ForProgram(std::move(*child), owner_.context_.clock, ExeAppEntry::kWaitMs, [this] {
                if (Run()) owner_.Done(this);
            });
            return false;
        }
        End();
        return true;
    }

private:
    void End() {
        // Only a process that is still the one started at the join (its
        // start time matches) is ended: the pid may be another's by now.
        for (const platform::ProcessId& id : record_.killOnReturn) {
            platform::ProcessHandle handle = platform::ProcessHandle::Open(id);
            if (handle.IsValid()) handle.Signal(SIGKILL);
        }
        record_.killOnReturn.clear();
        // A join stopped before its game started has no "Connect:" line to answer.
        if (record_.startTime.Value() > 0)
            AppendConnectLog(owner_.context_.workingDir, owner_.context_.clock,
                             "Return: " + CTimeMs(record_.playTimeMs).FormatSpan());
        if (owner_.showWindow_) owner_.showWindow_();
    }

    CGameReturn& owner_;
    CConnectInfo record_;
    CExeAppList apps_;
    size_t index_ = 0;
    CLoopWait wait_{owner_.context_.loop, kTickMs};
};

CGameReturn::CGameReturn(GameReturnContext context) : context_(std::move(context)) {}

CGameReturn::~CGameReturn() { *alive_ = false; }

void CGameReturn::ReturnFromServer() {
    CConnectInfo record;
    const bool read = record.Load();
    // At most once: the record goes whether it read or not.
    CConnectInfo::Discard();
    if (read) RunReturnActions(record);
}

void CGameReturn::RemoveLeftGameFiles() {
    CConnectInfo record;
    if (!record.Load() || record.gameFiles.empty()) return;
    RemoveGameFiles(record);
    // The rest of the record waits for its return.
    record.Store();
}

void CGameReturn::RemoveGameFiles(CConnectInfo& record) {
    std::vector<std::filesystem::path> files(record.gameFiles.begin(), record.gameFiles.end());
    RemoveGameFolderFiles(files);
    record.gameFiles.clear();
}

void CGameReturn::RunReturnActions(CConnectInfo& record) {
    // The game has read them: passwords do not stay in its folder.
    RemoveGameFiles(record);
    // A join that failed before the game started has no play time.
    const int64_t now = context_.clock.NowMs1601();
    record.playTimeMs = record.startTime.Value() > 0 && now > record.startTime.Value() ? now - record.startTime.Value() : 0;
    record.AddCallback("DURATION", nullptr, nullptr);
    record.AddText("DURATIONSEC", std::to_string(record.playTimeMs / 1000));
    record.BindComputed();

    if (context_.plugins) context_.plugins->ApplyMessengerStates(1, nullptr, false);
    if (context_.master) {
        context_.master->OwnRecord().status = master::BUDDY_ONLINE;
        context_.master->SendStatus();
    }
    g_DebugLog.Write("ReturnFrom\n");

    // Only the connection the join used; none recorded, none spoken to.
    if (!record.mircWindow.IsNull()) {
        const CMIRCWindow& irc = record.mircWindow;
        CVariableList vars(record);
        AddMIRCFormatVariables(vars);
        if (Setting("MIRCAwayMsgEnable")) irc.SendCommand("/away");
        if (Setting("MIRCReturnMsgEnable")) SendToChosenChannels(irc, vars.Substitute(core::JoinSettings::GetMIRCReturnMsg()));
        if (Setting("MIRCNickEnable") && !record.savedNick.empty()) irc.SendCommand(("/tnick " + record.savedNick).c_str());
        if (Setting("MIRCExtraReturnEnable")) SendCommandLines(irc, vars, core::JoinSettings::GetMIRCExtraReturn());
    }

    auto finish = std::make_unique<Finish>(*this, record);
    if (!finish->Run()) pending_.push_back(std::move(finish));
}

void CGameReturn::Done(Finish* finish) {
    // Not from inside its own call.
    context_.loop.Post([this, alive = alive_, finish] {
        if (*alive) pending_.remove_if([finish](const std::unique_ptr<Finish>& f) { return f.get() == finish; });
    });
}

void CGameReturn::InGameWONIDQuery(const std::string& modDir) {
    const std::optional<std::filesystem::path> dump = FindNewestCondump(modDir);
    if (!dump) return;
    const std::string name = dump->filename().string();
    if (name == lastDump_) return;
    lastDump_ = name;
    const std::optional<StringList> lines = LoadCondump(*dump);
    if (!lines) return;
    const std::optional<CondumpRequest> request = ReadCondumpRequest(*lines);
    if (!request) return;
    const std::string answer =
        AnswerCondumpRequest(*request, context_.database ? *context_.database : g_WONIDDatabase);
    if (context_.sendConsoleMessage)
        context_.sendConsoleMessage(CEndpoint(htonl(0x7F000001), context_.gameConsolePort), answer);
}
