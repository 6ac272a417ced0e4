#include "config/games/MapArchives.h"

#include "config/games/ArchiveBytes.h"
#include "config/games/ArchiveFile.h"

#include <algorithm>
#include <cstring>
#include <string_view>

bool ReadPackFileNames(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    CArchiveFile file;
    if (!file.Open(path)) return false;
    const uint8_t* header = file.Peek(0, 8);
    if (!header || std::memcmp(header, "PACK", 4) != 0) return false;
    // The directory length field is not trusted: entries run to the end of the file.
    for (uint64_t pos = LoadLE32(header + 4); pos <= file.Size() && file.Size() - pos >= 64; pos += 64) {
        const uint8_t* entry = file.Peek(pos, 64);
        if (!entry) break;
        names.emplace_back(UntilNul(entry, 56));
    }
    return true;
}

bool ReadZipFileNames(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    CArchiveFile file;
    if (!file.Open(path)) return false;

    // The end-of-central-directory record is 22 bytes plus a comment of up to
    // 65535 bytes: search back for its signature as ZIP readers do, taking
    // the last one whose comment fits in the file.
    constexpr size_t kEndRecord = 22;
    if (file.Size() < kEndRecord) return false;
    const size_t tail = size_t(std::min<uint64_t>(file.Size(), kEndRecord + 0xFFFF));
    const uint64_t tailStart = file.Size() - tail;
    std::string bytes;
    if (!file.ReadAt(tailStart, tail, bytes)) return false;
    const uint8_t* t = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t found = std::string::npos;
    for (size_t i = tail - kEndRecord + 1; i-- > 0;) {
        if (LoadLE32(t + i) == 0x06054B50 && i + kEndRecord + LoadLE16(t + i + 20) <= tail) {
            found = i;
            break;
        }
    }
    if (found == std::string::npos) return false;

    // Central directory headers, while their signature holds; a header or a
    // name cut off by the end of the file keeps the names read so far.
    uint64_t pos = LoadLE32(t + found + 16);
    for (;;) {
        const uint8_t* header = file.Peek(pos, 46);
        if (!header || LoadLE32(header) != 0x02014B50) break;
        const uint16_t nameLength = LoadLE16(header + 28);
        const uint16_t extraLength = LoadLE16(header + 30);
        const uint16_t commentLength = LoadLE16(header + 32);
        const uint8_t* name = file.Peek(pos + 46, nameLength);
        if (!name) break;
        names.emplace_back(reinterpret_cast<const char*>(name), nameLength);
        pos += 46ull + nameLength + extraLength + commentLength;
    }
    return true;
}

bool ReadLtarFileNames(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    CArchiveFile file;
    if (!file.Open(path)) return false;
    const uint8_t* header = file.Peek(0, 48);
    if (!header || std::memcmp(header, "LTAR", 4) != 0 || LoadLE32(header + 4) != 3) return false;
    const uint32_t nameSize = LoadLE32(header + 8);
    const uint32_t folderCount = LoadLE32(header + 12);
    const uint32_t fileCount = LoadLE32(header + 16);
    // Name table, then file records of 32 bytes, then folder records of 16;
    // sized in 64 bits and checked against the file before anything is read.
    const uint64_t filesAt = 48ull + nameSize;
    const uint64_t foldersAt = filesAt + 32ull * fileCount;
    const uint64_t end = foldersAt + 16ull * folderCount;
    if (end > file.Size()) return false;
    std::string nameTable, fileRecords, folderRecords;
    if (!file.ReadAt(48, nameSize, nameTable) || !file.ReadAt(filesAt, size_t(32ull * fileCount), fileRecords) ||
        !file.ReadAt(foldersAt, size_t(16ull * folderCount), folderRecords))
        return false;

    auto nameAt = [&](uint32_t offset, std::string_view& name) {
        return NameInTable(reinterpret_cast<const uint8_t*>(nameTable.data()), nameTable.size(), offset, name);
    };
    const auto* folders = reinterpret_cast<const uint8_t*>(folderRecords.data());
    const auto* files = reinterpret_cast<const uint8_t*>(fileRecords.data());
    // Folders own consecutive runs of file records; a count running past the
    // last record ends the listing, a name outside the table skips its entry.
    uint64_t next = 0;
    for (uint32_t f = 0; f < folderCount && next < fileCount; ++f) {
        std::string_view folder;
        const bool folderNamed = nameAt(LoadLE32(folders + 16ull * f), folder);
        const uint64_t count = std::min<uint64_t>(LoadLE32(folders + 16ull * f + 12), fileCount - next);
        for (uint64_t i = 0; i < count; ++i, ++next) {
            std::string_view name;
            if (!folderNamed || !nameAt(LoadLE32(files + 32 * next), name)) continue;
            std::string full;
            full.reserve(folder.size() + 1 + name.size());
            full.append(folder).append(1, '\\').append(name);
            names.push_back(std::move(full));
        }
    }
    return true;
}
