/*
 * Joins answers that arrive as several datagrams and clears out collections that have waited too
 * long. AddSplitPart decodes a part's header, files the payload under address and id, and returns
 * the joined text once no part is lacking. CheckPendingAnswers then works by age: stale split and
 * GameSpy collections are dropped, while Unreal ones become finished queries.
 */
#include "query/PendingAnswers.h"

#include <cstdio>

#include "query/ServerQuery.h"

using namespace std::string_view_literals;

namespace {

template <class Strings>
size_t SumSizes(const Strings& strings) {
    size_t sum = 0;
    for (const auto& s : strings) sum += s.size();
    return sum;
}

constexpr std::string_view kConnectionlessPrefix = "\xff\xff\xff\xff"sv;

}  // namespace

void PendingAnswerEntry::AddPart(uint32_t now, int total, int number, std::string_view bytes) {
    // A new entry has no parts, so its first part also takes this branch. A resent part keeps the
    // set and overwrites its slot.
    if (parts.size() != size_t(total)) {
        parts.assign(size_t(total), std::string());
        extraHeader = 0;
    }
    time = now;
    if (number >= 0 && number < total) parts[size_t(number)].assign(bytes);
}

bool PendingAnswerEntry::IsComplete(size_t& size) const {
    size = 0;
    for (const std::string& part : parts) {
        // Empty marks a part as not received, so a part stored with no payload keeps its set
        // waiting.
        if (part.empty()) return false;
        size += part.size();
    }
    return !parts.empty();
}

std::string PendingAnswerEntry::Assemble() const {
    std::string out;
    const size_t strip = extraHeader > 0 ? size_t(extraHeader) : 0;
    // substr throws when its start lies past the end; with the min, a part shorter than the strip
    // adds nothing.
    for (const std::string& part : parts) out.append(std::string_view(part).substr(std::min(strip, part.size())));
    return out;
}

size_t PendingAnswerEntry::Bytes() const { return SumSizes(parts); }
size_t GsPendingAnswer::Bytes() const { return SumSizes(packets); }
size_t Gs3PendingAnswer::Bytes() const { return SumSizes(packets); }

size_t Ut2PendingRules::Bytes() const {
    size_t sum = 0;
    for (const CServerRule& rule : rules) sum += rule.name.size() + rule.value.size();
    return sum;
}

size_t Ut2PendingPlayers::Bytes() const {
    size_t sum = 0;
    // The record size is counted too, so players without names still use up the byte limit.
    for (const CPlayerInfo& player : players) sum += sizeof(CPlayerInfo) + player.name.size();
    return sum;
}

std::optional<std::string> CPendingAnswers::AddSplitPart(const CEndpoint& address, std::string_view bytes,
                                                         PendingAnswerKey& key) {
    // Split id (4 bytes, only the low 16 bits name the set), then a byte
    // with the total in its low half. Half-Life numbers the part in the high
    // half; Source has it in the next byte, and today's servers follow it
    // with a 16-bit size.
    if (bytes.size() < 5) return std::nullopt;
    const auto byteAt = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    const uint32_t id = byteAt(0) | uint32_t(byteAt(1)) << 8;
    const uint8_t b = byteAt(4);
    const int total = b & 0x0F;
    int number = b >> 4;
    size_t header = 5;
    bool sourceForm = false;
    // Part 0 of a Half-Life set has the prefix right after the 5-byte header. So 0x12 is Half-Life
    // part 1 of 2, while 0x02 followed by 0x01 is Source part 1 of 2.
    if (number == 0 && bytes.substr(5, 4) != kConnectionlessPrefix) {
        if (bytes.size() < 6) return std::nullopt;
        sourceForm = true;
        number = byteAt(5);
        header = 6;
        // Compressed sets would need a decompressor that nothing here has.
        if (byteAt(3) & 0x80) return std::nullopt;
    }
    // Refused before the table is touched, so a bad header neither creates an entry nor pushes out
    // the oldest one.
    if (total < 2 || number >= total) return std::nullopt;

    key = PendingAnswerKey{address.ip, address.port, id, PF_HL};
    const uint32_t now = Now();
    PendingAnswerEntry& entry = splitAnswers.FindOrCreate(key, now);
    const std::string_view payload = bytes.substr(header);
    // Old parts count only if the total is unchanged, as AddPart discards them otherwise. Erase
    // ends the life of entry, so it must not be used afterwards.
    if (entry.parts.size() == size_t(total) && entry.Bytes() + payload.size() > kMaxCollectionBytes) {
        splitAnswers.Erase(key);
        return std::nullopt;
    }
    const bool restarted = entry.parts.size() != size_t(total);
    entry.AddPart(now, total, number, payload);
    // Must follow AddPart, which resets extraHeader to 0 on a restart.
    if (restarted && sourceForm) entry.extraHeader = -1;
    if (sourceForm && number == 0) {
        // The first part tells the header's length: its answer begins
        // ff ff ff ff right after the header, or after the 16-bit size.
        const bool sizeFollows = !payload.starts_with(kConnectionlessPrefix) && payload.size() > 2 &&
                                 payload.substr(2).starts_with(kConnectionlessPrefix);
        // A payload starting 78 05 ff ff ff ff gives 2, one starting ff ff ff ff gives 0.
        entry.extraHeader = sizeFollows ? 2 : 0;
    }
    size_t size = 0;
    if (!entry.IsComplete(size) || entry.extraHeader < 0) return std::nullopt;
    return entry.Assemble();
}

void CPendingAnswers::CheckPendingAnswers(const QueryFactory& factory) {
    const uint32_t now = Now();
    gsAnswers.Sweep(now, kGsAgeMs);
    splitAnswers.Sweep(now, kSplitAgeMs);
    ut2PendingRules.Sweep(now, kUt2AgeMs, [&](const CEndpoint& address, Ut2PendingRules& collected) {
        // Without a query object the collected rules are lost, as Sweep has already taken them
        // from the table.
        std::unique_ptr<CServerQuery> query = factory ? factory(address, collected.gamePort) : nullptr;
        if (!query) return;
        query->flags |= QF_INFO_VALUES;
        query->parseFamily = PF_UT2;
        query->infoValues = std::move(collected.rules);
        char protocol[16];
        snprintf(protocol, sizeof protocol, "0x%02X", static_cast<unsigned>(collected.protocol));
        // Added after the move, which would otherwise replace it. A protocol of 128 reads "0x80".
        query->infoValues.Add("QueryProtocol", protocol);
        query->OnQueryFinished();
    });
    ut2PendingPlayers.Sweep(now, kUt2AgeMs, [&](const CEndpoint& address, Ut2PendingPlayers& collected) {
        std::unique_ptr<CServerQuery> query = factory ? factory(address, collected.gamePort) : nullptr;
        if (!query) return;
        query->flags |= QF_PLAYERS;
        query->parseFamily = PF_UT2;
        query->players = std::move(collected.players);
        query->OnQueryFinished();
    });
    gs3SplitAnswers.Sweep(now, kGs3AgeMs);
}
