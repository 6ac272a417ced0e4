#pragma once
// Two-letter country codes (ISO 3166-1 alpha-2) with their English names and
// flag images, for the server list, the details views and the player list.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct CountryNameEntry {
    const char* code;  // two upper-case letters
    const char* name;  // English, UTF-8
};

// Debian's iso-codes country list, compiled in at build time, sorted by code.
std::span<const CountryNameEntry> IsoCountryNames();

// Where the flag images live (Debian's famfamfam-flag-png): one file per
// code, "<code in lower case>.png", 16 × 11 pixels; the views scale them to
// kFlagWidth × kFlagHeight.
inline constexpr std::string_view kDefaultFlagFolder = "/usr/share/flags/countries/16x11";
inline constexpr int kFlagWidth = 21;
inline constexpr int kFlagHeight = 14;

class CCountry {
public:
    std::string code;      // two upper-case letters
    std::string name;      // empty when no name is known
    std::string flagFile;  // path of the flag image; empty when there is none

    bool HasFlag() const { return !flagFile.empty(); }
    // "Germany (DE)"
    std::string GetDisplayName() const;
};

class CCountryTable {
public:
    static constexpr int kSlots = 26 * 26;

    CCountryTable();
    CCountryTable(const CCountryTable&) = delete;
    CCountryTable& operator=(const CCountryTable&) = delete;

    // Slot of a code of exactly two letters A-Z in either case; else -1.
    static int CodeToIndex(std::string_view code);
    static std::string IndexToCode(int slot);

    // Builds the table afresh: first a record for every code with a flag
    // image in flagFolder, in order of the codes, then the names, each naming
    // its code's record (created when missing) unless it has a name already.
    // Writes the time spent on the names to the console trace.
    void Init(std::string_view flagFolder = kDefaultFlagFolder,
              std::span<const CountryNameEntry> names = IsoCountryNames());

    // Position of the code's record; -1 when the code is invalid or absent.
    int Find(std::string_view code) const;
    // The code's record, created when missing; null for an invalid code. The
    // table holds at most one record per slot, so records never move.
    CCountry* Add(std::string_view code);

    int GetCount() const { return static_cast<int>(records_.size()); }
    const CCountry& operator[](int index) const { return records_[static_cast<size_t>(index)]; }
    const CCountry* Get(std::string_view code) const;
    const std::vector<CCountry>& Records() const { return records_; }

    // The flag image file of the code; empty when there is none.
    std::string GetFlagFile(std::string_view code) const;
    // The English name of the code; empty when unknown.
    std::string GetName(std::string_view code) const;

private:
    std::vector<CCountry> records_;
    std::array<int16_t, kSlots> index_;
};

// The program's country table, built once at start-up.
extern CCountryTable g_CountryTable;

// The English name of the code's country in the program's table, or "".
std::string GetCountryName(std::string_view code);
