#include "launch/ConnectInfo.h"

#include "foundation/events/DebugLog.h"
#include "foundation/settings/RegistrySettings.h"

namespace {

unsigned RecordRule(std::string_view, const std::vector<std::string>& args, std::string& value, void* data) {
    if (args.size() != 1) return 0;
    value = static_cast<const CConnectInfo*>(data)->rules.GetStringOr(args[0], "");
    return CVariableList::Found;
}

}  // namespace

CConnectInfo::CConnectInfo(const CConnectInfo& other)
    : CVariableList(other),
      rules(other.rules),
      startTime(other.startTime),
      killOnReturn(other.killOnReturn),
      savedNick(other.savedNick),
      mircWindow(other.mircWindow),
      desktopWidth(other.desktopWidth),
      desktopHeight(other.desktopHeight) {
    BindRules();
}

CConnectInfo& CConnectInfo::operator=(const CConnectInfo& other) {
    if (this == &other) return *this;
    CVariableList::operator=(other);
    rules = other.rules;
    startTime = other.startTime;
    killOnReturn = other.killOnReturn;
    savedNick = other.savedNick;
    mircWindow = other.mircWindow;
    desktopWidth = other.desktopWidth;
    desktopHeight = other.desktopHeight;
    BindRules();
    return *this;
}

void CConnectInfo::BindRules() { Rebind("RULE", &RecordRule, this); }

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
        for (const platform::ProcessId& p : killOnReturn) w.WriteU64(p.startTime);
        return;
    }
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

void CExeAppList::Serialize(Archive& ar) {
    if (ar.IsStoring()) {
        ArchiveWriter& w = ar.Writer();
        w.WriteU8(kVersion);
        w.WriteU32(static_cast<uint32_t>(entries.size()));
        for (ExeAppEntry& e : entries) {
            w.WriteString(e.file);
            w.WriteString(e.parameters);
            w.WriteU8(e.flags);
            e.priority.Serialize(ar);
            w.WriteString(e.requiredRule);
        }
        return;
    }
    ArchiveReader& r = ar.Reader();
    const uint8_t version = r.ReadU8();
    entries.clear();
    if (version > kVersion) return;
    // The smallest entry: two empty strings and the flags.
    const uint32_t count = r.ReadU32();
    if (count > r.Remaining() / 3) r.Fail("program count beyond the data");
    std::vector<ExeAppEntry> loaded(count);
    for (ExeAppEntry& e : loaded) {
        e.file = r.ReadString();
        e.parameters = r.ReadString();
        e.flags = r.ReadU8();
        if (version >= 1) e.priority.Serialize(ar);
        if (version >= 2) e.requiredRule = r.ReadString();
    }
    entries = std::move(loaded);
}

CExeAppList CExeAppList::Read() {
    CExeAppList list;
    try {
        CRegistrySettings::ReadExeAppList(list);
    } catch (const ArchiveError& e) {
        g_DebugLog.Write("ExeAppList unreadable: %s\n", e.what());
    }
    return list;
}
