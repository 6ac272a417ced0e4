#pragma once
// Read-only reader of Steam's game cache files (".gcf", versions 5 and 6).
// The tables are mapped where they lie and stay mapped while the archive is
// open; file data is reached through short-lived views. Every offset, count
// and index taken from the file is checked against the file and its tables,
// so a damaged archive gives a failure text, never a read outside the file.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace GCF {

// Thrown by CMappedFile::MapView; the reason is in the failure text.
class CGCFException : public std::exception {
public:
    const char* what() const noexcept override { return "GCF view cannot be mapped"; }
};

// One directory item as listed by CGCFFile::ListItems.
struct ItemInfo {
    uint32_t index = 0;
    std::string path;  // folder names joined by backslashes; empty for the root
    uint32_t size = 0;
    bool folder = false;
};

// A file opened for reading whose byte ranges are mapped read-only on demand.
class CMappedFile {
public:
    CMappedFile() = default;
    virtual ~CMappedFile();
    CMappedFile(const CMappedFile&) = delete;
    CMappedFile& operator=(const CMappedFile&) = delete;

    // Closes what was open, then opens path (stored paths with "\" accepted,
    // folders and file matched ignoring case). False with the system's text.
    bool Open(const std::string& path);
    // Unmaps every view still mapped and closes the file.
    virtual void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Maps size bytes at offset and returns the address of the first one.
    // A range outside the file or refused by the system sets the failure text
    // and throws CGCFException.
    const uint8_t* MapView(uint64_t offset, uint64_t size);
    // Unmaps a view given out by MapView; false for an unknown address.
    bool ReleaseView(const void* address);

    uint64_t GetFileSize() const { return fileSize_; }
    const std::string& GetPath() const { return path_; }
    const std::string& GetFailureText() const { return failure_; }

protected:
    void SetFailureText(std::string text) { failure_ = std::move(text); }

private:
    struct View {
        void* base;
        size_t length;
    };
    int fd_ = -1;
    uint64_t fileSize_ = 0;
    std::string path_;
    std::string failure_;
    std::map<const void*, View> views_;  // by the address handed out
};

class CGCFFile : public CMappedFile {
public:
    // Opens and checks the archive; false with a failure text ("Invalid GCF
    // version number.", "Corrupt file." (also for more than a million items)
    // or the reason a table could not be mapped).
    bool Open(const std::string& path);
    // Closes the file and forgets its tables, whose views go with it.
    void Close() override;

    // Appends one record per directory item in item order, the root first.
    void ListItems(std::vector<ItemInfo>& items) const;
    // Index of the first block entry of the file named name (own name, exact
    // bytes; the last match of a depth-first walk wins), or -1.
    int64_t FindFileByName(const std::string& name) const;
    // The whole data of the file whose first block entry is blockEntry,
    // following the block entries and the fragmentation map. False for -1, a
    // damaged chain or data that cannot be mapped.
    bool ReadFileData(int64_t blockEntry, std::string& data);
    // Name of an item in the name table; empty for the root and bad indexes.
    std::string GetItemName(uint32_t item) const;
    // Maps size bytes at offset within data block index (the range may run
    // on past the block); null when the block does not exist or the range
    // cannot be mapped. Release the result with ReleaseView.
    const uint8_t* MapBlock(uint32_t block, uint64_t offset, uint64_t size);

    uint32_t GetItemCount() const { return itemCount_; }
    uint32_t GetDataBlockCount() const { return dataBlockCount_; }
    uint32_t GetBlockSize() const { return blockSize_; }

private:
    struct Section {
        uint64_t offset = 0;
        uint64_t size = 0;
        const uint8_t* data = nullptr;
        std::string_view Bytes() const { return {reinterpret_cast<const char*>(data), data ? size_t(size) : 0}; }
    };
    // Word index of a mapped section (little-endian); 0 outside it.
    static uint32_t Word(const Section& section, uint64_t index);
    // Maps size bytes at offset as the next section; throws like MapView.
    const uint8_t* MapSection(Section& section, uint64_t offset, uint64_t size);
    void Reset();

    uint32_t ItemField(uint32_t item, size_t field) const;
    uint32_t EntryField(uint32_t entry, size_t field) const;

    Section header_, blockEntryHeader_, blockEntries_, fragMapHeader_, fragMap_;
    Section blockEntryMapHeader_, blockEntryMap_, directoryHeader_, directoryEntries_;
    Section names_, info1_, info2_, copies_, locals_, directoryMapHeader_, directoryMap_;
    Section checksumHeader_, checksumMapHeader_, checksumMap_, dataBlockHeader_;

    uint32_t version_ = 0;
    uint32_t headerBlockCount_ = 0;  // marks a missing previous block entry
    uint32_t blockEntryCount_ = 0;
    uint32_t fragMapCount_ = 0;
    uint32_t itemCount_ = 0;
    uint32_t dataBlockCount_ = 0;
    uint32_t blockSize_ = 0;
    uint64_t firstBlockOffset_ = 0;
};

}  // namespace GCF
