/*
 * Holds the server lists of a run: it finds and loads their files, saves them, and keeps their
 * host names resolved. Init gathers the file names, has LoadList try each list's files from newest
 * to oldest, and then starts the resolver. Files that exist but could not be read go into
 * refused_, which LoadList and SaveAll consult so that no list writes over them until Release. The
 * resolver is a state machine over listPos_, entryPos_ and phase_ that runs one lookup at a time,
 * driven by the timer and by each answer. Removing a list must go through RemoveAt, which keeps
 * that position right.
 */
#include "model/AllServerLists.h"

#include <cctype>
#include <filesystem>

#include "model/UserInterface.h"
#include "foundation/events/DebugLog.h"
#include "foundation/events/TimeMs.h"
#include "foundation/files/Files.h"
#include "foundation/net/HostNameLookup.h"
#include "foundation/text/Str.h"
#include "foundation/text/StringEx.h"
#include "platform/Paths.h"

namespace {

// Start and Cancel must use the same key, as it is how a running lookup is found again.
constexpr const char* kLookupPurpose = "serverlists";
constexpr unsigned kStrListInUse = 153;
constexpr unsigned kStrCustomList = 64306;
constexpr unsigned kStrTempList = 64307;

// A text in the user's language, English without a string table.
std::string Translated(unsigned id, const char* english) {
    std::string name = CStringEx::LoadTranslated(id);
    return name.empty() ? english : name;
}

// "name.slNN" (either case) gets the version the lists are written with.
void SetCurrentVersion(std::string& name) {
    const size_t n = name.size();
    // "old.sl03" has its dot five from the end and passes; "old.sl03.backup" does not and stays as
    // it is.
    if (n < 5 || name[n - 5] != '.' || std::tolower(static_cast<unsigned char>(name[n - 4])) != 's' ||
        std::tolower(static_cast<unsigned char>(name[n - 3])) != 'l' ||
        !std::isdigit(static_cast<unsigned char>(name[n - 2])) ||
        !std::isdigit(static_cast<unsigned char>(name[n - 1])))
        return;
    name.replace(n - 2, 2, StrFormat("%02d", CServerEntry::kListFileVersion));
}

// The name as it is spelled on disk when only its case differs.
std::string OnDisk(const std::filesystem::path& dir, const std::string& name) {
    std::error_code ec;
    // The exact spelling wins when the folder also holds a name that differs in case.
    if (std::filesystem::exists(dir / name, ec)) return name;
    const std::filesystem::path found(ResolvePathNoCase((dir / name).string()));
    // Only the file name is returned, so a match in another folder than dir must be left alone or
    // its folder would be lost.
    if (found.parent_path() != dir || !std::filesystem::exists(found, ec)) return name;
    return found.filename().string();
}

// The same file: the same name in the same folder ignoring case (as the
// lists' files are found), or one file under two names.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Comparing names also works for files that do not exist yet, such as one a list is still to
    // be saved to; equivalent() below needs them on disk.
    if (a.parent_path() == b.parent_path() && EqualsNoCase(a.filename().string(), b.filename().string()))
        return true;
    std::error_code ec;
    // An error counts as not the same file.
    return std::filesystem::equivalent(a, b, ec);
}

constexpr unsigned kStrCannotOpenFile = 64590;
constexpr unsigned kStrFileNotFound = 64592;
constexpr unsigned kStrNotRead = 64593;
constexpr unsigned kStrNotSaved = 64594;
constexpr unsigned kStrKeptBeside = 64598;

}  // namespace

void CListHostLookup::Start(const std::string& name, std::function<void(uint32_t ip)> done) {
    // A failed lookup is passed on as kIpNone, so the receiver has just the address to test.
    lookup_.Lookup(kLookupPurpose, name,
                   [done = std::move(done)](const HostNameLookup::Result& r) { done(r.Ok() ? r.ip : kIpNone); });
}

void CListHostLookup::Cancel() { lookup_.Cancel(kLookupPurpose); }

CAllServerLists::CAllServerLists(const ServerListServices& services, const platform::Clock& clock,
                                 IListHostLookup* lookup)
    : services_(services), clock_(clock), lookup_(lookup) {}

CAllServerLists::~CAllServerLists() {
    // The pending callback holds this object's address and must not run after it is gone.
    if (lookupPending_ && lookup_ != nullptr) lookup_->Cancel();
}

