#pragma once
// Small map archives written by the tests: PACK, ZIP (stored entries, with
// or without an archive comment) and LTAR.
#include "foundation/data/Crc32.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

inline void PutLE16(std::string& out, uint32_t v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
inline void PutLE32(std::string& out, uint32_t v) {
    PutLE16(out, v & 0xFFFF);
    PutLE16(out, v >> 16);
}

using ArchiveEntries = std::vector<std::pair<std::string, std::string>>;  // name, data

// PACK: "PACK", directory offset and length, the data, then 64-byte entries.
inline std::string MakePack(const ArchiveEntries& files) {
    std::string data, directory;
    for (const auto& [name, bytes] : files) {
        std::string field = name.substr(0, 56);
        field.resize(56, '\0');
        directory += field;
        PutLE32(directory, uint32_t(12 + data.size()));
        PutLE32(directory, uint32_t(bytes.size()));
        data += bytes;
    }
    std::string out = "PACK";
    PutLE32(out, uint32_t(12 + data.size()));
    PutLE32(out, uint32_t(directory.size()));
    return out + data + directory;
}

// ZIP with stored entries. Each central header carries a 4-byte extra field
// and a short file comment, which the reader must skip.
inline std::string MakeZip(const ArchiveEntries& files, const std::string& comment = "") {
    std::string out, central;
    for (const auto& [name, bytes] : files) {
        const uint32_t offset = uint32_t(out.size());
        const uint32_t crc = CCrc32::Compute(bytes);
        PutLE32(out, 0x04034B50);
        for (uint32_t v : {20u, 0u, 0u, 0u, 0x21u}) PutLE16(out, v);  // version, flags, stored, time, date
        PutLE32(out, crc);
        PutLE32(out, uint32_t(bytes.size()));
        PutLE32(out, uint32_t(bytes.size()));
        PutLE16(out, uint32_t(name.size()));
        PutLE16(out, 0);
        out += name + bytes;

        PutLE32(central, 0x02014B50);
        for (uint32_t v : {0x031Eu, 20u, 0u, 0u, 0u, 0x21u}) PutLE16(central, v);
        PutLE32(central, crc);
        PutLE32(central, uint32_t(bytes.size()));
        PutLE32(central, uint32_t(bytes.size()));
        PutLE16(central, uint32_t(name.size()));
        PutLE16(central, 4);  // extra field
        PutLE16(central, 2);  // file comment
        for (uint32_t v : {0u, 0u}) PutLE16(central, v);
        PutLE32(central, 0);
        PutLE32(central, offset);
        central += name;
        central += std::string("\xFE\xCA\0\0", 4);
        central += "fc";
    }
    const uint32_t centralOffset = uint32_t(out.size());
    out += central;
    PutLE32(out, 0x06054B50);
    for (uint32_t v : {0u, 0u, uint32_t(files.size()), uint32_t(files.size())}) PutLE16(out, v);
    PutLE32(out, uint32_t(central.size()));
    PutLE32(out, centralOffset);
    PutLE16(out, uint32_t(comment.size()));
    return out + comment;
}

// LTAR version 3: folders, each with its files' names.
struct LtarFolder {
    std::string name;
    std::vector<std::string> files;
};

inline std::string MakeLtar(const std::vector<LtarFolder>& folders) {
    std::string names, fileRecords, folderRecords;
    uint32_t fileCount = 0;
    for (const LtarFolder& folder : folders) {
        PutLE32(folderRecords, uint32_t(names.size()));
        names += folder.name + '\0';
        PutLE32(folderRecords, 0);
        PutLE32(folderRecords, 0);
        PutLE32(folderRecords, uint32_t(folder.files.size()));
        for (const std::string& file : folder.files) {
            PutLE32(fileRecords, uint32_t(names.size()));
            names += file + '\0';
            fileRecords.append(28, '\0');
            ++fileCount;
        }
    }
    std::string out = "LTAR";
    PutLE32(out, 3);
    PutLE32(out, uint32_t(names.size()));
    PutLE32(out, uint32_t(folders.size()));
    PutLE32(out, fileCount);
    out.append(48 - out.size(), '\0');
    return out + names + fileRecords + folderRecords;
}

}  // namespace testsupport
