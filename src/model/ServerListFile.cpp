// The native server list file, and saving, loading and deleting list files.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "model/ErrorLog.h"
#include "model/ServerList.h"
#include "model/ServerState.h"
#include "foundation/events/DebugLog.h"
#include "foundation/files/FileIO.h"
#include "foundation/files/Files.h"
#include "foundation/text/Str.h"
#include "platform/AtomicFile.h"
#include "platform/HeapPages.h"

namespace {

// A list file may hold up to 65535 entries of 100 KB; refuse files far beyond
// any real list rather than fill memory.
constexpr size_t kMaxListFileBytes = size_t(1) << 30;

// The smallest entry: a blob of one byte behind its length (v >= 9), or the
// empty host text and a port.
constexpr size_t kMinEntryBytes = 5;

// What the entry and state of a refreshed server take on the heap, about.
constexpr size_t kHeapBytesPerEntry = size_t(2) << 10;

// A save writes its file in pieces of about this size.
constexpr size_t kChunkBytes = size_t(1) << 20;

// An 8-bit count that escapes to 0xFF and a u16.
uint32_t SerializeByteCount(Archive& ar, size_t size) {
    if (ar.IsStoring()) {
        if (size < 0xFF) {
            ar.Writer().WriteU8(uint8_t(size));
        } else {
            ar.Writer().WriteU8(0xFF);
            ar.Writer().WriteU16(uint16_t(std::min<size_t>(size, 0xFFFE)));
        }
        return uint32_t(std::min<size_t>(size, 0xFFFE));
    }
    uint32_t n = ar.Reader().ReadU8();
    if (n == 0xFF) n = ar.Reader().ReadU16();
    return n;
}

// Reads size bytes at offset at; false when the file holds fewer.
bool ReadAt(int fd, char* data, size_t size, off_t at) {
    while (size > 0) {
        const ssize_t n = pread(fd, data, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
        at += n;
    }
    return true;
}

// Where a list goes whose file another program changed: "serverlist.sl28"
// -> "serverlist.kept.sl28" (a list file of its own, which a start in that
// folder loads), "serverlist.kept2.sl28", ...: the first name not taken.
std::filesystem::path KeptPath(const std::filesystem::path& file) {
    const std::string stem = file.stem().string();
    const std::string extension = file.extension().string();
    std::filesystem::path kept;
    std::error_code ec;
    for (int n = 1; n <= 100; ++n) {
        kept = file.parent_path() / (stem + ".kept" + (n > 1 ? std::to_string(n) : "") + extension);
        if (!std::filesystem::exists(kept, ec) && !ec) break;
    }
    return kept;
}

std::filesystem::path With(const std::filesystem::path& path, const char* suffix) {
    std::filesystem::path p = path;
    p += suffix;
    return p;
}

}  // namespace

std::filesystem::path CServerList::PathOf(const std::string& name) const {
    return services_->workDir / ToNativePath(name);
}

void CServerList::SerializeLanGames(Archive& ar) {
    const uint32_t n = SerializeByteCount(ar, lanSearchGames.size());
    if (ar.IsLoading()) {
        // a game takes its index and an array count at least
        if (n > ar.Reader().Remaining() / 6) ar.Reader().Fail("LAN search game count beyond the file");
        lanSearchGames.assign(n, CLanSearchGame());
    }
    for (uint32_t i = 0; i < n; ++i) {
        CLanSearchGame& g = lanSearchGames[i];
        ar.Field(g.game);
        uint32_t ranges = uint32_t(g.portRanges.size());
        ar.Count(ranges, 4);
        if (ar.IsLoading()) g.portRanges.assign(ranges, 0);
        for (uint32_t& r : g.portRanges) ar.Field(r);
    }
}

void CServerList::Serialize(Archive& ar, const ChunkSink& sink) {
    int32_t v = CServerEntry::kListFileVersion;
    ar.Field(v);
    if (v >= 6) ar.Field(displayName);
    if (v >= 13) {
        uint8_t type = uint8_t(listType);
        ar.Field(type);
        listType = type;
        if (listType == kLanSearch) {
            ar.Field(lanSearch.periodicSearch);
            ar.Field(lanSearch.autoDeleteSilent);
            SerializeLanGames(ar);
        }
    }
    if (v >= 19) {
        int filterVersion = CServerFilter::kVersion;
        filter.Serialize(ar, filterVersion);
        if (ar.IsLoading() && (filterVersion < 0 || filterVersion > CServerFilter::kVersion))
            ar.Reader().Fail("unknown filter version");
        searchParams.Serialize(ar);
    }
    if (v >= 21) {
        uint8_t on = autoDelete ? 1 : 0;
        ar.Field(on);
        autoDelete = on != 0;
        ar.Field(autoDeleteDays);
    }
    if (v >= 25) {
        int64_t t = webLastUpdate;
        ar.Field(t);
        webLastUpdate = t;
        ar.Field(webUpdateInterval);
        ar.Field(webUrl);
    }
    if (v >= 1 && v <= CServerEntry::kListFileVersion) SerializeEntries(ar, v, sink);
}

void CServerList::SerializeEntries(Archive& ar, int v, const ChunkSink& sink) {
    if (ar.IsStoring()) {
        ArchiveWriter& out = ar.Writer();
        const size_t n = entries_.size();
        if (n < kLongCount) {
            out.WriteU16(uint16_t(n));
        } else {
            out.WriteU16(uint16_t(kLongCount));
            out.WriteU32(uint32_t(n));
        }
        for (const auto& e : entries_) {
            e->SerializeWrapped(ar, v);
            if (sink && out.Size() >= kChunkBytes) sink(out);
        }
        return;
    }
    ArchiveReader& in = ar.Reader();
    uint32_t n = in.ReadU16();
    if (n == kLongCount && in.Remaining() >= 4) {
        // A 32-bit count follows, unless this is an older file of exactly
        // 65535 entries whose first blob length stands there.
        const std::string_view rest = in.Rest();
        const uint32_t next = uint32_t(uint8_t(rest[0])) | uint32_t(uint8_t(rest[1])) << 8 |
                              uint32_t(uint8_t(rest[2])) << 16 | uint32_t(uint8_t(rest[3])) << 24;
        if (next >= kLongCount) n = in.ReadU32();
    }
    if (n > in.Remaining() / kMinEntryBytes) in.Fail("entry count beyond the file");
    RemoveAll();
    // A large list's records go on huge pages: a fault for each 4 KB written
    // first costs much on virtual machines.
    const platform::HugePageHeapScope heap(size_t(n) * kHeapBytesPerEntry);
    entries_.reserve(n);
    std::string name;
    for (uint32_t i = 0; i < n; ++i) {
        auto e = std::make_unique<CServerEntry>(services_->registry);
        e->SerializeWrapped(ar, v, &name);
        if (e->IsValid() || IsPendingLookup(*e)) {
            // a merged entry is gone after Add
            const std::string address = e->Address().Format();
            if (!Add(e.release(), true)) ConsoleTrace("Warning: Duplicated Server found %s\n", address.c_str());
        } else {
            ConsoleTrace("Warning: Load: Invalid AddrPort found '%s'\n", name.c_str());
        }
    }
}

bool CServerList::Save(std::string* failure, std::filesystem::path* kept) {
    if (temporary || saveType == kNoFile || saveFile.empty()) return true;
    if (keepFile) {
        ConsoleTrace("Server list: %s could not be read at start; not written over\n", saveFile.c_str());
        return false;
    }
    std::string content;
    if (saveType == kFavsvrs || saveType == kSSLF) {
        if (services_->foreign != nullptr) content = services_->foreign->Export(*this, saveType);
        if (content.empty()) return true;
    } else if (saveType != kNative) {
        return true;
    }

    const std::filesystem::path file = PathOf(saveFile);
    std::string error;
    const int err = WriteSaveFile(file, kept, [&](const std::function<bool(std::string_view)>& write) {
        if (saveType != kNative) return write(content);
        ArchiveWriter writer;
        writer.Reserve(kChunkBytes + CServerEntry::kMaxBlobBytes + 8);
        bool written = true;
        auto sink = [&](ArchiveWriter& w) {
            written = written && write(w.Bytes());
            w.Truncate(0);
        };
        try {
            Archive ar(writer);
            Serialize(ar, sink);
            sink(writer);
        } catch (const ArchiveError& e) {
            error = e.what();
            return false;
        }
        return written;
    });
    if (err != 0) {
        if (error.empty()) error = std::strerror(err);
        if (failure) *failure = file.string() + ": " + error;
        if (services_->errors != nullptr)
            services_->errors->LogError("CServerList::Save", "%s: %s", file.c_str(), error.c_str());
        else
            ConsoleTrace("Server list: cannot save %s: %s\n", file.c_str(), error.c_str());
        return false;
    }
    return true;
}

int CServerList::WriteSaveFile(const std::filesystem::path& path, std::filesystem::path* kept,
                               const Producer& produce) {
    const bool known = savedPath_ == path;
    const bool changedElsewhere = known && platform::FileIdentity::OfPath(path) != savedId_;
    const std::filesystem::path target = changedElsewhere ? KeptPath(path) : path;
    // The bytes are held against the version this run read or wrote until
    // they differ; only then is a file written, that version's same part
    // copied into it first.
    const platform::HeldFile* const base = known && savedVersion_.IsOpen() ? &savedVersion_ : nullptr;
    off_t same = 0;
    std::string old;
    auto readBase = [&](off_t at, size_t size) {
        old.resize(size);
        return ReadAt(base->Fd(), old.data(), size, at);
    };
    std::optional<platform::AtomicFileWriter> writer;
    int err = 0;
    auto begin = [&] {
        writer.emplace(target, 0644, changedElsewhere ? platform::OldFile::Replace : platform::OldFile::KeepAsBackup);
        for (off_t at = 0; writer->IsOpen() && at < same;) {
            const size_t size = size_t(std::min<off_t>(same - at, off_t(kChunkBytes)));
            if (!readBase(at, size)) {
                err = EIO;
                return false;
            }
            if (!writer->Write(old)) break;
            at += off_t(size);
        }
        err = writer->Error();
        return err == 0;
    };
    if (base == nullptr && !begin()) return err;
    const bool produced = produce([&](std::string_view piece) {
        if (!writer) {
            if (readBase(same, piece.size()) && std::memcmp(old.data(), piece.data(), piece.size()) == 0) {
                same += off_t(piece.size());
                return true;
            }
            if (!begin()) return false;
        }
        if (writer->Write(piece)) return true;
        err = writer->Error();
        return false;
    });
    if (!produced) return err != 0 ? err : ECANCELED;
    if (!writer) {
        if (same == base->Size()) return 0;  // as it was: nothing to write
        if (!begin()) return err;
    }
    struct stat written {};
    if (!writer->Commit(&written)) return writer->Error();
    if (target != path) {
        ConsoleTrace("Server list: %s changed since it was read; the list is kept in %s\n", path.c_str(),
                     target.c_str());
        if (kept != nullptr) *kept = target;
        return 0;
    }
    savedPath_ = path;
    savedId_ = platform::FileIdentity::Of(written);
    savedVersion_.Open(path, savedId_);
    return 0;
}

std::string CServerList::ReadLoadFile(std::string& bytes, platform::FileIdentity& read) const {
    const std::filesystem::path file = PathOf(loadFile);
    std::error_code ec;
    if (loadFile.empty() || !std::filesystem::exists(file, ec)) return kFileNotFound;
    struct stat st {};
    if (const int err = platform::ReadWholeFile(file, bytes, kMaxListFileBytes, &st)) return platform::ReadErrorText(err);
    read = platform::FileIdentity::Of(st);
    return {};
}

std::string CServerList::ParseFormat(std::string_view bytes) {
    switch (loadType) {
        case kNative: {
            // A version this program does not know (a later program's list, or
            // damage) reads as nothing: refused, so it is never written over.
            if (bytes.size() >= 4) {
                const uint32_t v = ArchiveReader(bytes.substr(0, 4)).ReadU32();
                if (v < 1 || v > uint32_t(CServerEntry::kListFileVersion)) {
                    ConsoleTrace("Server list: %s: version %u\n", PathOf(loadFile).c_str(), v);
                    // Beyond any plausible version it is rather damage.
                    return v < 256 ? StrFormat("Unknown file version %u", v) : "Format Error (1)";
                }
            }
            try {
                ArchiveReader reader(bytes);
                Archive ar(reader);
                Serialize(ar);
                if (reader.Remaining() != 0) reader.Fail("bytes after the last entry");
            } catch (const ArchiveError& e) {
                ConsoleTrace("Server list: %s: %s\n", PathOf(loadFile).c_str(), e.what());
                return "Format Error (1)";
            }
            return {};
        }
        case kFavsvrs:
        case kSSLF:
        case kServerBrowserVdf:
            if (services_->foreign == nullptr) return "Invalid Internal Type";
            return services_->foreign->Read(*this, loadType, bytes);
        default: return "Invalid Internal Type";
    }
}

std::string CServerList::Parse(std::string_view bytes, bool keepPartial) {
    RemoveAll();
    // The rows are told once the file has read.
    IServerListObserver* const watching = std::exchange(observer_, nullptr);
    CServerStateRegistry& registry = services_->registry;
    registry.BeginRead();
    std::string error;
    try {
        error = ParseFormat(bytes);
    } catch (...) {
        RemoveAll();
        registry.EndRead(false);
        observer_ = watching;
        throw;
    }
    if (!error.empty() && !keepPartial) RemoveAll();
    // Entries on the read's own states go to the shared ones; only a file
    // that read whole gives them what it said.
    if (registry.HasReadOwnStates())
        for (const auto& entry : entries_)
            if (CServerState* shared = registry.SharedOf(entry->State())) entry->PointAt(shared);
    if (error.empty()) {
        registry.EndRead(true, [](CServerState& own, CServerState& shared) {
            CServerEntry::RestoreSnapshot(shared, own);
            shared.LookupLocation(true);
        });
        // The player database hears only of a file that read whole.
        for (const auto& entry : entries_) entry->State().AutoAppendPlayers(0xFFFF);
    } else {
        registry.EndRead(false);
    }
    observer_ = watching;
    if (observer_ != nullptr && !entries_.empty()) observer_->RowsInserted(0, int(entries_.size()) - 1);
    return error;
}

void CServerList::NoteSaveFile(const platform::FileIdentity& read) {
    savedVersion_.Close();
    savedPath_.clear();
    savedId_ = {};
    if (saveFile.empty() || saveType == kNoFile) return;
    savedPath_ = PathOf(saveFile);
    const std::filesystem::path loaded = PathOf(loadFile);
    std::error_code ec;
    if (loadType == saveType && (loaded == savedPath_ || std::filesystem::equivalent(loaded, savedPath_, ec))) {
        savedId_ = read;
        savedVersion_.Open(loaded, read);
    } else {
        savedId_ = platform::FileIdentity::OfPath(savedPath_);
    }
}

std::string CServerList::Load(bool keepPartial) {
    std::string bytes;
    platform::FileIdentity read;
    std::string error = ReadLoadFile(bytes, read);
    if (error.empty()) error = Parse(bytes, keepPartial);
    if (error.empty() || error == kFileNotFound) NoteSaveFile(read);
    return error;
}

std::string CServerList::Reload() {
    std::string bytes;
    platform::FileIdentity read;
    if (std::string error = ReadLoadFile(bytes, read); !error.empty()) return error;
    // A trial read first, so a damaged file never costs the entries the
    // list holds (which would then be saved over the file).
    {
        CServerList trial(*services_);
        trial.loadFile = loadFile;
        trial.loadType = loadType;
        if (std::string error = trial.Parse(bytes); !error.empty()) return error;
    }
    std::string error = Parse(bytes);
    if (error.empty()) NoteSaveFile(read);
    return error;
}

void CServerList::DeleteFiles() {
    // The list's own native files: the save file, where the controller's last
    // save went, and a native file it was read from. A file of another
    // program it was imported from is never touched. A file in the working
    // folder goes aside always, or the next start would load the list again;
    // one elsewhere only when the program made it (found at start, converted).
    std::vector<std::filesystem::path> own;
    auto take = [&](const std::string& name) {
        if (name.empty()) return;
        const std::filesystem::path file = PathOf(name);
        std::error_code ec;
        const bool inWorkDir = std::filesystem::equivalent(file.parent_path(), services_->workDir, ec);
        if (!filesExist && !inWorkDir) return;
        for (const auto& known : own)
            if (known == file) return;
        own.push_back(file);
    };
    // A save file named as the imported file is that other program's file.
    if (saveType == kNative && (loadType == kNative || saveFile != loadFile)) take(saveFile);
    if (loadType == kNative) take(loadFile);

    std::error_code ec;
    std::vector<std::filesystem::path> keptAside;
    for (const auto& file : own) {
        std::filesystem::remove(With(file, ".deleted"), ec);
        std::filesystem::remove(With(file, ".backup"), ec);
        std::filesystem::rename(file, With(file, ".deleted"), ec);
        if (!ec) {
            keptAside.push_back(With(file, ".deleted"));
        } else if (ec != std::errc::no_such_file_or_directory) {
            ConsoleTrace("Server list: cannot move %s aside: %s\n", file.c_str(), ec.message().c_str());
        }
    }
    // Older versions of the same list; a file just moved aside stays.
    auto removeUnlessKept = [&](const std::filesystem::path& p) {
        for (const auto& kept : keptAside)
            if (kept == p) return;
        std::filesystem::remove(p, ec);
    };
    for (const auto& file : own) {
        const std::string name = file.filename().string();
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos || name.size() != dot + 5) continue;
        const std::string ext = name.substr(dot + 1);
        if ((ext[0] != 's' && ext[0] != 'S') || (ext[1] != 'l' && ext[1] != 'L') || !isdigit(uint8_t(ext[2])) ||
            !isdigit(uint8_t(ext[3])))
            continue;
        const int v = (ext[2] - '0') * 10 + (ext[3] - '0');
        const std::filesystem::path base = file.parent_path() / name.substr(0, dot);
        for (int n = v - 1; n >= 0; --n) {
            const std::filesystem::path old = With(base, StrFormat(".sl%02d", n).c_str());
            removeUnlessKept(With(old, ".deleted"));
            removeUnlessKept(old);
            removeUnlessKept(With(old, ".backup"));
        }
    }
}