std::vector<std::string> CAllServerLists::SaveAll() {
    // One list that fails does not stop the others; the texts of the failures are gathered for the
    // caller.
    std::vector<std::string> failures;
    for (auto& list : lists_) {
        if (!list->saveFile.empty() && IsRefused(list->saveFile)) {
            ConsoleTrace("Server list: %s could not be read; not written over\n", list->saveFile.c_str());
            continue;
        }
        std::string failure;
        std::filesystem::path kept;
        if (!list->Save(&failure, &kept)) {
            if (!failure.empty()) failures.push_back(std::move(failure));
        } else if (!kept.empty()) {
            const std::string file = Resolved(list->saveFile).string();
            g_DebugLog.Write("Server list %s was changed by another program; this run's list is kept in %s\n",
                             file.c_str(), kept.c_str());
            // A list saved beside its file is a success, so its message goes into kept_ and not
            // into the failures returned.
            kept_.push_back(CStringEx::FormatTranslated(kStrKeptBeside, file.c_str(), kept.c_str()));
        }
    }
    return failures;
}

void CAllServerLists::RemoveAt(int index, bool deleteFiles) {
    // Files go first, since their names live in the list object that the next line destroys.
    if (deleteFiles) lists_[size_t(index)]->DeleteFiles();
    lists_.erase(lists_.begin() + index);
    // The pass walks on where it was: in the same list, or from the start of
    // the list that took the removed one's place.
    if (listPos_ > index)
        --listPos_;
    else if (listPos_ == index)
        entryPos_ = 0;
}

std::filesystem::path CAllServerLists::Resolved(std::string_view name) const {
    // An absolute name replaces the working folder when joined, so both kinds of name can be
    // given.
    return platform::ResolvedPath(services_.workDir / ToNativePath(name));
}

int CAllServerLists::Find(std::string_view text) const {
    const std::filesystem::path file = Resolved(text);
    // Empty names are skipped, as they would resolve to the working folder itself.
    for (size_t i = 0; i < lists_.size(); ++i)
        for (const std::string* name : {&lists_[i]->loadFile, &lists_[i]->saveFile})
            if (!name->empty() && SameFile(Resolved(*name), file)) return int(i);
    return -1;
}

int CAllServerLists::FindInUse(std::string_view file, uint32_t loadType) const {
    // Looks wider than Find: besides the file to be opened, it covers the name that list would
    // later be saved under. Opening an old "a.sl00" thus collides with a list that owns the
    // current version of "a".
    std::vector<std::filesystem::path> touched{Resolved(file)};
    if (loadType == CServerList::kNative) {
        std::string saved(file);
        SetCurrentVersion(saved);
        if (saved != file) touched.push_back(Resolved(saved));
    }
    for (size_t i = 0; i < lists_.size(); ++i) {
        const CServerList& list = *lists_[i];
        // A save moves the file it replaces to its backup.
        const std::string backup = list.saveFile.empty() ? std::string() : list.saveFile + ".backup";
        for (const std::string* name : {&list.loadFile, &list.saveFile, &backup}) {
            if (name->empty()) continue;
            const std::filesystem::path own = Resolved(*name);
            for (const std::filesystem::path& path : touched)
                if (SameFile(own, path)) return int(i);
        }
    }
    return -1;
}

// True means the list is already there and the user was told, so the caller has nothing to load.
bool CAllServerLists::BringForwardIfInUse(std::string_view file, uint32_t loadType) {
    const int index = FindInUse(file, loadType);
    if (index < 0) return false;
    if (services_.bringForward) services_.bringForward(*lists_[size_t(index)]);
    if (services_.ui != nullptr)
        services_.ui->ShowMessage(Translated(kStrListInUse, "Server list is already in use!"), {},
                                  core::MessageIcon::Error);
    return true;
}

void CAllServerLists::ReplaceServers(int index, int from) {
    CServerList& list = *lists_[size_t(index)];
    const CServerList& taken = *lists_[size_t(from)];
    // index and from must differ: the target is emptied before the source is read.
    list.RemoveAll();
    for (const auto& entry : taken) list.AddServer(*entry);
    // The list has new contents that are meant to be saved, so both blocks are lifted: the refusal
    // of the file and the list's own keepFile.
    if (!list.saveFile.empty()) Release(list.saveFile);
    list.keepFile = false;
    // Removing an earlier list shifts the indexes, but the reference stays valid because the
    // vector holds pointers and the list object does not move.
    RemoveAt(from, false);
    if (services_.serversChanged) services_.serversChanged(list);
}

