#pragma once
// The player ID database: for each global player ID the names seen with it, a
// comment, a classification and a banned mark. One program-wide instance,
// g_WONIDDatabase, is loaded at start-up and saved by the orderly shutdown;
// editors, merges and imports use further instances that never save
// themselves.
//
// Its files, all listing the entries sorted by ID so that two saves of one
// database compare byte for byte:
//  - the archive "wonid.db5" (versions 1 to 5 read, 5 written), rotated to
//    ".backup" on every save and written through a flushed temporary file;
//    GameSpy IDs, which the archive cannot hold, are kept beside it in a text
//    file (archive path + ".gamespy");
//  - the editable text form, banned.cfg and a MySQL dump.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/GlobalPlayerID.h"
#include "rcon/playerdb/WONIDEntryTable.h"
#include "model/ModelServices.h"
#include "model/UserInterface.h"
#include "platform/Clock.h"

class Archive;
class ArchiveWriter;

class CWONIDDatabase : public core::IPlayerIdDatabase {
public:
    // The clock gives the date in the text form's header.
    explicit CWONIDDatabase(const platform::Clock& clock = platform::CurrentClock());
    ~CWONIDDatabase() override;
    CWONIDDatabase(const CWONIDDatabase&) = delete;
    // Entries and version from other; path and the main role stay.
    CWONIDDatabase& operator=(const CWONIDDatabase& other);

    // ---- entries ----
    const CWONIDEntry* Find(const CGlobalPlayerID& id) const;
    CWONIDEntry* Find(const CGlobalPlayerID& id);
    // The stored entry with its type changed; null when none is stored.
    CWONIDEntry* SetType(const CGlobalPlayerID& id, WONIDEntryType type);
    bool Remove(const CGlobalPlayerID& id);
    // Stores a copy under the entry's ID; an invalid ID stores nothing.
    void Put(const CWONIDEntry& entry);
    void Put(CWONIDEntry&& entry);
    void AddName(const CGlobalPlayerID& id, std::string_view name, bool replaceAll, bool markAutoAdded) override;
    void MarkBanned(const CGlobalPlayerID& id, std::string_view reason);
    void Merge(const CWONIDDatabase& other);
    void Clear() { entries_.Clear(); }

    const WONIDEntryTable& Entries() const { return entries_; }
    // Calls f(CWONIDEntry&) for every entry; f keeps each entry's ID.
    template <class F>
    void ForEachEntry(F&& f) {
        entries_.ForEach(f);
    }
    size_t Size() const { return entries_.Size(); }
    // The entries sorted by ID: the order every file lists them in.
    std::vector<const CWONIDEntry*> SortedEntries() const;

    uint32_t Version() const { return version_; }
    const std::string& Path() const { return path_; }
    bool IsMain() const { return isMain_; }
    void SetPath(std::string path) { path_ = std::move(path); }

    // ---- the archive ----
    // Reads or writes the archive form. Reading refuses (ArchiveError, the
    // entries untouched) a version other than 1 to 5 and a damaged record.
    void Serialize(Archive& ar);
    std::string ToArchiveBytes() const;
    // Replaces the entries with those of an archive; the error text, empty
    // on success (then nothing changed).
    std::string ReadArchiveBytes(std::string_view bytes);

    // Reads an archive file and sets the path and the main role. With main,
    // a missing file is created empty; a file that exists but cannot be read
    // loads nothing and is never saved over: Save without a path then writes
    // path + ".recovered" instead, after this run took up what an earlier
    // run saved there. Returns the text to tell the user, empty when all is
    // well.
    std::string Load(const std::string& path, bool main);
    // Writes the archive to path (or to Path() when empty) through a flushed
    // temporary file; the file it replaces becomes path + ".backup". Returns
    // "<file>: <reason>" when a file could not be written, empty on success.
    std::string Save(const std::string& path = {});
    // The orderly shutdown's save: only the main database saves itself.
    std::string SaveOnExit() { return isMain_ ? Save() : std::string(); }
    // Where Save without a path writes; empty for none.
    std::string SaveTarget() const;

    // ---- the other files; each returns an error text, empty on success ----
    std::string SaveText(const std::string& path) const;
    std::string TextBytes() const;
    // Replaces the entries with those of a text file; on an error the
    // entries read before the failing line stay.
    std::string LoadText(const std::string& path);
    std::string ReadTextBytes(std::string_view bytes);
    std::string ExportBannedCfg(const std::string& path) const;
    std::string BannedCfgBytes() const;
    // Marks the IDs of a banned.cfg's permanent bans as banned with reason.
    void ImportBannedCfg(const std::string& path, std::string_view reason);
    void ReadBannedCfgBytes(std::string_view bytes, std::string_view reason);
    std::string ExportSQL(const std::string& path) const;
    std::string SQLBytes() const;

private:
    // Pieces of a file handed to a sink as they fill; false from the sink
    // stops the writing.
    using Sink = std::function<bool(std::string_view)>;
    static constexpr size_t kPieceBytes = 64 * 1024;
    // The archive form into w, handed to flush (when given) in pieces.
    bool WriteArchive(ArchiveWriter& w, const Sink& flush) const;
    bool WriteText(bool gameSpyOnly, const Sink& sink) const;
    std::string TextBytesOf(bool gameSpyOnly) const;
    std::string SaveTextFile(const std::string& path, bool gameSpyOnly) const;
    // One line of the text form into current; the error text, empty when read.
    std::string ReadTextLine(std::string_view line, int number, CWONIDEntry& current,
                             std::vector<std::string>& items);
    std::string LoadCompanion(const std::string& archivePath);
    std::string SaveCompanion(const std::string& archivePath) const;

    const platform::Clock& clock_;
    uint32_t version_ = 5;
    std::string path_;
    WONIDEntryTable entries_;
    bool isMain_ = false;
    // Set when the main file could not be read: the file this run saves to.
    std::string recoveryPath_;
};

// ---- file details shared with tests and fuzzers ----
inline constexpr uint32_t kWONIDArchiveVersion = 5;
// Names an archive record can hold.
inline constexpr size_t kWONIDMaxNames = 32767;
// Largest archive or text file read, and the longest text line.
inline constexpr size_t kWONIDMaxFileBytes = size_t(256) << 20;
inline constexpr size_t kWONIDMaxLineBytes = size_t(1) << 20;

// One entry record of the archive form at version (1 to 5).
void SerializeWONIDEntry(Archive& ar, uint32_t version, CWONIDEntry& entry);
// The ID record: the kind byte and the fields the kind uses.
void SerializeGlobalPlayerID(Archive& ar, CGlobalPlayerID& id);
// A single-quoted SQL text that keeps its value in the default and the
// ANSI_QUOTES modes and cannot end early in any mode.
std::string QuoteSQLText(std::string_view text);

// The program's player ID database.
extern CWONIDDatabase g_WONIDDatabase;

// Start-up: shows the progress text, then loads the newest "wonid.db%d" of
// folder (5 down to 1; none: a new wonid.db5) as the main database; an older
// version is saved as wonid.db5 and left as it was. A file that could not be
// read is reported to the user; the text is returned too (empty when all is
// well).
std::string LoadWONIDDatabase(CWONIDDatabase& database, const std::filesystem::path& folder,
                              core::IUserInterface& ui);
