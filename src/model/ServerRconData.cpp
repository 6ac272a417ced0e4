/*
 * Keeps a bounded cache of a server's console and log lines and links an arriving line to the
 * earlier one it answers or repeats. AddLine trims the cache, stores a copy, lets MatchAnswer set
 * states, origins and duplicate flags, and announces the copy last, so listeners see the finished
 * line. Forget takes leaving lines out of bytes_, and changes_ rises with each change of the
 * cache's structure, so that AddLine notices a listener that altered it. Beside the cache stand
 * the RCON status, the ban lists and the archived map list.
 */
#include "model/ServerRconData.h"

#include <algorithm>

#include "model/ServerState.h"
#include "foundation/events/DebugLog.h"
#include "foundation/settings/RegistrySettings.h"

namespace {

constexpr int kGameBF1942 = 16;
constexpr int kGameHL2 = 40;

}  // namespace

const CEndpoint& CServerRconData::Address() const { return owner_.Address(); }

void CServerRconData::Reset() {
    lines_.clear();
    bytes_ = 0;
    // Makes an AddLine that is still announcing skip its hook, as its line is gone. announcing_ is
    // left alone, so a Reset from a listener does not open the cache to nested lines.
    ++changes_;
    lastLogTime = lastAnswerTime = 0;
    challengeRequestTime = 0;
    challenge = 0;
    playersRequestTime = 0;
    ipBans.clear();
    idBans.clear();
    ipBansTime = idBansTime = 0;
    maps.clear();
    mapsTime = 0;
    logging = 0;
    loggingTime = 0;
    rconStatus = kRconStatusUnknown;
    rconStatusCount = 0;
    rconStatusTime = 0;
    printMode = 2;
    statusCommandTime = 0;
}

bool CServerRconData::AddLine(const CServerLogLine& line, bool match) {
    if (announcing_) {
        g_DebugLog.Write("RCON line of %s added while its arrival is announced; dropped: %.200s\n",
                         owner_.Address().Format().c_str(), line.text.c_str());
        return false;
    }
    // A stored limit read as a negative number counts as 0.
    static thread_local CCachedDwordSetting cacheLimit{"Settings", "RconCache", kDefaultCacheLimit};
    const int32_t limit = std::max<int32_t>(0, int32_t(cacheLimit.Get()));
    // Counts the lines before the new one: with a limit of 100 and 103 lines cached, 3 go and the
    // push then makes 101.
    size_t drop = lines_.size() > size_t(limit) ? lines_.size() - size_t(limit) : 0;
    for (size_t i = 0; i < drop; ++i) Forget(lines_[i]);
    for (; drop < lines_.size() && bytes_ + line.text.size() > kMaxCacheBytes; ++drop) Forget(lines_[drop]);
    lines_.erase(lines_.begin(), lines_.begin() + ptrdiff_t(drop));
    lines_.push_back(line);
    bytes_ += line.text.size();
    ++changes_;
    const size_t index = lines_.size() - 1;
    if (!line.IsCommand() && match) MatchAnswer(lines_[index], line);

    // The listeners see the stored copy. One that removes lines meanwhile
    // takes it from the hook after it.
    struct Announcing {
        // Clears the flag on every way out, a throwing listener included; left set, it would make
        // AddLine refuse all later lines.
        bool& flag;
        explicit Announcing(bool& f) : flag(f) { flag = true; }
        ~Announcing() { flag = false; }
    } announcing(announcing_);
    const uint64_t before = changes_;
    preRcvRconData.Fire(nullptr, reinterpret_cast<intptr_t>(&lines_[index]), 0);
    const auto& hook = owner_.Context().rcvRconData;
    if (hook && changes_ == before) hook(owner_, lines_[index]);
    return true;
}

// The text may have changed through ElementAt since it was counted; the min keeps the unsigned
// total from wrapping.
void CServerRconData::Forget(const CServerLogLine& line) { bytes_ -= std::min(bytes_, line.text.size()); }

