#pragma once
// Writes small game cache archives (versions 5 and 6) for the tests: a tree
// of folders and files, data cut into blocks, optionally spread over several
// block entries per file and scattered so that files are fragmented.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class GcfTestArchive {
public:
    uint32_t version = 6;
    uint32_t blockSize = 16;
    uint32_t blocksPerEntry = 0xFFFFFFFF;  // a new block entry after this many blocks
    bool scatter = false;                  // store the data blocks in reverse order
    bool ignoredEntryFirst = false;        // an entry flagged 0x200F0000 that names the last file

    GcfTestArchive() { items_.push_back({"", 0xFFFFFFFF, true, {}}); }

    uint32_t AddFolder(uint32_t parent, const std::string& name) { return Add(parent, name, true, {}); }
    uint32_t AddFile(uint32_t parent, const std::string& name, const std::string& data) {
        return Add(parent, name, false, data);
    }

    // Where the last archive built keeps its first data block, its
    // fragmentation map entries and its directory entries (28 bytes each).
    uint64_t firstBlockOffset = 0;
    uint64_t fragMapOffset = 0;
    uint64_t itemsOffset = 0;

    std::string Build() {
        // Data blocks and block entries, file by file.
        struct Entry {
            uint32_t flags, offset, size, firstBlock, next, prev, item;
        };
        std::vector<Entry> entries;
        std::vector<std::string> blocks;        // logical order
        std::vector<uint32_t> nextBlock;        // logical next, or ~0 for the last of an entry
        std::vector<uint32_t> itemFirstEntry(items_.size(), 0xFFFFFFFF);
        if (ignoredEntryFirst) entries.push_back({0x200F0000, 0, 0, 0, 0, 0, LastFile()});
        for (uint32_t i = 0; i < items_.size(); ++i) {
            if (items_[i].folder) continue;
            const std::string& data = items_[i].data;
            size_t pos = 0;
            uint32_t prevEntry = 0xFFFFFFFF;
            do {
                Entry e{0x200F8000, uint32_t(pos), 0, uint32_t(blocks.size()), 0, prevEntry, i};
                for (uint32_t n = 0; n < blocksPerEntry && pos < data.size(); ++n) {
                    std::string block = data.substr(pos, blockSize);
                    pos += block.size();
                    block.resize(blockSize, '\0');
                    if (n > 0) nextBlock.back() = uint32_t(blocks.size());
                    blocks.push_back(block);
                    nextBlock.push_back(0xFFFFFFFF);
                }
                e.size = uint32_t(pos - e.offset);
                if (prevEntry != 0xFFFFFFFF) entries[prevEntry].next = uint32_t(entries.size());
                else itemFirstEntry[i] = uint32_t(entries.size());
                prevEntry = uint32_t(entries.size());
                entries.push_back(e);
            } while (pos < data.size());
        }
        const uint32_t entryCount = uint32_t(entries.size());
        const uint32_t blockCount = uint32_t(blocks.size());
        for (Entry& e : entries) {
            if (e.prev == 0xFFFFFFFF) e.prev = entryCount;
            if (e.next == 0) e.next = entryCount;
        }
        // Physical position of each logical block.
        std::vector<uint32_t> place(blockCount);
        for (uint32_t b = 0; b < blockCount; ++b) place[b] = scatter ? blockCount - 1 - b : b;

        std::string out;
        auto u32 = [&out](uint32_t v) {
            for (int k = 0; k < 4; ++k) out += char((v >> (8 * k)) & 0xFF);
        };
        // Header.
        for (uint32_t v : {1u, 1u, version, 7u, 0u, 0u, 0u, 0u, blockSize, entryCount, 0u}) u32(v);
        // Block entries.
        for (uint32_t v : {entryCount, entryCount, 0u, 0u, 0u, 0u, 0u, 0u}) u32(v);
        for (const Entry& e : entries)
            for (uint32_t v : {e.flags, e.offset, e.size, e.size ? place[e.firstBlock] : 0u, e.next, e.prev, e.item})
                u32(v);
        // Fragmentation map, indexed by physical block.
        for (uint32_t v : {blockCount, blockCount, 1u, 0u}) u32(v);
        fragMapOffset = out.size();
        std::vector<uint32_t> frag(blockCount, 0xFFFFFFFF);
        for (uint32_t b = 0; b < blockCount; ++b)
            if (nextBlock[b] != 0xFFFFFFFF) frag[place[b]] = place[nextBlock[b]];
        for (uint32_t v : frag) u32(v);
        if (version == 5) {
            for (uint32_t v : {entryCount, 0u, 0u, 0u, 0u}) u32(v);
            for (uint32_t e = 0; e < entryCount; ++e) u32(0), u32(0);
        }
        // Directory.
        std::string names(1, '\0');
        std::vector<uint32_t> nameOffsets(items_.size(), 0);
        for (uint32_t i = 1; i < items_.size(); ++i) {
            nameOffsets[i] = uint32_t(names.size());
            names += items_[i].name + '\0';
        }
        const uint32_t n = uint32_t(items_.size());
        const uint32_t info1 = 1;
        const uint32_t directorySize = 56 + 28 * n + uint32_t(names.size()) + 4 * (info1 + n);
        for (uint32_t v : {4u, 7u, 0u, n, 0u, 0u, directorySize, uint32_t(names.size()), info1, 0u, 0u, 0u, 0u, 0u})
            u32(v);
        itemsOffset = out.size();
        for (uint32_t i = 0; i < n; ++i) {
            const Item& it = items_[i];
            u32(nameOffsets[i]);
            u32(it.folder ? uint32_t(it.children.size()) : uint32_t(it.data.size()));
            u32(0);
            u32(it.folder ? 0 : 0x4000);
            u32(it.parent);
            u32(NextSibling(i));
            u32(it.children.empty() ? 0 : it.children.front());
        }
        out += names;
        for (uint32_t k = 0; k < info1 + n; ++k) u32(0);
        // Directory map.
        u32(1), u32(0);
        for (uint32_t i = 0; i < n; ++i) u32(itemFirstEntry[i] == 0xFFFFFFFF ? entryCount : itemFirstEntry[i]);
        // Checksums: one 8-byte and one 4-byte entry, then a 16-byte signature.
        const uint32_t checksumSize = 16 + 8 + 4 + 16;
        u32(1), u32(checksumSize);
        for (uint32_t v : {0x14893721u, 1u, 1u, 1u}) u32(v);
        u32(1), u32(0), u32(0);
        out.append(16, 'S');
        // Data blocks, after a little padding.
        const uint32_t first = uint32_t(out.size()) + 24 + 8;
        firstBlockOffset = first;
        for (uint32_t v : {0u, blockCount, blockSize, first, blockCount, 0u}) u32(v);
        out.append(8, 'P');
        std::vector<std::string> physical(blockCount);
        for (uint32_t b = 0; b < blockCount; ++b) physical[place[b]] = blocks[b];
        for (const std::string& b : physical) out += b;
        return out;
    }

private:
    struct Item {
        std::string name;
        uint32_t parent;
        bool folder;
        std::string data;
        std::vector<uint32_t> children = {};
    };

    uint32_t Add(uint32_t parent, const std::string& name, bool folder, const std::string& data) {
        uint32_t index = uint32_t(items_.size());
        items_.push_back({name, parent, folder, data});
        items_[parent].children.push_back(index);
        return index;
    }
    uint32_t NextSibling(uint32_t i) const {
        if (i == 0) return 0;
        const auto& siblings = items_[items_[i].parent].children;
        for (size_t k = 0; k + 1 < siblings.size(); ++k)
            if (siblings[k] == i) return siblings[k + 1];
        return 0;
    }
    uint32_t LastFile() const {
        for (uint32_t i = uint32_t(items_.size()); i-- > 0;)
            if (!items_[i].folder) return i;
        return 0;
    }

    std::vector<Item> items_;
};

}  // namespace testsupport
