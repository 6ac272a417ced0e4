#include "config/games/MapArchives.h"

#include "config/games/ArchiveBytes.h"
#include "config/games/ArchiveFile.h"

#include <algorithm>
#include <string_view>

namespace {

// Whether the reader starts with the four bytes of magic; moves past them.
bool ReadMagic(ByteReader& reader, std::string_view magic) {
    std::string_view bytes;
    return reader.ReadView(magic.size(), bytes) && bytes == magic;
}

// Fixed-size records of a table, read in chunks of a bounded size as the
// walk goes on, so a huge table never sits in memory whole.
class RecordTable {
public:
    RecordTable(CArchiveFile& file, uint64_t offset, size_t recordSize, uint64_t count)
        : file_(file), offset_(offset), recordSize_(recordSize), count_(count) {}

    // A reader over record index; false outside the table or when it cannot be read.
    bool Get(uint64_t index, ByteReader& record) {
        if (index >= count_) return false;
        if (index < first_ || index - first_ >= chunk_.size() / recordSize_) {
            const uint64_t count = std::min<uint64_t>(count_ - index, kChunkBytes / recordSize_);
            if (!file_.ReadAt(offset_ + index * recordSize_, size_t(count * recordSize_), chunk_)) return false;
            first_ = index;
        }
        ByteReader chunk(chunk_);
        std::string_view bytes;
        if (!chunk.Skip(size_t(index - first_) * recordSize_) || !chunk.ReadView(recordSize_, bytes)) return false;
        record = ByteReader(bytes);
        return true;
    }

private:
    static constexpr size_t kChunkBytes = 64 * 1024;
    CArchiveFile& file_;
    uint64_t offset_;
    size_t recordSize_;
    uint64_t count_;
    std::string chunk_;
    uint64_t first_ = 0;
};

}  // namespace

bool ReadPackFileNames(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    CArchiveFile file;
    ByteReader header;
    uint32_t directory = 0;
    if (!file.Open(path) || !file.Peek(0, 8, header) || !ReadMagic(header, "PACK") || !header.ReadU32LE(directory))
        return false;
    // The directory length field is not trusted: entries run to the end of the file.
    for (uint64_t pos = directory; pos <= file.Size() && file.Size() - pos >= 64; pos += 64) {
        ByteReader entry;
        std::string_view name;
        if (!file.Peek(pos, 64, entry) || !ReadNulPadded(entry, 56, name)) break;
        names.emplace_back(name);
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
    std::string bytes;
    if (!file.ReadAt(file.Size() - tail, tail, bytes)) return false;
    uint32_t directory = 0;
    bool found = false;
    for (size_t i = tail - kEndRecord + 1; i-- > 0 && !found;) {
        ByteReader end(bytes);
        uint32_t signature = 0, offset = 0;
        uint16_t commentLength = 0;
        found = end.Seek(i) && end.ReadU32LE(signature) && signature == 0x06054B50 && end.Skip(12) &&
                end.ReadU32LE(offset) && end.ReadU16LE(commentLength) && commentLength <= end.Remaining();
        if (found) directory = offset;
    }
    if (!found) return false;

    // Central directory headers, while their signature holds; a header or a
    // name cut off by the end of the file keeps the names read so far.
    uint64_t pos = directory;
    for (;;) {
        ByteReader header;
        uint32_t signature = 0;
        uint16_t nameLength = 0, extraLength = 0, commentLength = 0;
        if (!file.Peek(pos, 46, header) || !header.ReadU32LE(signature) || signature != 0x02014B50 ||
            !header.Skip(24) || !header.ReadU16LE(nameLength) || !header.ReadU16LE(extraLength) ||
            !header.ReadU16LE(commentLength))
            break;
        ByteReader name;
        if (!file.Peek(pos + 46, nameLength, name)) break;
        names.emplace_back(name.Rest());
        pos += 46ull + nameLength + extraLength + commentLength;
    }
    return true;
}

bool ReadLtarFileNames(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    CArchiveFile file;
    ByteReader header;
    uint32_t version = 0, nameSize = 0, folderCount = 0, fileCount = 0;
    if (!file.Open(path) || !file.Peek(0, 48, header) || !ReadMagic(header, "LTAR") || !header.ReadU32LE(version) ||
        version != 3 || !header.ReadU32LE(nameSize) || !header.ReadU32LE(folderCount) ||
        !header.ReadU32LE(fileCount))
        return false;
    // Name table, then file records of 32 bytes, then folder records of 16;
    // sized in 64 bits and checked against the file before anything is read.
    const uint64_t filesAt = 48ull + nameSize;
    const uint64_t foldersAt = filesAt + 32ull * fileCount;
    const uint64_t end = foldersAt + 16ull * folderCount;
    if (end > file.Size()) return false;
    RecordTable files(file, filesAt, 32, fileCount);
    RecordTable folders(file, foldersAt, 16, folderCount);

    // A name ends at its NUL or at the end of the table; names are looked up
    // through the file's window, so the table is never read whole either.
    constexpr uint64_t kMaxName = 64 * 1024;
    std::string folderName;
    auto nameAt = [&](uint32_t offset, std::string_view& name) {
        ByteReader text;
        if (offset >= nameSize ||
            !file.Peek(48ull + offset, size_t(std::min<uint64_t>(nameSize - offset, kMaxName)), text))
            return false;
        return ReadNulPadded(text, text.Size(), name);
    };
    // Folders own consecutive runs of file records; a count running past the
    // last record ends the listing, a name outside the table skips its entry.
    uint64_t next = 0;
    for (uint32_t f = 0; f < folderCount && next < fileCount; ++f) {
        ByteReader folder;
        uint32_t nameOffset = 0, count32 = 0;
        if (!folders.Get(f, folder) || !folder.ReadU32LE(nameOffset) || !folder.Skip(8) || !folder.ReadU32LE(count32)) {
            names.clear();
            return false;
        }
        std::string_view name;
        const bool folderNamed = nameAt(nameOffset, name);
        folderName.assign(name);  // the window may move while the files are read
        const uint64_t count = std::min<uint64_t>(count32, fileCount - next);
        for (uint64_t i = 0; i < count; ++i, ++next) {
            ByteReader record;
            uint32_t fileNameOffset = 0;
            if (!files.Get(next, record) || !record.ReadU32LE(fileNameOffset)) {
                names.clear();
                return false;
            }
            if (!folderNamed || !nameAt(fileNameOffset, name)) continue;
            std::string full;
            full.reserve(folderName.size() + 1 + name.size());
            full.append(folderName).append(1, '\\').append(name);
            names.push_back(std::move(full));
        }
    }
    return true;
}
