/*
 * Starts a game connected to a server, watches its process and triggers the return once it has
 * ended. ConnectToServer makes a fresh record and a Join, whose steps run from Start to Finish,
 * partly from loop callbacks. Finish posts the result; Finished then destroys the Join before it
 * calls the completion callback. A successful start stores the record and connects the timer,
 * whose ticks poll the process; any other result runs the return actions on the record at once.
 * The Join writes the launcher's running_, process_ and game_, which the timer code reads and the
 * return clears.
 */
#include "launch/GameExecution.h"

#include <arpa/inet.h>
#include <signal.h>

#include "config/games/GameDef.h"
#include "foundation/events/DebugLog.h"
#include "foundation/settings/RegistrySettings.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "launch/ExeAppList.h"
#include "launch/GameArguments.h"
#include "launch/LoopWait.h"
#include "launch/MIRCWindow.h"
#include "launch/PluginHost.h"
#include "master/Buddy.h"
#include "master/MasterConnection.h"
#include "model/ServerEntry.h"
#include "model/ServerState.h"
#include "model/UserInterface.h"
#include "program/JoinSettings.h"
#include "program/PlayerNameList.h"

using core::MessageAnswer;
using core::MessageButtons;
using core::MessageIcon;

namespace {

// Numbers of translated texts. Two of them are formatted: kStrCannotExecute with the program file,
// and kStrProgramOption with the file and then the field, so their translations must accept these
// strings in this order.
constexpr unsigned kStrNoServerDetails = 157;
constexpr unsigned kStrCannotExecute = 174;
constexpr unsigned kStrNeedsAccount = 177;
constexpr unsigned kStrRecordNotStored = 64003;
constexpr unsigned kStrError = 64564, kStrNoCheatingDeath = 64569;
constexpr unsigned kStrProgramOption = 64004;
constexpr const char* kCheatingDeathExe = "cdeath.exe";

using core::JoinSettings::Setting;

// The comparison is exact, including case; a server without add-ons gives false.
bool HasAddOn(const CServerState& state, std::string_view name) {
    for (const CAddOnInfo& addOn : state.info.addOns)
        if (addOn.name == name) return true;
    return false;
}

// "/games/x" becomes "/games/x/". An empty folder stays empty, because adding a slash would turn
// an unknown folder into the root.
std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

// One launch, step by step. A waiting step keeps a timer (and for a program
// a watch of its end) and resumes the sequence from the loop.
class CGameExecution::Join {
public:
    // The server entry is held by value, so steps resumed after a wait don't depend on the
    // caller's object. The record is held by reference and must outlive the join; ConnectToServer
    // keeps it in the launcher's info_.
    Join(CGameExecution& owner, const CServerEntry& server, CConnectInfo& info)
        : owner_(owner), ctx_(owner.context_), server_(server), info_(info) {}
    // The result posted by Finish shares this flag, so a join destroyed before the loop gets there
    // no longer reports to its owner.
    ~Join() { *alive_ = false; }

    void Start();

private:
    const CServerState& State() const { return server_.State(); }
    void Finish(bool ok);

    void Messengers();
    void Presence();
    void Irc();
    bool Arguments();
    bool RunsOnConnect(const ExeAppEntry& app) const;
    bool CheckExtraPrograms();
    void ExtraPrograms();
    void CloseSamePath(const std::string& file, std::function<void()> next);
    void Launch();
    void HandOver();
    void Started();

    CGameExecution& owner_;
    GameExecutionContext& ctx_;
    CServerEntry server_;
    CConnectInfo& info_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    const CGameDef* def_ = nullptr;
    bool simple_ = false;
    std::string playerName_;
    bool playerNameOption_ = false;
    StringList args_;
    CExeAppList apps_;
    // Kept as a member because ExtraPrograms returns to the loop while it waits and must find its
    // place again.
    size_t appIndex_ = 0;
    bool closedCurrent_ = false;  // the current entry's same-path programs are closed

    // Its initializer reads ctx_, so it must stay declared after it.
    CLoopWait wait_{ctx_.loop, kTickMs};
    // Processes that were sent SIGTERM and have not yet been seen to end. The list is empty again
    // before the next step runs.
    std::vector<platform::ProcessHandle> closing_;