bool CAllServerLists::IsRefused(std::string_view name) const {
    const std::filesystem::path file = Resolved(name);
    for (const auto& refused : refused_)
        if (SameFile(refused, file)) return true;
    return false;
}

void CAllServerLists::Release(std::string_view name) {
    const std::filesystem::path file = Resolved(name);
    // Drops each entry that means this file, however it was spelled when refused.
    std::erase_if(refused_, [&](const std::filesystem::path& refused) { return SameFile(refused, file); });
}

int CAllServerLists::IndexOf(const CServerList* list) const {
    // Compares addresses without reading through the pointer, so it may be asked about a list that
    // was destroyed.
    for (size_t i = 0; i < lists_.size(); ++i)
        if (lists_[i].get() == list) return int(i);
    return -1;
}

std::string CAllServerLists::CannotOpenMessage(const std::string& file, const std::string& error) {
    // A missing file is a fixed marker text that gets translated; other errors are shown as they
    // came.
    const std::string why = error == CServerList::kFileNotFound ? CStringEx::LoadTranslated(kStrFileNotFound) : error;
    return CStringEx::FormatTranslated(kStrCannotOpenFile, file.c_str(), why.c_str());
}

// Tries the candidates in order and keeps the first that loads. Returns the new list's index, or
// -1 with a message when nothing loads and keepEmpty is false. With keepEmpty and all files
// missing, the result is an empty list, without a message, that may be saved.
int CAllServerLists::LoadList(const std::vector<std::string>& candidates, const std::string* captionFile,
                              const std::string* displayName, bool keepEmpty, bool temporary, uint32_t loadType) {
    auto list = std::make_unique<CServerList>(services_);
    const std::string first = candidates.empty() ? std::string() : candidates.front();
    list->captionFile = captionFile != nullptr ? *captionFile : first;
    list->displayName = displayName != nullptr ? *displayName : "Noname";
    list->loadFile = first;
    list->loadType = loadType;
    list->saveFile = first;
    list->saveType = loadType;
    list->temporary = temporary;
    // The save name comes from the first candidate, whichever one is read in the end: a list read
    // from an older version or a backup is next written under the current name.
    if (loadType == CServerList::kNative) SetCurrentVersion(list->saveFile);

    bool loaded = false;
    bool ownFileFailed = false;
    std::string message;         // the first error
    std::string refusedMessage;  // the first of a file that is there
    for (const std::string& candidate : candidates) {
        // Overwritten on each round, so after a success it names the file really read.
        list->loadFile = OnDisk(services_.workDir, candidate);
        // A list that stays whatever it reads shows what its file held
        // before a fault.
        const std::string error = list->Load(keepEmpty);
        if (error.empty()) {
            loaded = true;
            break;
        }
        const std::string text = CannotOpenMessage(candidate, error);
        if (message.empty()) message = text;
        // A missing candidate is normal and simply leads to the next one.
        if (error == CServerList::kFileNotFound) continue;
        // There but unreadable (not a regular file, too large, damaged, a
        // later version's list): no list writes it this run.
        if (refusedMessage.empty()) refusedMessage = text;
        // Stays refused even if a later candidate loads, because its contents are still unknown.
        if (!IsRefused(list->loadFile)) refused_.push_back(Resolved(list->loadFile));
        if (candidate == first) ownFileFailed = true;
    }
    // A damaged file matters more to the user than the "not found" of an earlier candidate.
    if (!refusedMessage.empty()) message = refusedMessage;
    if (!loaded && !keepEmpty) {
        if (services_.ui != nullptr) services_.ui->ShowMessage(message, {}, core::MessageIcon::Error);
        return -1;
    }
    std::string kept;
    // Example: "a.slNN" is damaged and its backup loads. The list shows the backup's servers, but
    // ownFileFailed sets keepFile below, and the user is told that it is not saved.
    if (ownFileFailed || (!loaded && !refusedMessage.empty())) {
        // Neither an empty list nor one read from the backup or an older
        // file replaces a file it could not read: that may be a later
        // version's list, and the backup stays as it is too. Nor does an
        // empty list's new file hide an older one it could not read.
        kept = message;
    } else if (list->saveType == CServerList::kNative && IsRefused(list->saveFile)) {
        // Another list's file, refused earlier (this one was read from an
        // older file of it).
        kept = CStringEx::FormatTranslated(kStrNotRead, list->saveFile.c_str());
    }
    if (!kept.empty()) {
        list->keepFile = true;
        if (services_.ui != nullptr)
            services_.ui->ShowMessage(kept + "\n\n" + CStringEx::LoadTranslated(kStrNotSaved), {}, core::MessageIcon::Error);
    }
    lists_.push_back(std::move(list));
    return int(lists_.size()) - 1;
}

