// The archive form of the player ID database and the main file's life:
// loading, saving with a backup, and never writing over a file it could not
// read.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "foundation/data/Archive.h"
#include "foundation/text/Str.h"
#include "platform/AtomicFile.h"
#include "rcon/playerdb/WONIDDatabase.h"

namespace {

// Added to the main file's full path when that file cannot be read: "wonid.db5" leads to
// "wonid.db5.recovered".
constexpr const char* kRecoveredSuffix = ".recovered";
// GameSpy IDs lose their number in the archive; they live in this text file.
constexpr const char* kGameSpySuffix = ".gamespy";

// Bytes the smallest entry record of a version takes: an ID or WONID, the
// name count, an empty comment and the type.
size_t MinRecordBytes(uint32_t version) {
    // Two bytes of name count, one for the empty comment and one for the type. Version 1 adds a
    // four-byte WONID, 8 in all; version 3 has the banned byte as well, 9; version 4 drops the
    // WONID for an ID of at least its kind byte, 6.
    size_t bytes = 2 + 1 + 1;
    if (version < 4) bytes += 4;
    if (version >= 3) bytes += 1;
    if (version >= 4) bytes += 1;
    return bytes;
}

std::string ErrnoText(int err) { return CStr(std::strerror(err)); }

std::string FullPath(const std::string& path) {
    // An absolute path keeps the save target in place if the working folder changes later. On an
    // error the path is used as given.
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    return ec ? path : full.lexically_normal().string();
}

}  // namespace

// ---- records -------------------------------------------------------------

void SerializeGlobalPlayerID(Archive& ar, CGlobalPlayerID& id) {
    // The locals start with the ID's own values, so the same Field calls write them when storing
    // and overwrite them when loading. The kind byte comes first because it decides which fields
    // follow.
    uint8_t kind = id.GetKind();
    uint8_t x = id.GetSteamX(), y = id.GetSteamY();
    uint32_t value = id.GetValue();
    uint8_t digest[CGlobalPlayerID::kDigestSize];
    ar.Field(kind);
    switch (kind) {
        case CGlobalPlayerID::kIP:
        case CGlobalPlayerID::kWONID:
        case CGlobalPlayerID::kUT2003:
            ar.Field(value);
            break;
        case CGlobalPlayerID::kSteam:
            ar.Field(x);
            ar.Field(y);
            ar.Field(value);
            break;
        case CGlobalPlayerID::kBF1942:
            if (ar.IsStoring()) {
                ar.Writer().WriteBytes(id.GetDigest(), sizeof digest);
            } else {
                ar.Reader().ReadBytes(digest, sizeof digest);
                id = CGlobalPlayerID::MakeBF1942(digest);
            }
            return;
        default:  // none, GameSpy and unknown kinds carry nothing more
            // Cleared because value still holds the number the ID had before loading, and Make
            // below would take it over.
            value = 0;
            break;
    }
    // Storing leaves the ID untouched; WriteArchive relies on that when it passes entries of a
    // const database.
    if (ar.IsLoading()) id = kind == CGlobalPlayerID::kSteam ? CGlobalPlayerID::MakeSteam(x, y, value)
                                                            : CGlobalPlayerID::Make(kind, value);
}

void SerializeWONIDEntry(Archive& ar, uint32_t version, CWONIDEntry& entry) {
    // Storing has one format, the current one, whatever version the caller names.
    if (ar.IsStoring()) version = kWONIDArchiveVersion;
    if (version < 4) {
        // Before version 4 a record starts with a bare 32-bit WONID. From version 4 the full ID
        // stands at the end of the record instead.
        uint32_t wonid = entry.id.GetValue();
        ar.Field(wonid);
        if (ar.IsLoading()) entry.id.SetWONID(wonid);
    }
    // Names past kWONIDMaxNames are not stored, which also keeps the count within 16 bits.
    uint16_t nameCount = uint16_t(std::min(entry.names.size(), kWONIDMaxNames));
    ar.Field(nameCount);
    if (ar.IsLoading()) {
        if (nameCount > kWONIDMaxNames) ar.Reader().Fail("name count above 32767");
        // A name takes at least one byte, so a larger count means damage. Both checks come before
        // the resize, so that a false count cannot ask for a large allocation.
        if (nameCount > ar.Reader().Remaining()) ar.Reader().Fail("name count exceeds the bytes left");
        entry.names.resize(nameCount);
    }
    for (uint16_t i = 0; i < nameCount; ++i) ar.Field(entry.names[i]);
    ar.Field(entry.comment);
    uint8_t type = entry.type;
    ar.Field(type);
    entry.type = WONIDEntryType(type);
    if (version >= 3) {
        ar.Field(entry.banned);
        // Any loaded value other than 0 becomes 1.
        entry.banned = entry.banned ? 1 : 0;
    }
    if (version >= 4) SerializeGlobalPlayerID(ar, entry.id);
}

