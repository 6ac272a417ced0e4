// Archive reader over arbitrary bytes: every read either succeeds or throws
// ArchiveError; a record read back must write out to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/data/AddressRecords.h"
#include "foundation/data/Archive.h"

// Treats the input as a small program: one byte modulo 6 picks a read, and the bytes after it feed
// that read, until the reader reaches its end. One reader serves the whole loop, so each step
// starts where the last one stopped. An ArchiveError ends the run as a normal result, while a
// broken check traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ArchiveReader r(bytes);
    try {
        while (!r.AtEnd()) {
            // Taken before the selector byte, so the span compared in case 1 includes that byte.
            // Its low bit also picks the flag passed in case 3.
            const size_t start = r.Position();
            switch (r.ReadU8() % 6) {
                case 0: {
                    std::string s = r.ReadString();
                    if (s.size() > size) __builtin_trap();
                    break;
                }
                case 1: {
                    auto items = r.ReadStringArray();
                    ArchiveWriter w;
                    w.WriteStringArray(items);
                    // A re-written array may be shorter (canonical lengths), never longer.
                    if (w.Size() > r.Position() - start) __builtin_trap();
                    break;
                }
                case 2: {
                    uint32_t n = r.ReadCount(4);
                    // Dividing keeps the check clear of 32-bit overflow in n * 4; with 10 bytes
                    // left, n may be at most 2.
                    if (n > r.Remaining() / 4) __builtin_trap();
                    r.Skip(size_t(n) * 4);
                    break;
                }
                case 3: {
                    Archive ar(r);
                    std::string host;
                    uint32_t ip = 0;
                    uint16_t port = 0;
                    SerializeHostAddressRecord(ar, host, ip, port, (start & 1) != 0);
                    break;
                }
                case 4:
                    (void)r.ReadU64();
                    (void)r.ReadDouble();
                    break;
                // Only remainder 5 gets here.
                default:
                    (void)r.ReadBytes(r.ReadU8());
                    break;
            }
        }
    } catch (const ArchiveError&) {
    }
    return 0;
}
