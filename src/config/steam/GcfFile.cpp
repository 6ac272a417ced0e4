/*
 * Opens a Steam cache archive, lists its directory and extracts files from it. CMappedFile owns
 * the descriptor and the live views, and checks each range before mapping it. CGCFFile::Open walks
 * the tables in file order, because counts in earlier ones place the later ones, and leaves them
 * mapped as Sections read through Word. FindFileByName then turns a name into a block entry, and
 * ReadFileData follows the chain from that entry into a string. A CGCFException from MapView is
 * caught in Open and MapBlock, which return false or null and leave the reason in the failure
 * text.
 */
#include "config/steam/GcfFile.h"

#include "config/games/ArchiveBytes.h"
#include "foundation/data/ByteReader.h"
#include "foundation/files/Files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <string_view>
#include <system_error>
#include <unordered_set>

namespace GCF {

namespace {

constexpr uint32_t kIgnoredEntryFlags = 0x200F0000;
// Parent value that ends a chain; ListItems takes a path as complete only when it arrives here.
constexpr uint32_t kNoParent = 0xFFFFFFFF;
// This bound is what stops ListItems on a loop of parent links.
constexpr uint32_t kMaxPathDepth = 256;

// Directory entry and block entry fields, as 32-bit word indexes.
enum ItemWord { kNameOffset = 0, kItemSize = 1, kItemFlags = 3, kParent = 4, kNext = 5, kFirstChild = 6 };
enum EntryWord { kEntryFlags = 0, kDataSize = 2, kFirstBlock = 3, kNextEntry = 4, kPrevEntry = 5, kEntryItem = 6 };

// These are 64-bit so that products with a 32-bit count widen first; 28 bytes times some 154
// million entries would already wrap in 32 bits.
constexpr uint64_t kItemWords = 7;
constexpr uint64_t kEntryWords = 7;
// Far beyond the largest real archive; more items would only cost minutes
// and gigabytes before the archive proved useless.
constexpr uint32_t kMaxItems = 1'000'000;

// The system's allocation granularity for views, asked once per run.
uint64_t Granularity() {
    static const uint64_t page = [] {
        long size = sysconf(_SC_PAGESIZE);
        // sysconf gives -1 on failure, which as an unsigned divisor would spoil the rounding in
        // MapView.
        return size > 0 ? uint64_t(size) : uint64_t(4096);
    }();
    return page;
}

std::string SystemText(int error) { return std::system_category().message(error); }

}  // namespace

// ---------------------------------------------------------------- CMappedFile

CMappedFile::~CMappedFile() { Close(); }

bool CMappedFile::Open(const std::string& path) {
    // This call is virtual: on a CGCFFile it also resets the tables, so no section keeps a pointer
    // into the former file.
    Close();
    failure_.clear();
    std::string native = ResolvePathNoCase(path);
    // Non-blocking so that a FIFO in place of an archive cannot hang the open.
    int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        failure_ = SystemText(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        // The text is taken before close, which may change errno.
        failure_ = SystemText(errno);
        ::close(fd);
        return false;
    }
    // A folder can be opened read-only without an error, so the type has to be tested here.
    if (!S_ISREG(st.st_mode)) {
        failure_ = S_ISDIR(st.st_mode) ? SystemText(EISDIR) : "Not a regular file.";
        ::close(fd);
        return false;
    }
    // Members are set only after the last check, so the failing paths above close their own
    // descriptor and IsOpen stays false.
    fd_ = fd;
    fileSize_ = uint64_t(st.st_size);
    path_ = path;
    return true;
}

// The base destructor runs this version even for a CGCFFile, so the release of views and
// descriptor must not depend on an override.
void CMappedFile::Close() {
    for (auto& [address, view] : views_) munmap(view.base, view.length);
    views_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    fileSize_ = 0;
    path_.clear();
}

// The range test subtracts size from the file size only after size is known to be no larger, so
// neither side can wrap. Views are independent: two calls for the same range give two mappings,
// each released by its own address.
const uint8_t* CMappedFile::MapView(uint64_t offset, uint64_t size) {
    if (fd_ < 0) {
        failure_ = SystemText(EBADF);
        throw CGCFException();
    }
    // Mapping beyond the end of the file would fault on access (SIGBUS), so
    // ranges are held to the size the file had when it was opened.
    if (size == 0 || size > fileSize_ || offset > fileSize_ - size) {
        failure_ = "Attempt to read past the end of the file.";
        throw CGCFException();
    }
    // mmap wants a page-aligned file offset, so the view starts earlier than asked. With 4096-byte
    // pages, offset 5000 and size 100 give start 4096 and length 1004, and the caller receives
    // base + 904.
    uint64_t start = offset - offset % Granularity();
    uint64_t length = size + (offset - start);
    // Matters where size_t is narrower than 64 bits, as the cast below would cut the length short.
    if (length > SIZE_MAX) {
        failure_ = SystemText(ENOMEM);
        throw CGCFException();
    }
    void* base = mmap(nullptr, size_t(length), PROT_READ, MAP_PRIVATE, fd_, off_t(start));
    if (base == MAP_FAILED) {
        failure_ = SystemText(errno);
        throw CGCFException();
    }
    const uint8_t* address = static_cast<const uint8_t*>(base) + (offset - start);
    // munmap needs the true base and length, which the returned address alone does not tell.
    views_[address] = View{base, size_t(length)};
    return address;
}

bool CMappedFile::ReleaseView(const void* address) {
    auto it = views_.find(address);
    if (it == views_.end()) return false;
    // Copied first, because erase destroys the element.
    View view = it->second;
    views_.erase(it);
    return munmap(view.base, view.length) == 0;
}

// ------------------------------------------------------------------- CGCFFile

void CGCFFile::Reset() {
    // A new Section member must join this list, or it would keep a pointer to unmapped memory
    // after Close.
    for (Section* s : {&header_, &blockEntryHeader_, &blockEntries_, &fragMapHeader_, &fragMap_,
                       &blockEntryMapHeader_, &blockEntryMap_, &directoryHeader_, &directoryEntries_,
                       &names_, &info1_, &info2_, &copies_, &locals_, &directoryMapHeader_,
                       &directoryMap_, &checksumHeader_, &checksumMapHeader_, &checksumMap_,
                       &dataBlockHeader_})
        *s = Section();
    // Zero counts make lookups on a closed archive come back empty instead of reading tables.
    version_ = headerBlockCount_ = blockEntryCount_ = fragMapCount_ = itemCount_ = 0;
    dataBlockCount_ = blockSize_ = 0;
    firstBlockOffset_ = 0;
}

// Records the size as well as the pointer, since Open steps to the next table by section.size. An
// empty table needs its own branch because MapView refuses a size of 0.
const uint8_t* CGCFFile::MapSection(Section& section, uint64_t offset, uint64_t size) {
    section.offset = offset;
    section.size = size;
    if (size == 0) {
        // Nothing to map, but the section must still start inside the file.
        if (offset > GetFileSize()) {
            SetFailureText("Attempt to read past the end of the file.");
            throw CGCFException();
        }
        section.data = nullptr;
    } else {
        section.data = MapView(offset, size);
    }
    return section.data;
}

void CGCFFile::Close() {
    CMappedFile::Close();
    Reset();
}

bool CGCFFile::Open(const std::string& path) {
    if (!CMappedFile::Open(path)) {
        if (GetFailureText().empty()) SetFailureText("Failed to open GCF file.");
        return false;
    }
    // Closes the archive, keeping text or else the reason MapView gave.
    const auto fail = [this](const char* text) {
        if (text) SetFailureText(text);
        // Close leaves the failure text alone, so the reason can still be read afterwards.
        Close();
        return false;
    };
    try {
        // Mapping the fixed header also rejects a file shorter than 44 bytes.
        MapSection(header_, 0, 44);
        version_ = Word(header_, 2);
        if (version_ != 5 && version_ != 6) return fail("Invalid GCF version number.");
        headerBlockCount_ = Word(header_, 9);
        // Counts are 32-bit, sizes 64-bit: no product below can overflow.
        uint64_t pos = 44;
        MapSection(blockEntryHeader_, pos, 32);
        blockEntryCount_ = Word(blockEntryHeader_, 0);
        pos += 32;
        MapSection(blockEntries_, pos, 4 * kEntryWords * blockEntryCount_);
        pos += blockEntries_.size;
        MapSection(fragMapHeader_, pos, 16);
        fragMapCount_ = Word(fragMapHeader_, 0);
        pos += 16;
        MapSection(fragMap_, pos, 4ull * fragMapCount_);
        pos += fragMap_.size;
        // In version 6 the directory follows the fragmentation map directly, and these two
        // sections stay empty.
        if (version_ == 5) {
            MapSection(blockEntryMapHeader_, pos, 20);
            const uint32_t count = Word(blockEntryMapHeader_, 0);
            pos += 20;
            MapSection(blockEntryMap_, pos, 8ull * count);
            pos += blockEntryMap_.size;
        }
        const uint64_t directory = pos;
        MapSection(directoryHeader_, pos, 56);
        itemCount_ = Word(directoryHeader_, 3);
        // Tested before the item tables are mapped and before the listing and the search allocate
        // memory per item.
        if (itemCount_ > kMaxItems) return fail("Corrupt file.");
        const uint32_t directorySize = Word(directoryHeader_, 6);
        const uint32_t nameSize = Word(directoryHeader_, 7);
        const uint32_t info1Count = Word(directoryHeader_, 8);
        const uint32_t copyCount = Word(directoryHeader_, 9);
        const uint32_t localCount = Word(directoryHeader_, 10);
        pos += 56;
        MapSection(directoryEntries_, pos, 4 * kItemWords * itemCount_);
        pos += directoryEntries_.size;
        MapSection(names_, pos, nameSize);
        pos += nameSize;
        // info2_ has one word per item, so its length comes from the item count and not from a
        // field of its own.
        for (auto [section, count] : {std::pair{&info1_, info1Count}, std::pair{&info2_, itemCount_},
                                      std::pair{&copies_, copyCount}, std::pair{&locals_, localCount}}) {
            MapSection(*section, pos, 4ull * count);
            pos += section->size;
        }
        // The directory's own size field says where it ends, so the position is set from its start
        // and not from the running sum.
        pos = directory + directorySize;
        MapSection(directoryMapHeader_, pos, 8);
        pos += 8;
        MapSection(directoryMap_, pos, 4ull * itemCount_);
        pos += directoryMap_.size;
        const uint64_t checksums = pos;
        MapSection(checksumHeader_, pos, 8);
        const uint32_t checksumSize = Word(checksumHeader_, 1);
        pos += 8;
        MapSection(checksumMapHeader_, pos, 16);
        // The map holds 8-byte and 4-byte records: counts of 10 and 25 give 80 + 100 = 180 bytes.
        const uint64_t checksumMapSize = 8ull * Word(checksumMapHeader_, 2) + 4ull * Word(checksumMapHeader_, 3);
        pos += 16;
        MapSection(checksumMap_, pos, checksumMapSize);
        // checksumSize is counted from behind the 8-byte checksum header, hence the added 8.
        MapSection(dataBlockHeader_, checksums + 8 + checksumSize, 24);
        dataBlockCount_ = Word(dataBlockHeader_, 1);
        blockSize_ = Word(dataBlockHeader_, 2);
        firstBlockOffset_ = Word(dataBlockHeader_, 3);
        // Once this holds, each block index below dataBlockCount_ lies wholly inside the file,
        // which MapBlock relies on. Even with 32-bit maxima in all three fields the sum stays
        // below 2^64.
        if (firstBlockOffset_ + uint64_t(dataBlockCount_) * blockSize_ > GetFileSize()) return fail("Corrupt file.");
    } catch (const CGCFException&) {
        return fail(nullptr);
    }
    return true;
}

// The index guard keeps index * 4 from wrapping size_t before the seek. Since 0 also stands for
// "outside", callers for whom 0 is a real value must check the index first, as ReadFileData does
// for the fragmentation map.
uint32_t CGCFFile::Word(const Section& section, uint64_t index) {
    ByteReader reader(section.Bytes());
    uint32_t value = 0;
    return index <= SIZE_MAX / 4 && reader.Seek(size_t(index * 4)) && reader.ReadU32LE(value) ? value : 0;
}

// Item 2, field kParent is word 2 * 7 + 4 = 18, at byte 72 of the table.
uint32_t CGCFFile::ItemField(uint32_t item, size_t field) const {
    return Word(directoryEntries_, item * kItemWords + field);
}

uint32_t CGCFFile::EntryField(uint32_t entry, size_t field) const {
    return Word(blockEntries_, entry * kEntryWords + field);
}

namespace {

// Name at offset in a name table; empty outside the table.
std::string_view NameAt(std::string_view table, uint32_t offset) {
    std::string_view name;
    return NameInTable(table, offset, name) ? name : std::string_view();
}

}  // namespace

std::string CGCFFile::GetItemName(uint32_t item) const {
    if (item == 0 || item >= itemCount_) return {};
    return std::string(NameAt(names_.Bytes(), ItemField(item, kNameOffset)));
}

void CGCFFile::ListItems(std::vector<ItemInfo>& items) const {
    items.reserve(items.size() + itemCount_);
    std::vector<uint32_t> ancestors;
    for (uint32_t i = 0; i < itemCount_; ++i) {
        ItemInfo info;
        info.index = i;
        info.path = GetItemName(i);
        info.size = ItemField(i, kItemSize);
        // A flags word of 0 marks a folder; FindFileByName uses the same test to skip folders.
        info.folder = ItemField(i, kItemFlags) == 0;
        // Ancestors up to the root. A chain that does not reach it (a loop, an
        // index outside the table, or deeper than any real archive) is
        // damaged: such an item is listed under its own name only.
        ancestors.clear();
        uint32_t parent = ItemField(i, kParent);
        while (parent != kNoParent && parent < itemCount_ && ancestors.size() < kMaxPathDepth) {
            ancestors.push_back(parent);
            parent = ItemField(parent, kParent);
        }
        if (parent == kNoParent) {
            for (uint32_t ancestor : ancestors) {
                // Ancestors run from the nearest outwards, so each name goes in front: "c" becomes
                // "b\c", then "a\b\c". The root has an empty name and adds nothing.
                std::string name = GetItemName(ancestor);
                if (!name.empty()) info.path = info.path.empty() ? name : name + '\\' + info.path;
            }
        }
        items.push_back(std::move(info));
    }
}

int64_t CGCFFile::FindFileByName(const std::string& name) const {
    // The walk starts at item 0, which would lie outside an empty seen vector.
    if (itemCount_ == 0) return -1;
    // Depth first: an item, then its children, then its next sibling. Every
    // item is visited once, so damaged links cannot loop.
    std::vector<bool> seen(itemCount_);
    std::vector<uint32_t> pending{0};
    int64_t match = -1;
    while (!pending.empty()) {
        uint32_t item = pending.back();
        pending.pop_back();
        // Damaged links can push an item more than once, so the test belongs here, where items are
        // taken off.
        if (seen[item]) continue;
        seen[item] = true;
        if (ItemField(item, kItemFlags) != 0 && item != 0 &&
            NameAt(names_.Bytes(), ItemField(item, kNameOffset)) == name)
            match = item;
        uint32_t next = ItemField(item, kNext);
        uint32_t child = ItemField(item, kFirstChild);
        // Pushed before the child so that the child comes off the stack first. Link 0 means none,
        // since the root is nobody's child or sibling.
        if (next != 0 && next < itemCount_) pending.push_back(next);
        if (child != 0 && child < itemCount_) pending.push_back(child);
    }
    if (match < 0) return -1;

    // Entries past the table would read as zeros and could pass for entries of item 0, so the
    // header's count is capped by the table's.
    const uint32_t limit = std::min(headerBlockCount_, blockEntryCount_);
    for (uint32_t entry = 0; entry < limit; ++entry) {
        if (EntryField(entry, kEntryFlags) == kIgnoredEntryFlags || EntryField(entry, kEntryItem) != match)
            continue;
        // Walk back to the file's first block entry.
        for (uint32_t steps = 0; EntryField(entry, kPrevEntry) != headerBlockCount_; ++steps) {
            uint32_t prev = EntryField(entry, kPrevEntry);
            // A chain with more steps than there are entries must be a loop; an index outside the
            // table is damage as well.
            if (prev >= blockEntryCount_ || steps >= blockEntryCount_) return -1;
            entry = prev;
        }
        return entry;
    }
    return -1;
}

const uint8_t* CGCFFile::MapBlock(uint32_t block, uint64_t offset, uint64_t size) {
    // Bounding offset by the file size keeps the sum below from wrapping; MapView then checks the
    // exact range.
    if (block >= dataBlockCount_ || offset > GetFileSize()) return nullptr;
    try {
        // With the first block at 8192 and blocks of 8192 bytes, block 3 starts at 8192 + 3 * 8192
        // = 32768.
        return MapView(firstBlockOffset_ + uint64_t(block) * blockSize_ + offset, size);
    } catch (const CGCFException&) {
        return nullptr;
    }
}

bool CGCFFile::ReadFileData(int64_t blockEntry, std::string& data) {
    data.clear();
    // The -1 of a failed FindFileByName ends here, with the failure text left unchanged.
    if (blockEntry < 0 || blockEntry >= blockEntryCount_) return false;
    auto corrupt = [&] {
        SetFailureText("Corrupt file.");
        data.clear();
        return false;
    };
    // Entries belong to the file as long as they carry this item index.
    const uint32_t item = EntryField(uint32_t(blockEntry), kEntryItem);
    // Each data block and each block entry is used at most once, which bounds
    // the work and the buffer by the size of the file whatever the links say.
    std::unordered_set<uint32_t> used;
    uint64_t blocksLeft = dataBlockCount_;
    uint64_t entriesLeft = blockEntryCount_;
    uint32_t entry = uint32_t(blockEntry);
    for (;;) {
        if (entriesLeft-- == 0) return corrupt();
        uint64_t remaining = EntryField(entry, kDataSize);
        uint32_t block = EntryField(entry, kFirstBlock);
        // Refuses a declared size that the unused blocks cannot hold before copying any of this
        // entry. With a block size of 0, a non-empty entry fails here, so take below is at least
        // 1.
        if (remaining > blocksLeft * blockSize_) return corrupt();
        while (remaining > 0) {
            // Collect a run of consecutive blocks and copy it through one view.
            const uint32_t runStart = block;
            uint64_t runBytes = 0;
            for (;;) {
                if (block >= dataBlockCount_ || blocksLeft == 0 || !used.insert(block).second) return corrupt();
                --blocksLeft;
                // Only an entry's last block may be partly used. For 20000 bytes in 8192-byte
                // blocks 5, 6 and 9, the first run copies 16384 bytes from 5 and 6, the second the
                // remaining 3616 from 9.
                uint64_t take = std::min<uint64_t>(remaining, blockSize_);
                runBytes += take;
                remaining -= take;
                // Leaves before the map is read, so the link stored for the last block does not
                // matter.
                if (remaining == 0) break;
                // Word would give 0 for an index outside the map, and block 0 would be taken as
                // the next one.
                if (block >= fragMapCount_) return corrupt();
                uint32_t next = Word(fragMap_, block);
                bool contiguous = next == block + 1;
                // Set before leaving the loop, so the next run starts at the block the map names.
                block = next;
                if (!contiguous) break;
            }
            const uint8_t* view = MapBlock(runStart, 0, runBytes);
            // MapView has already set the failure text, so corrupt() is not used here.
            if (!view) {
                data.clear();
                return false;
            }
            data.append(reinterpret_cast<const char*>(view), size_t(runBytes));
            // Released after each run, so a large file does not pile up mappings until Close.
            ReleaseView(view);
        }
        // The next block entry of the same file, if any.
        uint32_t next = EntryField(entry, kNextEntry);
        // The chain ends normally at an index outside the table, at the header's block count, or
        // at an entry of another item.
        if (next >= blockEntryCount_ || next == headerBlockCount_ || EntryField(next, kEntryItem) != item)
            return true;
        entry = next;
    }
}

}  // namespace GCF
