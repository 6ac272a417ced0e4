/*
 * Fills in a join's record from bytes, writes it back out, and answers the variables that are
 * computed from it. Store and Load both go through Serialize, whose loading half must read the
 * fields in the order the storing half writes them. RULE and DURATION are callbacks that hold a
 * raw pointer to their record, so a copy and an assignment, including the one that ends a load,
 * bind them again to the object that now holds the data.
 */
#include "launch/ConnectInfo.h"

#include "foundation/events/DebugLog.h"
#include "foundation/settings/RegistrySettings.h"

namespace {

unsigned RecordRule(std::string_view, const std::vector<std::string>& args, std::string& value, void* data) {
    // RULE needs exactly one argument, the rule's name. A rule the server did not report still
    // counts as found and gives empty text.
    if (args.size() != 1) return 0;
    value = static_cast<const CConnectInfo*>(data)->rules.GetStringOr(args[0], "");
    return CVariableList::Found;
}

unsigned RecordDuration(std::string_view, const std::vector<std::string>& args, std::string& value, void* data) {
    const int64_t playTimeMs = static_cast<const CConnectInfo*>(data)->playTimeMs;
    return FormatDurationVariable(args, value, playTimeMs) ? unsigned(CVariableList::Found) : 0u;
}

}  // namespace

bool FormatDurationVariable(const std::vector<std::string>& args, std::string& value, int64_t playTimeMs) {
    if (args.size() > 1) return false;
    // "3" asks for three parts. Text that atoi reads as 0 and negative numbers end up as -1 below,
    // the same as no argument.
    const int parts = args.empty() ? -1 : std::atoi(args[0].c_str());
    value = CTimeMs(playTimeMs).FormatSpan(parts > 0 ? parts : -1);
    return true;
}

// A callback still bound to other would read other's rules, even after other is gone.
CConnectInfo::CConnectInfo(const CConnectInfo& other) : CVariableList(other), ConnectRecord(other) { BindComputed(); }

CConnectInfo& CConnectInfo::operator=(const CConnectInfo& other) {
    CVariableList::operator=(other);
    ConnectRecord::operator=(other);
    BindComputed();
    return *this;
}

void CConnectInfo::BindComputed() {
    // The callbacks cast the void pointer straight back to CConnectInfo, so it must be this type's
    // pointer: one to the ConnectRecord base could hold a different address.
    Rebind("RULE", &RecordRule, this);
    Rebind("DURATION", &RecordDuration, this);
}

void CConnectInfo::Serialize(Archive& ar) {
    if (ar.IsStoring()) {
        CVariableList::Serialize(ar);
        ArchiveWriter& w = ar.Writer();
        w.WriteI64(startTime.Value());
        w.WriteCount(killOnReturn.size());
        for (const platform::ProcessId& p : killOnReturn) w.WriteU32(static_cast<uint32_t>(p.pid));
        w.WriteString(savedNick);
        mircWindow.Serialize(ar);
        SerializeRuleList(ar, rules);
        w.WriteI32(desktopWidth);
        w.WriteI32(desktopHeight);
        // These come after the fields of the older layout, so a record that ends before them still
        // loads. With 3 processes, the loading half reads them only if 24 bytes are left.
        for (const platform::ProcessId& p : killOnReturn) w.WriteU64(p.startTime);
        w.WriteCount(gameFiles.size());
        for (const std::string& file : gameFiles) w.WriteString(file);
        return;
    }
    // Everything is read into a separate record, so an exception halfway leaves this one as it
    // was. The play time is not in the stream, so a load sets it back to 0.
    CConnectInfo loaded;
    loaded.CVariableList::Serialize(ar);
    ArchiveReader& r = ar.Reader();
    loaded.startTime = r.ReadI64();
    const uint32_t count = r.ReadCount(4);
    loaded.killOnReturn.resize(count);
    for (platform::ProcessId& p : loaded.killOnReturn) p.pid = r.ReadI32();
    loaded.savedNick = r.ReadString();
    loaded.mircWindow.Serialize(ar);
    SerializeRuleList(ar, loaded.rules);
    loaded.desktopWidth = r.ReadI32();
    loaded.desktopHeight = r.ReadI32();
    // Start times follow only in records this program wrote.
    if (r.Remaining() >= size_t(count) * 8)
        for (platform::ProcessId& p : loaded.killOnReturn) p.startTime = r.ReadU64();
    // A record that ends here has no file list, and gameFiles stays empty.
    if (r.Remaining() > 0) {
        // The smallest file name takes one byte.
        loaded.gameFiles.resize(r.ReadCount(1));
        for (std::string& file : loaded.gameFiles) file = r.ReadString();
    }
    *this = loaded;
}

bool CConnectInfo::Store() {
    ArchiveWriter writer;
    Archive ar(writer);
    Serialize(ar);
    return CRegistrySettings::WriteProtectedBinary(nullptr, kValueName, writer.Bytes());
}

bool CConnectInfo::Load() {
    std::string bytes;
    if (!CRegistrySettings::ReadProtectedBinary(nullptr, kValueName, bytes) || bytes.empty()) return false;
    // Only ArchiveError is turned into false; another exception reaches the caller.
    try {
        ArchiveReader reader(bytes);
        Archive ar(reader);
        Serialize(ar);
        return true;
    } catch (const ArchiveError& e) {
        g_DebugLog.Write("TmpConnectInfo unreadable: %s\n", e.what());
        return false;
    }
}

void CConnectInfo::Discard() { CRegistrySettings::DeleteValue(nullptr, kValueName); }