// ---- the whole archive ---------------------------------------------------

void CWONIDDatabase::Serialize(Archive& ar) {
    if (ar.IsStoring()) {
        version_ = kWONIDArchiveVersion;
        WriteArchive(ar.Writer(), nullptr);
        return;
    }
    ArchiveReader& r = ar.Reader();
    const uint32_t version = r.ReadU32();
    if (version == 0 || version > kWONIDArchiveVersion) {
        char what[64];
        snprintf(what, sizeof what, "unsupported version %u", version);
        r.Fail(what);
    }
    // Version 1 holds the entry count in 16 bits, later versions in 32.
    const uint32_t count = version > 1 ? r.ReadU32() : r.ReadU16();
    // Dividing avoids the overflow that count times size could have. With 60 bytes left in a
    // version 4 file, at most 60 / 6 = 10 entries pass, and Reserve below is never asked for more
    // than the data can hold.
    if (count > r.Remaining() / MinRecordBytes(version)) r.Fail("entry count exceeds the bytes left");
    // Read aside, so that a damaged file changes nothing.
    WONIDEntryTable entries;
    entries.Reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        CWONIDEntry entry;
        SerializeWONIDEntry(ar, version, entry);
        // A record whose ID is not valid is still read in full, so that the next one starts at the
        // right byte, and is then dropped. When an ID occurs twice, the later record replaces the
        // earlier.
        if (entry.id.IsValid()) *entries.FindOrAdd(entry.id).first = std::move(entry);
    }
    // The archive is the whole file: bytes after it mean damage, refused
    // before anything is taken.
    if (r.Remaining() != 0) r.Fail("bytes after the last entry");
    entries_ = std::move(entries);
    version_ = version;
}

// Without flush the whole archive stays in w for the caller to take. With flush it leaves in
// pieces, and a false from flush stops the writing and is passed on.
bool CWONIDDatabase::WriteArchive(ArchiveWriter& w, const Sink& flush) const {
    Archive ar(w);
    w.WriteU32(kWONIDArchiveVersion);
    // Sorted by ID, so the same entries give the same bytes whatever order the table holds them
    // in.
    const std::vector<const CWONIDEntry*> sorted = SortedEntries();
    w.WriteU32(uint32_t(sorted.size()));
    for (const CWONIDEntry* entry : sorted) {
        SerializeWONIDEntry(ar, kWONIDArchiveVersion, const_cast<CWONIDEntry&>(*entry));
        // Checked after a whole entry, so a piece can be longer than kPieceBytes but never ends
        // inside a record.
        if (flush && w.Size() >= kPieceBytes && !flush(w.Take())) return false;
    }
    // The last piece goes out here; for an empty database it is the only one, holding just version
    // and count.
    return !flush || flush(w.Take());
}

std::string CWONIDDatabase::ToArchiveBytes() const {
    ArchiveWriter writer;
    Archive ar(writer);
    // Serialize is not const because it also loads. When storing it leaves the entries in place
    // but sets version_ to the current version.
    const_cast<CWONIDDatabase*>(this)->Serialize(ar);
    return writer.Take();
}

std::string CWONIDDatabase::ReadArchiveBytes(std::string_view bytes) {
    ArchiveReader reader(bytes);
    Archive ar(reader);
    // A damaged archive surfaces as ArchiveError and becomes the returned text; an empty text
    // means success. On an error entries_ and version_ are still the old ones, since Serialize
    // assigns them last.
    try {
        Serialize(ar);
    } catch (const ArchiveError& e) {
        return e.what();
    }
    return {};
}

// ---- the files -----------------------------------------------------------