int CAllServerLists::AddTempList() {
    auto list = std::make_unique<CServerList>(services_);
    list->captionFile = "Temp";
    list->displayName = Translated(kStrTempList, "Temp Server List");
    list->loadFile.clear();
    // Without a file name this list is passed over by Find, FindInUse and the refusal test of
    // SaveAll.
    list->saveFile.clear();
    list->loadType = CServerList::kNoFile;
    list->saveType = CServerList::kNoFile;
    list->temporary = true;
    lists_.push_back(std::move(list));
    return int(lists_.size()) - 1;
}

void CAllServerLists::Init(CEventSource* timer1000) {
    ConsoleTrace("Loading server lists ... ");
    const uint32_t start = GetPerformanceTimeMs();

    // The custom list comes first and is present whether or not a file is found; the loop below
    // knows it by index 0.
    std::vector<std::string> bases{kCustomBase};
    CFileFindEx find((services_.workDir / "*.sl??").string());
    while (find.Next()) {
        if (find.IsDirectory()) continue;
        const std::string& name = find.GetFileName();
        // Cuts the five characters of the extension, which the search pattern guarantees:
        // "old.sl03" gives "old".
        const std::string base = name.substr(0, name.size() - 5);
        bool known = false;
        // Several versions of one list, also in different case, give one base, so they load as one
        // list.
        for (const std::string& b : bases) known = known || EqualsNoCase(b, base);
        if (!known) bases.push_back(base);
    }

    for (size_t i = 0; i < bases.size(); ++i) {
        const bool custom = i == 0;
        std::vector<std::string> candidates;
        // Order decides what is read: the newest version, its backup, then the next older version
        // and so on down to 00. The custom list's ".dat" pair comes right after its newest
        // version.
        for (int v = CServerEntry::kListFileVersion; v >= 0; --v) {
            candidates.push_back(bases[i] + StrFormat(".sl%02d", v));
            candidates.push_back(candidates.back() + ".backup");
            if (custom && v == CServerEntry::kListFileVersion) {
                candidates.push_back(bases[i] + ".dat");
                candidates.push_back(bases[i] + ".dat.backup");
            }
        }
        const std::string customName = Translated(kStrCustomList, "Custom server list");
        const int index =
            LoadList(candidates, nullptr, custom ? &customName : nullptr, custom, false, CServerList::kNative);
        if (index >= 0) lists_[size_t(index)]->filesExist = true;
    }

    ConsoleTrace("%ums\n", GetPerformanceTimeMs() - start);
    // The timer enforces the time limit of a lookup that never answers.
    if (timer1000 != nullptr) timer1000->Connect(this, "CAllServerLists::Init");
    StartResolving();
}

void CAllServerLists::StartResolving() {
    // A pass is running; it keeps its place and its set of hosts already looked up.
    if (listPos_ >= 0) return;
    listPos_ = 0;
    entryPos_ = 0;
    phase_ = 0;
    looked_.clear();
    ResolverStep();
}

void CAllServerLists::OnEvent(int sourceId, intptr_t, intptr_t) {
    if (sourceId == kEventTimer1000) ResolverStep();
}

bool CAllServerLists::Wants(const CServerEntry& e) const {
    // Phase 0 takes the entries that have no address yet; phase 1 refreshes the named hosts that
    // have one.
    if (phase_ == 0) return IsPendingLookup(e);
    // A host starting with a digit is taken for a numeric address. Each remaining name is looked
    // up once per pass, and those asked for in phase 0 are not asked again.
    const std::string& host = e.Address().host;
    return !IsPendingLookup(e) && !host.empty() && !std::isdigit(static_cast<unsigned char>(host[0])) &&
           !looked_.contains(host);
}

