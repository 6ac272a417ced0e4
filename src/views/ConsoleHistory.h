#pragma once
// The RCON console's command history: the command box's items, newest
// first, kept in "View\RconConsoleCommandHistory" as one command-line list.
#include <string>
#include <string_view>
#include <vector>

class ConsoleHistory {
public:
    // The stored value is read up to this many bytes.
    static constexpr size_t kMaxStoredBytes = 16384;

    // The stored items (empty ones left out).
    static std::vector<std::string> Load();
    static void Save(const std::vector<std::string>& items);

    // What Send does to the items: the first one beginning with sent
    // (ignoring case) goes, and sent comes first.
    static void Add(std::vector<std::string>& items, std::string_view sent);
    // Add on the stored items, as they are now (another copy of the
    // program may have changed them since they were shown), and stores
    // them; the items.
    static std::vector<std::string> Record(std::string_view sent);
    // Takes the item out of the stored items as they are now.
    static void Forget(std::string_view item);
};
