// Global player ID texts and the stored player list over arbitrary bytes. The
// first byte picks the ID parser (or the list form and its version); an ID
// that parses prints a text that parses back to the same ID, and a list that
// loads writes and reloads to the same list, packed or not.
#include <cstddef>
#include <cstdint>
#include <string>

#include "model/GlobalPlayerID.h"
#include "model/PlayerStore.h"
#include "model/ServerRecords.h"

namespace {

void CheckId(const CGlobalPlayerID& id) {
    if (id.GetKind() == 0) {
        if (!(id == CGlobalPlayerID())) __builtin_trap();
        return;
    }
    // An IP ID of 0.0.0.0 or 255.255.255.255 is never produced by the parser.
    if (!(CGlobalPlayerID::ParseAs(id.GetKind(), id.ToString()) == id)) __builtin_trap();
}

void CheckList(std::string_view bytes, int version) {
    CPlayerList players;
    try {
        ArchiveReader reader(bytes);
        Archive in(reader);
        SerializePlayerList(in, players, version);
    } catch (const ArchiveError&) {
        return;
    }
    ArchiveWriter writer;
    Archive out(writer);
    SerializePlayerList(out, players, version);
    CPlayerList again;
    ArchiveReader reader(writer.Bytes());
    Archive in(reader);
    SerializePlayerList(in, again, version);
    if (again.size() != players.size() || !reader.AtEnd()) __builtin_trap();
    for (size_t i = 0; i < players.size(); ++i)
        if (again[i].name != players[i].name || again[i].nameColors != players[i].nameColors ||
            again[i].GetFieldMask() != players[i].GetFieldMask())
            __builtin_trap();

    // Packed as a server keeps them, the players write the same bytes.
    CPlayerStore store(players);
    ArchiveWriter packed;
    Archive packedOut(packed);
    SerializePlayerStore(packedOut, store, version);
    if (packed.Bytes() != writer.Bytes()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const int pick = data[0] % 10;
    switch (pick) {
        case 0: CheckId(CGlobalPlayerID::Parse(text)); break;
        case 1 ... 6: CheckId(CGlobalPlayerID::ParseAs(pick, text)); break;
        case 7: CGlobalPlayerID::ParseTypeName(text); break;
        default: CheckList(text, data[0] < 128 ? 15 + data[0] % 14 : 28); break;
    }
    return 0;
}