    std::string exeDir_, exeFile_;
    bool steam_ = false;
    std::optional<platform::ChildProcess> game_;
    // First the started program; HandOver replaces it when Steam has started the game as another
    // process.
    platform::ProcessId watched_;
    bool known_ = false;  // the game's own process is known
};

// Runs the steps in order. Those that change something outside come before Arguments and
// CheckExtraPrograms, which can still fail; ConnectToServer then undoes the changes through the
// return actions. A simple start skips messengers, IRC and extra programs, but still sets the
// presence.
void CGameExecution::Join::Start() {
    // A game watched from an earlier join is given up here: with running_ false, a timer tick
    // disconnects instead of testing for an end.
    owner_.running_ = false;
    owner_.process_ = {};
    // The server's rules and launch variables; RULE reads the record's rules.
    info_.rules = State().rules;
    core::CPlayerNameList* names = ctx_.playerNames ? ctx_.playerNames : core::CPlayerNameList::Global();
    if (names) playerName_ = names->CurrentName();
    // The variables must be in the record before the later steps, which substitute them into away
    // texts, IRC commands and program arguments.
    server_.FillVariables(info_, playerName_);
    info_.BindComputed();
    def_ = State().GetGameDef();
    simple_ = def_ && def_->HasFlag(kGameSimpleExec);
    // Nothing to join without the server's details.
    if (State().infoTime == 0) {
        ctx_.ui.ShowMessage(CStringEx::LoadTranslated(kStrNoServerDetails), CStringEx::LoadTranslated(kStrError),
                            MessageIcon::Error);
        return Finish(false);
    }
    // The desktop size for the return, then the messengers and our presence.
    const core::DesktopSize desktop = ctx_.ui.GetDesktopSize();
    info_.desktopWidth = desktop.width;
    info_.desktopHeight = desktop.height;
    if (!simple_) Messengers();
    Presence();
    if (!simple_) Irc();
    if (!Arguments()) return Finish(false);
    if (!simple_) {
        info_.killOnReturn.clear();
        apps_ = CExeAppList::Read();
        if (!CheckExtraPrograms()) return Finish(false);
        return ExtraPrograms();
    }
    Launch();
}

// An empty away text is passed as null. The leading 0 stands for the join; the return makes the
// same call with 1.
void CGameExecution::Join::Messengers() {
    std::string away;
    if (Setting("ChangeICQMessage")) away = info_.Substitute(core::JoinSettings::GetICQMessage2());
    const bool hide = Setting("ICQMinimize") != 0;
    if (ctx_.plugins) ctx_.plugins->ApplyMessengerStates(0, away.empty() ? nullptr : away.c_str(), hide);
}

void CGameExecution::Join::Presence() {
    const CEndpoint& address = server_.Address().endpoint;
    if (ctx_.master) {
        master::CBuddy& own = ctx_.master->OwnRecord();
        own.status = master::BUDDY_INGAME;
        own.game = server_.GetGameShortName();
        own.mod = State().info.gameDir;
        own.address = ntohl(address.ip);
        own.connectPort = address.port;
        own.queryPort = server_.QueryPort();
    }
    std::string addressText;
    info_.Lookup("SERVERADDR", {}, addressText);
    g_DebugLog.Write("ConnectTo: %s Game: %s Mod: %s\n", addressText.c_str(), server_.GetGameShortName().c_str(),
                     State().info.gameDir.c_str());
    // Sent last, when status, game, mod and address have all been set in the own record.
    if (ctx_.master) ctx_.master->SendStatus();
}

void CGameExecution::Join::Irc() {
    std::vector<CMIRCWindow> windows;
    CMIRCWindow::FindWindows(windows);
    if (windows.empty()) return;
    // The first window found is kept in the record, so the return speaks to the same one. With
    // none found it stays null, and the return then leaves IRC alone.
    info_.mircWindow = windows.front();
    const CMIRCWindow& irc = info_.mircWindow;
    // The format variables go into a separate list built from the record, not into the record that
    // also serves messengers and program arguments.
    CVariableList vars(info_);
    AddMIRCFormatVariables(vars);
    if (Setting("MIRCAwayMsgEnable"))
        irc.SendCommand(("/away " + vars.Substitute(core::JoinSettings::GetMIRCAwayMsg())).c_str());
    if (Setting("MIRCConnectMsgEnable")) SendToChosenChannels(irc, vars.Substitute(core::JoinSettings::GetMIRCConnectMsg()));
    if (Setting("MIRCNickEnable")) {
        // The present nick must be read before /tnick changes it; the return sends savedNick back,
        // unless it is empty.
        irc.GetChannels(nullptr, &info_.savedNick);
        irc.SendCommand(("/tnick " + vars.Substitute(core::JoinSettings::GetMIRCNick())).c_str());
    }
    if (Setting("MIRCExtraConnectEnable")) SendCommandLines(irc, vars, core::JoinSettings::GetMIRCExtraConnect());
}

bool CGameExecution::Join::Arguments() {
    // The name is used when the setting is on, which is its default, and a current name exists.
    playerNameOption_ = CRegistrySettings::ReadDword("View", "PlayerNames", 1) != 0 && !playerName_.empty();
    GameLaunchFacts facts = GameLaunchFacts::From(server_, playerNameOption_);
    GameFolder folder{State().GetModDir()};
    std::string error;
    bool ok = true;
    // For this type the name is checked before the cfg is touched. A refused name leaves error
    // filled and skips PrepareGameArguments, and the join ends with that message below.
    if (facts.type == ConnectType::HL && playerNameOption_) {
        // The name goes into the game's own cfg file, read as console lines.
        ok = CheckConsoleValue("<PLAYERNAME>", playerName_, error);
        if (ok) {
            // The call gets a copy, so playerName_ is still the unchanged name when it is added to
            // the list below.
            std::string name = playerName_;
            State().ReadPlayerNameFromCfg(name, true);
        }
    }
    if (ok) ok = PrepareGameArguments(facts, info_, folder, args_, error);
    // Removed again on the return, also of a join that stops here. A simple
    // start returns at once, before the game has read them: they stay.
    if (!simple_) info_.gameFiles.insert(info_.gameFiles.end(), folder.written.begin(), folder.written.end());
    if (!ok) {
        ctx_.ui.ShowMessage(error, CStringEx::LoadTranslated(kStrError), MessageIcon::Error);
        return false;
    }
    // Notices only warn, and the join goes on after them. The name is added to the list below only
    // once the arguments were accepted.
    for (const std::string& notice : folder.notices) ctx_.ui.ShowMessage(notice, "QVOX", MessageIcon::Warning);
    if (playerNameOption_)
        if (core::CPlayerNameList* names = ctx_.playerNames ? ctx_.playerNames : core::CPlayerNameList::Global())
            names->Add(playerName_, true);
    return true;
}

// An entry without a required rule runs on any server. Otherwise the server must have sent that
// rule, whatever its value; Find gives a negative index for a missing one. The check and the later
// start both ask here, so they pick the same entries.
bool CGameExecution::Join::RunsOnConnect(const ExeAppEntry& app) const {
    return app.Has(ExeAppEntry::kOnConnect) && (app.requiredRule.empty() || info_.rules.Find(app.requiredRule) >= 0);
}

bool CGameExecution::Join::CheckExtraPrograms() {
    // Before the first one starts: a value no program may take stops the join.
    for (const ExeAppEntry& app : apps_.entries) {
        StringList words;
        std::string field;
        // The words built here are thrown away, since ExtraPrograms builds them again at the
        // start. Only a failure matters: field then names the value for the message.
        if (!RunsOnConnect(app) || ProgramArguments(app.parameters, info_, words, field)) continue;
        const std::string file = std::filesystem::path(app.file).filename().string();
        ctx_.ui.ShowMessage(CStringEx::FormatTranslated(kStrProgramOption, file.c_str(), field.c_str()),
                            CStringEx::LoadTranslated(kStrError),
                            MessageIcon::Error);
        return false;
    }
    return true;
}

// Can be entered again after each wait. Take entry 0 with both the close and the wait flag: the
// first pass closes its programs and leaves; the second finds closedCurrent_ set, clears it, moves
// appIndex_ to 1, starts the program and waits; the third goes on with entry 1. After the last
// entry the game is launched.
void CGameExecution::Join::ExtraPrograms() {
    while (appIndex_ < apps_.entries.size()) {
        const ExeAppEntry& app = apps_.entries[appIndex_];
        if (app.Has(ExeAppEntry::kKillAllOnConnect) && !closedCurrent_) {
            // Must be set before the call: with nothing to close, CloseSamePath calls back at
            // once, and the loop would otherwise close the same entry without end.
            closedCurrent_ = true;
            return CloseSamePath(app.file, [this] { ExtraPrograms(); });
        }
        closedCurrent_ = false;
        // Advanced before the entry is started, so a skip, a failed start or a resumed wait all go
        // on with the next entry.
        ++appIndex_;
        StringList words;
        std::string field;
        if (!RunsOnConnect(app) || !ProgramArguments(app.parameters, info_, words, field)) continue;
        std::optional<platform::ChildProcess> child = RunProgram({app.file, words, {}, app.priority, SecretValues(info_)});
        // An extra program that can't be started is passed over; it does not stop the join.
        if (!child) continue;
        // The id carries the start time, by which the return tells this process from a later one
        // with the same pid.
        if (app.Has(ExeAppEntry::kKillOnReturn)) info_.killOnReturn.push_back(child->Id());
        if (!app.Has(ExeAppEntry::kWait)) continue;
        return wait_.ForProgram(std::move(*child), ctx_.clock, ExeAppEntry::kWaitMs, [this] { ExtraPrograms(); });
    }
    Launch();
}

// Asks the programs with this path to end, kills those left after kCloseWaitMs, then calls next.
// If the process list can't be read, it goes on as if nothing were running.
void CGameExecution::Join::CloseSamePath(const std::string& file, std::function<void()> next) {
    std::vector<RunningProcess> running;
    if (ctx_.listProcesses ? ctx_.listProcesses(running) : GetProcessList(running)) {
        for (const RunningProcess& p : running) {
            if (!EqualsNoCase(p.path, file)) continue;
            // Opening checks the start time: a pid now held by another program is spared.
            platform::ProcessHandle handle = platform::ProcessHandle::Open(p.id);
            // Only processes that took the signal are waited for; one that can't be signalled
            // would just use up the whole wait.
            if (handle.IsValid() && handle.Signal(SIGTERM)) closing_.push_back(std::move(handle));
        }
    }
    if (closing_.empty()) return next();
    const uint32_t start = ctx_.clock.TickMs();
    wait_.Until(
        [this, start] {
            // A wait of 0 only polls, so the loop is not blocked.
            std::erase_if(closing_, [](const platform::ProcessHandle& h) { return h.WaitForEnd(0); });
            if (closing_.empty()) return true;
            // The unsigned difference stays right when the tick counter wraps: from 4294967290 to
            // 10 it gives 16 ms.
            if (ctx_.clock.TickMs() - start < uint32_t(kCloseWaitMs)) return false;
            for (const platform::ProcessHandle& h : closing_) h.Signal(SIGKILL);
            closing_.clear();
            return true;
        },
        std::move(next));
}

// Finds program and folder, starts the game, and goes on to HandOver for a Steam launch or
// directly to Started. A failure shows one message and finishes the join with false.
void CGameExecution::Join::Launch() {
    // The program, and for Steam itself the folder that holds it.
    exeFile_ = State().GetExeFile();
    exeDir_ = State().GetExeDir();
    const std::string defaultFile = def_ && def_->DefaultFileName ? def_->DefaultFileName : "";
    steam_ = IsSteamLaunch(State().GetGameKind(), exeDir_, exeFile_, defaultFile);
    const auto cannotExecute = [this] {
        ctx_.ui.ShowMessage(CStringEx::FormatTranslated(kStrCannotExecute, exeFile_.c_str()),
                            CStringEx::LoadTranslated(kStrError),
                            MessageIcon::Error);
        Finish(false);
    };
    // The server's program or the game's default file may be Steam itself. The folder found then
    // replaces exeDir_, which becomes both part of the program path and the working folder.
    if (IsSteamProgram(exeFile_) || IsSteamProgram(defaultFile)) {
        std::optional<std::string> folder = FindSteamFolder(exeDir_, exeFile_);
        if (!folder) return cannotExecute();
        exeDir_ = *folder;
    }
    // The game itself, from its argument vector.
    const CProcessPriority priority = def_ ? def_->GetPriority() : CProcessPriority();
    // By the rule of path's operator/, an absolute exeFile_ would replace exeDir_ here.
    const std::filesystem::path program = std::filesystem::path(exeDir_) / exeFile_;
    game_ = RunProgram({program.string(), args_, exeDir_, priority, SecretValues(info_)});
    if (!game_) return cannotExecute();
    watched_ = game_->Id();
    if (steam_) return HandOver();
    known_ = true;
    Started();
}

// Finds out which process is the game. If the started program still runs after 5000 ms, it is the
// game. If it exits earlier, say at 1200 ms, the process list is searched for RunningFileName on
// each check until 30000 ms after the launch. Without a match known_ stays false, and the join
// still goes on to Started.
void CGameExecution::Join::HandOver() {
    const uint32_t start = ctx_.clock.TickMs();
    const std::string running = def_ && def_->RunningFileName ? def_->RunningFileName : "";
    // The start time of the launched program lets MayAdoptProcess turn down a game that was
    // already running before.
    const uint64_t launched = game_ ? game_->Id().startTime : 0;
    wait_.Until(
        [this, start, running, launched] {
            const uint32_t elapsed = ctx_.clock.TickMs() - start;
            if (game_ && !game_->HasExited()) {
                // Still running after a while: it is the game itself.
                if (elapsed < uint32_t(kHandOverGameMs)) return false;
                // watched_ already holds this program's id from Launch.
                known_ = true;
                return true;
            }
            std::vector<RunningProcess> list;
            if (!running.empty() && (ctx_.listProcesses ? ctx_.listProcesses(list) : GetProcessList(list))) {
                for (const RunningProcess& p : list) {
                    if (!PathEndsWithFile(p.path, running)) continue;
                    // Opening checks the start time; only then do the facts belong to p.
                    platform::ProcessHandle handle = platform::ProcessHandle::Open(p.id);
                    // Another user's program, or one that ran before the launch, is not ours to watch.
                    if (handle.IsValid() && !MayAdoptProcess(p.id, launched)) continue;
                    // A match that can't be opened also ends the search, but leaves known_ false,
                    // so its end is not watched.
                    if (handle.IsValid()) {
                        watched_ = p.id;
                        known_ = true;
                    } else {
                        ConsoleTrace("ERROR: Can't open process %s\n", p.path.c_str());
                    }
                    return true;
                }
            }
            return elapsed >= uint32_t(kHandOverLimitMs);
        },
        [this] {
            // RunProgram gave the priority to the started program; a game that Steam started is
            // another process and gets it here.
            if (known_) {
                const CProcessPriority priority = def_ ? def_->GetPriority() : CProcessPriority();
                priority.Apply(watched_.pid);
            }
            Started();
        });
}

void CGameExecution::Join::Started() {
    // The second instance waits for the game and then returns.
    if (known_ && Setting("ConnectionExit") == 2 && !ctx_.programFile.empty()) {
        // The other instance needs a pid to wait for, hence the test of known_. For pid 4321 the
        // option is "-WAITFORPROCESS:4321".
        RunProgram({ctx_.programFile,
                    {"-PATH:" + ctx_.workingDir.string(), "-WAITFORPROCESS:" + std::to_string(watched_.pid),
                     "-RETURNFROMSERVER"},
                    ctx_.workingDir.string(),
                    {}});
    }
    // Joined, not formatted: a NUL in a server text is escaped with the rest, not an end.
    owner_.AppendConnectLog("Connect: " + server_.GetGameText(false) + ", " + server_.GetPlayersText() + ", " +
                            server_.GetAddressText(false, true) + ", " + State().info.name);
    // The game runs: the return takes over from here.
    owner_.running_ = true;
    // A Steam start whose game was never found is not watched for its end.
    owner_.process_ = known_ ? watched_ : platform::ProcessId{};
    // GameEnded asks this child directly when its id equals process_. After a hand-over the ids
    // differ and a separate handle is used.
    owner_.game_ = std::move(game_);
    // A handle left from an earlier game would make GameEnded test the wrong process.
    owner_.watch_.reset();
    // A start time above 0 makes the return work out the play time and write its "Return:" line.
    info_.startTime = ctx_.clock.NowMs1601();
    owner_.gameKind_ = State().GetGameKind();
    owner_.modDir_ = WithSlash(State().GetModDir());
    // A simple start is not watched.
    if (simple_) {
        // False is reported although the program was started: that makes ConnectToServer run the
        // return actions at once instead of storing the record and connecting the timer.
        owner_.running_ = false;
        return Finish(false);
    }
    Finish(true);
}

// The result is posted rather than called, because Finished destroys this join while Start or a
// wait callback may still be on the stack. So done is called after StartGame has returned.
void CGameExecution::Join::Finish(bool ok) {
    // The owner drops this join; nothing here runs after.
    ctx_.loop.Post([owner = &owner_, alive = alive_, ok] {
        // The launcher owns the join, so a join still alive also means that the owner pointer is
        // valid.
        if (*alive) owner->Finished(ok);
    });
}

// ---- the launcher ---------------------------------------------------------

CGameExecution::CGameExecution(GameExecutionContext context) : context_(std::move(context)) {}

// The timer was given a pointer to this object and must not keep it.
CGameExecution::~CGameExecution() { DisconnectAll(); }

// Calls ready at once, or from the answer when a question is asked. The question keeps a reference
// to server, so the entry must outlive it.
void CGameExecution::PrepareConnect(CServerEntry& server, std::function<void(bool)> ready) {
    // A usable address.
    const CHostAddress& address = server.Address();
    if (address.endpoint.port == 0 || address.host.empty() || address.endpoint.ip == kIpNone ||
        address.endpoint.ip == 0)
        return ready(false);
    const CGameDef* def = server.State().GetGameDef();
    // A game that needs the account values.
    if (!def || def->ParamAccountValues == 0 || def->HasAccount()) return PrepareHelpers(server, std::move(ready));
    preparing_ = true;
    context_.ui.AskLater(
        CStringEx::LoadTranslated(kStrNeedsAccount), "QVOX", MessageButtons::YesNoCancel, MessageIcon::Question,
        [this, alive = std::weak_ptr<bool>(alive_), &server, asked = address.endpoint,
         ready = std::move(ready)](MessageAnswer answer) {
            if (alive.expired()) return;
            // Cleared before going on; PrepareHelpers sets it again if it has a question of its
            // own.
            preparing_ = false;
            // Not for another server than the one asked about.
            if (answer == MessageAnswer::Cancel || server.Address().endpoint != asked) return ready(false);
            // Yes opens the game settings, and leaving them without success stops the join. No
            // goes on without the account values.
            if (answer == MessageAnswer::Yes && !context_.dialogs.ShowGameSettings(server)) return ready(false);
            PrepareHelpers(server, ready);
        });
}

void CGameExecution::PrepareHelpers(const CServerEntry& server, std::function<void(bool)> ready) {
    const CServerState& state = server.State();
    const CGameDef* def = state.GetGameDef();
    // A simple start needs no helper programs.
    if (def && def->HasFlag(kGameSimpleExec)) return ready(true);
    // Cheating-Death is asked to end on a VAC server,
    std::optional<platform::ProcessId> cheatingDeath = FindCheatingDeathWindow();
    if (Setting("CheatingDeathVSMClose") && cheatingDeath && HasAddOn(state, "VAC")) {
        platform::ProcessHandle handle = platform::ProcessHandle::Open(*cheatingDeath);
        if (handle.IsValid()) handle.Signal(SIGTERM);
    }
    // and started on a CD server.
    const std::filesystem::path dir = core::JoinSettings::GetCheatingDeathDir();
    // The order matters: RunProgram comes last, so it runs only with the setting on, no instance
    // found and a "CD" add-on on the server. The other cases, and a successful start, go straight
    // on; only a failed start reaches the question.
    if (!Setting("CheatingDeathStart") || cheatingDeath || !HasAddOn(state, "CD") ||
        RunProgram({(dir / kCheatingDeathExe).string(), {}, dir.string(), {}}))
        return ready(true);
    preparing_ = true;
    context_.ui.AskLater(CStringEx::LoadTranslated(kStrNoCheatingDeath), "QVOX", MessageButtons::OkCancel,
                         MessageIcon::Error,
                         [this, alive = std::weak_ptr<bool>(alive_), ready = std::move(ready)](MessageAnswer answer) {
                             if (alive.expired()) return;
                             preparing_ = false;
                             ready(answer != MessageAnswer::Cancel);
                         });
}

void CGameExecution::ConnectToServer(CServerEntry& server, std::function<void(bool)> done) {
    // One join at a time: the second is refused at once, and the record and callback of the first
    // stay untouched.
    if (join_) return done(false);
    info_ = std::make_shared<CConnectInfo>();
    done_ = std::move(done);
    StartGame(server, *info_, [this](bool started) {
        if (!started) {
            RunReturnActions(*info_);
        } else {
            // On failure recordStored_ stays false, and ReturnFromServer then uses the record in
            // memory.
            recordStored_ = info_->Store();
            if (!recordStored_) {
                // An older record must not stand in for this one.
                CConnectInfo::Discard();
                context_.ui.ShowMessage(CStringEx::LoadTranslated(kStrRecordNotStored), "QVOX", MessageIcon::Warning);
            }
            if (context_.timer100) context_.timer100->Connect(this, "GameExecution");
        }
        // done_ is emptied before the call, so the callback can start another join and set it
        // anew.
        std::exchange(done_, {})(started);
    });
}

// The record is filled while the join runs, so info must live until done is called.
void CGameExecution::StartGame(const CServerEntry& server, CConnectInfo& info, std::function<void(bool)> done) {
    if (join_) return done(false);
    joinDone_ = std::move(done);
    join_ = std::make_unique<Join>(*this, server, info);
    join_->Start();
}

void CGameExecution::Finished(bool started) {
    // Dropped before the callback, which may start the next join; StartGame refuses while join_ is
    // set.
    join_.reset();
    if (joinDone_) std::exchange(joinDone_, {})(started);
}

void CGameExecution::AppendConnectLog(std::string_view text) const {
    ::AppendConnectLog(context_.workingDir, context_.clock, text);
}

void CGameExecution::OnEvent(int sourceId, intptr_t, intptr_t) {
    if (sourceId != kEventTimer100) return;
    if (!running_) {
        // The timer is let go on the first tick after the watch has ended, not at the return
        // itself.
        if (context_.timer100) context_.timer100->Disconnect(this);
        return;
    }
    // A pid of 0 means the game's process was not found. running_ then stays true and no end is
    // noticed here, while the ID query below still runs.
    if (process_.pid > 0 && GameEnded()) ReturnFromServer();
    // Also on the tick of the return: the last dump before the end is read.
    if (Setting("WONIDDBInGameQuery") && (gameKind_ == GameKind::HL || gameKind_ == GameKind::HLWON))
        InGameWONIDQuery();
}

bool CGameExecution::GameEnded() {
    if (game_ && game_->Id() == process_) return game_->HasExited();
    // Opening checks the start time: a pid taken by another program since is over.
    if (!watch_) watch_ = platform::ProcessHandle::Open(process_);
    // A process that can't be opened counts as ended; the handle is opened once and kept for later
    // ticks.
    return !watch_->IsValid() || watch_->WaitForEnd(0);
}

void CGameExecution::ReturnFromServer() {
    // Cleared before the actions run, so a later tick does not return a second time.
    running_ = false;
    process_ = {};
    game_.reset();
    watch_.reset();
    if (!context_.returns) return;
    // A record that could not be stored returns from memory.
    if (!recordStored_ && info_) {
        // Set so that the record in memory is used once; a further call takes the stored path.
        recordStored_ = true;
        // The actions change their record, for example by clearing gameFiles, so they get a copy
        // and info_ stays as the join left it.
        CConnectInfo record = *info_;
        context_.returns->RunReturnActions(record);
        return;
    }
    context_.returns->ReturnFromServer();
}

void CGameExecution::RunReturnActions(CConnectInfo& record) {
    running_ = false;
    process_ = {};
    if (context_.returns) context_.returns->RunReturnActions(record);
}

void CGameExecution::InGameWONIDQuery() {
    // modDir_ is set in Started, with a closing slash unless it is empty.
    if (context_.returns) context_.returns->InGameWONIDQuery(modDir_);
}

// Gives the first match. An unreadable process list looks the same as no running instance, so
// PrepareHelpers may then start one.
std::optional<platform::ProcessId> CGameExecution::FindCheatingDeathWindow() const {
    std::vector<RunningProcess> list;
    if (!(context_.listProcesses ? context_.listProcesses(list) : GetProcessList(list))) return std::nullopt;
    for (const RunningProcess& p : list)
        if (PathEndsWithFile(p.path, kCheatingDeathExe)) return p.id;
    return std::nullopt;
}