void CServerRconData::MatchAnswer(CServerLogLine& added, const CServerLogLine& given) {
    // Everything before the new line, newest first.
    const size_t count = lines_.size() - 1;
    const int kind = owner_.GetGameKind();

    if (kind == kGameBF1942) {
        // The newest command takes the line, however old it is and even if already answered, so
        // several lines of one reply share its origin.
        for (size_t i = count; i-- > 0;)
            if (lines_[i].IsCommand()) {
                lines_[i].SetState(kStateAnswered);
                added.SetOrigin(lines_[i].GetOrigin());
                break;
            }
        return;
    }

    CLogEvent* event = given.kind == RLK_LOG ? added.event.get() : nullptr;
    if (given.kind != 0 || (given.flags & kLineProbe)) {
        CServerLogLine* waiting = nullptr;
        for (size_t i = count; i-- > 0;) {
            CServerLogLine& l = lines_[i];
            // The first line too old ends the search: for a new line at 10000, one at 7001 is
            // still looked at, one at 7000 is not.
            if (added.time - l.time >= kAnswerWindowMs) break;
            if (event) {
                // A log line from the stream that reports an RCON command repeats the cached
                // command of equal text; one that came another way repeats a stream line of equal
                // text. The later of the two gets the flag.
                if (event->flags & kEventFromLogStream) {
                    if (!l.IsCommand()) continue;
                    if (event->kind != LOGEVENT_RCON) break;
                    if (event->args[0] == l.text) {
                        event->flags |= kEventDuplicate;
                        added.SetOrigin(l.GetOrigin());
                        break;
                    }
                } else if (l.event && (l.event->flags & kEventFromLogStream) && l.GetText() == added.GetText()) {
                    event->flags |= kEventDuplicate;
                    break;
                }
            } else if (l.GetState() == kStateWaiting && (l.kind == given.kind || (l.flags & kLineProbe))) {
                waiting = &l;  // the oldest waiting one in the window wins
            }
        }
        // Marking the command answered takes it out of the next search, so of two alike waiting
        // commands the older gets the first reply and the newer the second.
        if (waiting) {
            waiting->SetState(kStateAnswered);
            added.SetOrigin(waiting->GetOrigin());
        }
    }

    if (kind == kGameHL2 && added.event) {
        size_t i = count;
        while (i > 0 && !lines_[i - 1].IsCommand()) --i;
        // Looks through the whole latest run of adjacent commands without stopping at a match, so
        // if several texts occur in the event, the oldest command gives the origin.
        for (; i > 0 && lines_[i - 1].IsCommand(); --i) {
            const CServerLogLine& l = lines_[i - 1];
            if (added.event->args[0].find(l.text) != std::string::npos) {
                added.event->flags |= kEventDuplicate;
                added.SetOrigin(l.GetOrigin());
            }
        }
    }
}

void CServerRconData::RemoveAt(size_t start, size_t count) {
    if (start >= lines_.size()) return;
    count = std::min(count, lines_.size() - start);
    for (size_t i = start; i < start + count; ++i) Forget(lines_[i]);
    lines_.erase(lines_.begin() + ptrdiff_t(start), lines_.begin() + ptrdiff_t(start + count));
    ++changes_;
}

bool CServerRconData::SetAnswerType(int32_t status) {
    if (status != rconStatus) {
        rconStatus = status;
        rconStatusCount = 1;
        rconStatusTime = owner_.Context().Now();
        return true;
    }
    if (rconStatusCount < INT32_MAX) ++rconStatusCount;
    return false;
}

void CServerRconData::AddMap(std::string_view listed, std::string_view map) {
    for (const RconMapEntry& m : maps)
        if (m.listed == listed) return;
    maps.push_back({std::string(listed), std::string(map)});
}

void CServerRconData::SortBanLists() {
    auto byIdLargestFirst = [](const RconBanRecord& a, const RconBanRecord& b) {
        return CGlobalPlayerID::Greater(a.id, b.id);
    };
    std::stable_sort(idBans.begin(), idBans.end(), byIdLargestFirst);
    std::stable_sort(ipBans.begin(), ipBans.end(), byIdLargestFirst);
}

void CServerRconData::SerializeMaps(Archive& ar) {
    int64_t time = mapsTime.Value();
    ar.Field(time);
    if (ar.IsStoring()) {
        ar.Writer().WriteI32(int32_t(std::min<size_t>(maps.size(), INT32_MAX)));
        for (RconMapEntry& m : maps) {
            ar.Field(m.listed);
            ar.Field(m.map);
        }
        return;
    }
    ArchiveReader& in = ar.Reader();
    const int32_t n = in.ReadI32();
    // Two counted strings take at least two bytes.
    if (n < 0) in.Fail("negative map count");
    if (size_t(n) > in.Remaining() / 2) in.Fail("map count beyond the data");
    // Filled aside, so that a read that throws leaves maps and mapsTime as they were.
    std::vector<RconMapEntry> loaded(static_cast<size_t>(n));
    for (RconMapEntry& m : loaded) {
        ar.Field(m.listed);
        ar.Field(m.map);
    }
    maps = std::move(loaded);
    mapsTime = time;
}