void CAllServerLists::ResolverStep() {
    if (lookupPending_) {
        // Within the limit the running lookup is left alone. After it, the lookup is given up and
        // the walk goes on with the next entry, as entryPos_ has already moved past this one.
        if (clock_.TickMs() - started_ < lookupLimitMs) return;
        lookup_->Cancel();
        lookupPending_ = false;
    }
    if (listPos_ < 0) return;
    if (lookup_ == nullptr) {
        listPos_ = -1;
        return;
    }
    for (;;) {
        // Tested afresh each round, as lists can be added or removed between steps. The first time
        // the end is reached starts phase 1 from list 0, the second ends the pass.
        if (size_t(listPos_) >= lists_.size()) {
            if (phase_ == 1) {
                listPos_ = -1;
                looked_.clear();
                return;
            }
            phase_ = 1;
            listPos_ = 0;
            entryPos_ = 0;
            continue;
        }
        CServerList& list = *lists_[size_t(listPos_)];
        while (entryPos_ < list.Size()) {
            // Moved on before the lookup starts, so a host that fails or times out is not tried
            // endlessly.
            const size_t at = entryPos_++;
            const CServerEntry& e = list.At(at);
            if (!Wants(e)) continue;
            resolvingList_ = &list;
            resolvingPos_ = at;
            // Copies, because the entry can move, change or vanish before the answer comes.
            resolving_ = e.Address();
            resolvingQueryPort_ = e.QueryPort();
            // Set before Start, so that an answer given from inside that call is not dropped as
            // unexpected.
            lookupPending_ = true;
            started_ = clock_.TickMs();
            looked_.insert(resolving_.host);
            ConsoleTrace("Resolving %s ... ", resolving_.host.c_str());
            // The number tells answers apart: if lookup 7 times out and 8 is running, a late
            // answer to 7 no longer matches ticket_ and is ignored.
            lookup_->Start(resolving_.host, [this, ticket = ++ticket_](uint32_t ip) { OnLookupDone(ticket, ip); });
            return;
        }
        ++listPos_;
        entryPos_ = 0;
    }
}

void CAllServerLists::OnLookupDone(uint64_t ticket, uint32_t ip) {
    if (!lookupPending_ || ticket != ticket_) return;
    lookupPending_ = false;
    ConsoleTrace("OK\n");
    // The list may have been removed during the lookup; the answer is then dropped and the pass
    // goes on.
    const int index = IndexOf(resolvingList_);
    // A failed lookup leaves the entry as it was, with any address it already had.
    if (ip != kIpNone && ip != 0 && index >= 0) {
        CServerList& list = *lists_[size_t(index)];
        // The entry that still holds the name looked up, where it was or
        // wherever it went meanwhile.
        auto same = [&](const CServerEntry& e) {
            // The old address must match too, so an entry changed meanwhile is not overwritten
            // with an answer to the earlier question.
            return e.Address().host == resolving_.host && e.Address().endpoint == resolving_.endpoint &&
                   e.QueryPort() == resolvingQueryPort_;
        };
        CServerEntry* entry = nullptr;
        // The old position is tried first, as it is usually right; the whole list is searched only
        // if the entry moved.
        if (resolvingPos_ < list.Size() && same(list.At(resolvingPos_))) entry = &list.At(resolvingPos_);
        for (size_t i = 0; entry == nullptr && i < list.Size(); ++i)
            if (same(list.At(i))) entry = &list.At(i);
        // An unchanged address is no change, so nobody is notified of one.
        if (entry != nullptr && entry->Address().endpoint.ip != ip) {
            // Starts from the address looked up, so host and port stay and only the IP is new.
            CHostAddress address = resolving_;
            address.endpoint.ip = ip;
            // When set, this hook makes the change instead of the list, so it has to update the
            // entry itself.
            if (changeServerAddr)
                changeServerAddr(list, *entry, address, resolvingQueryPort_);
            else
                list.ChangeServerAddr(*entry, address, resolvingQueryPort_);
        }
    }
    // Goes on at once with the next host, after a failure too, without waiting for the timer.
    ResolverStep();
}