std::string CWONIDDatabase::Load(const std::string& path, bool main) {
    isMain_ = main;
    // Forgets the recovery file of an earlier load; otherwise SaveTarget would go on sending saves
    // there.
    recoveryPath_.clear();
    const std::string full = FullPath(path);
    std::string bytes;
    const int err = platform::ReadWholeFile(full, bytes, kWONIDMaxFileBytes);
    if (err == ENOENT) {
        if (!main) return StrFormat("Can't open file '%s'", path.c_str());
        path_ = full;
        // O_EXCL leaves a file alone that appeared since the read. The new file has no bytes,
        // which a later load takes as an empty database.
        const int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
        return {};
    }
    std::string error = err ? ErrnoText(err) : std::string();
    if (!err) {
        path_ = full;
        // Handled apart from the archive reader, which would refuse a file without a version
        // number as damaged.
        if (bytes.empty()) {
            entries_.Clear();  // as a first start leaves it
        } else {
            error = ReadArchiveBytes(bytes);
        }
        // An error in the companion file is reported, but the entries of the archive are already
        // in place by then.
        if (error.empty()) return LoadCompanion(full);
    }
    if (!main) return StrFormat("Can't read '%s': %s", path.c_str(), error.c_str());

    // The main file is damaged or unreadable: keep it as it is for the user
    // to look at, and keep this run's IDs beside it.
    path_ = full;
    recoveryPath_ = full + kRecoveredSuffix;
    entries_.Clear();
    std::string message = StrFormat(
        "The player ID database '%s' could not be read (%s). It is left unchanged; "
        "this run's player IDs are saved to '%s'.",
        full.c_str(), error.c_str(), recoveryPath_.c_str());
    std::string recovered;
    // A recovery file that is missing, unreadable or empty is passed over without a word; on the
    // first failed load there is normally none yet.
    if (platform::ReadWholeFile(recoveryPath_, recovered, kWONIDMaxFileBytes) == 0 && !recovered.empty()) {
        std::string recoveryError = ReadArchiveBytes(recovered);
        if (recoveryError.empty()) recoveryError = LoadCompanion(recoveryPath_);
        message += recoveryError.empty() ? " The player IDs an earlier run saved there were loaded."
                                         : " That file could not be read either: " + recoveryError;
    }
    return message;
}

std::string CWONIDDatabase::SaveTarget() const { return recoveryPath_.empty() ? path_ : recoveryPath_; }

std::string CWONIDDatabase::Save(const std::string& path) {
    std::string target = path.empty() ? SaveTarget() : FullPath(path);
    // With no path given and none set by a load there is nowhere to save, and that counts as
    // success.
    if (target.empty()) return {};
    // Never over the main file that could not be read.
    if (!recoveryPath_.empty() && target + kRecoveredSuffix == recoveryPath_) target = recoveryPath_;

    // Written in pieces: no copy of the whole file in memory. The old file
    // stays as the backup.
    version_ = kWONIDArchiveVersion;
    ArchiveWriter pieces;
    const int err = platform::WriteFileAtomically(
        target, [&](const platform::PieceWriter& write) { return WriteArchive(pieces, write); }, 0644,
        platform::OldFile::KeepAsBackup);
    // The companion follows only after the archive is written, and is named after the real target,
    // so a recovery file gets its own.
    if (err == 0) return SaveCompanion(target);
    return StrFormat("%s: %s", target.c_str(), ErrnoText(err).c_str());
}

std::string CWONIDDatabase::LoadCompanion(const std::string& archivePath) {
    const std::string companion = archivePath + kGameSpySuffix;
    std::string bytes;
    const int err = platform::ReadWholeFile(companion, bytes, kWONIDMaxFileBytes);
    // No companion is the normal state of a database without GameSpy IDs.
    if (err == ENOENT) return {};
    if (err) return StrFormat("Can't read '%s': %s", companion.c_str(), ErrnoText(err).c_str());
    // Read into a database of its own and then merged, so that the entries just loaded from the
    // archive stay.
    CWONIDDatabase gameSpy(clock_);
    std::string error = gameSpy.ReadTextBytes(bytes);
    Merge(gameSpy);
    return error.empty() ? error : StrFormat("'%s': %s", companion.c_str(), error.c_str());
}

std::string CWONIDDatabase::SaveCompanion(const std::string& archivePath) const {
    const std::string companion = archivePath + kGameSpySuffix;
    bool any = false;
    entries_.ForEach([&](const CWONIDEntry& e) { any = any || e.id.GetKind() == CGlobalPlayerID::kGameSpy; });
    if (any) return SaveTextFile(companion, true);
    // With no GameSpy ID left, an old companion must go, or the next load would bring its removed
    // IDs back. One that was never there is no error.
    if (unlink(companion.c_str()) != 0 && errno != ENOENT)
        return StrFormat("%s: %s", companion.c_str(), ErrnoText(errno).c_str());
    return {};
}
