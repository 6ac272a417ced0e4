#include "query/QueryPackets.h"

#include <algorithm>

using namespace std::string_view_literals;

// Quoted text is split from hexadecimal escapes so that no escape swallows
// the letter after it.
const QueryPacketRow g_QueryPackets[QP_COUNT] = {
    {"\xff\xff\xff\xff" "ping\0"sv, nullptr},
    {"\xff\xff\xff\xff" "details\0"sv, nullptr},
    {"\xff\xff\xff\xff" "players\0"sv, nullptr},
    {"\xff\xff\xff\xff" "rules\0"sv, nullptr},
    {"\xff\xff\xff\xff" "LogMod: GetStatus\0\xf5\0\0\0"sv, BuildRequest_LogMod},
    {"\xff\xff\xff\xff" "LogMod: GetStatus\0\x01\xf5\0\0\0"sv, BuildRequest_LogMod},
    {"\xff\xff\xff\xff" "TSource Engine Query\0"sv, nullptr},
    {"\xff\xff\xff\xff" "U"sv, BuildRequest_HL2Challenge},
    {"\xff\xff\xff\xff" "V"sv, BuildRequest_HL2Challenge},
    {"\xff\xff\xff\xff" "W"sv, nullptr},
    {"\xff\xff\xff\xff" "status\0"sv, nullptr},
    {"\xff\xff\xff\xff" "getinfo"sv, nullptr},  // no zero byte: servers expect exactly these 11
    {"\xff\xff\xff\xff" "getstatus\0"sv, nullptr},
    {"\xff\xff\xff\xff\x02" "getstatus\0"sv, nullptr},
    {"\\basic\\\\info\\\\rules\\\0"sv, nullptr},
    {"\\players\\\0"sv, nullptr},
    {"\\echo\\QVOX\0"sv, nullptr},
    {"\\status\\\0"sv, nullptr},
    {"\x79\0\0\0\0"sv, nullptr},
    {"\x79\0\0\0\x01"sv, nullptr},
    {"\x79\0\0\0\x02"sv, nullptr},
    {"\x7f\0\0\0\0"sv, nullptr},
    {"\x7f\0\0\0\x01"sv, nullptr},
    {"\x7f\0\0\0\x02"sv, nullptr},
    {"\x0e\x02\xff\xff\xff\xff"sv, nullptr},
    {"\x12\x02\xff\xff\xff\xff"sv, nullptr},
    {"\x9e\x4c\x23\0\0\xce" "QVOX"sv, nullptr},
    {"\xfe\xfd\x09" "QVOX"sv, nullptr},
    {"\xfe\xfd\0" "QVOX" "\0\0\0"sv, nullptr},
    {"\xff\0\0"sv, BuildRequest_GS2},
    {"\0\xff\xff\x01"sv, BuildRequest_GS2},
    {"\xff\xff\xff\x01"sv, BuildRequest_GS2},
    {"\xff\xff" "getInfo\0" "QVOX"sv, nullptr},
    {"\xff\xff\xff\xff" "OGP\0\x03\0\0"sv, nullptr},
    {"\xff\xff\xff\xff" "OGP\0\x03\x01\0\x3f\xff\xff\xff\0\x7f\x7f\x7f\xff\xff\xff\x7f\x7f"sv, nullptr},
    // The Ventrilo rows hold the request kind as text.
    {"1"sv, BuildRequest_Ventrilo},
    {"2"sv, BuildRequest_Ventrilo},
};

std::string_view GetQueryPacket(int row) {
    if (row < 0 || row >= QP_COUNT) return {};
    return g_QueryPackets[row].bytes;
}

size_t LargestQueryRequest() {
    static const size_t largest = [] {
        // The longest port and challenge texts give the longest datagrams.
        const CEndpoint gameAddress(0xFFFFFFFF, 65535);
        size_t most = 0;
        for (int row = 0; row < QP_COUNT; ++row) {
            const QueryPacketRow& packet = g_QueryPackets[row];
            if (!packet.builder) {
                most = std::max(most, packet.bytes.size());
                continue;
            }
            int state = -1;
            do {
                most = std::max(most, packet.builder(row, packet.bytes, gameAddress, -1, state).size());
            } while (state != -1);
        }
        return most;
    }();
    return largest;
}

std::string BuildRequest_LogMod(int, std::string_view bytes, const CEndpoint& gameAddress, int32_t, int&) {
    const std::string text = "LOGFWD -:" + std::to_string(gameAddress.port);
    std::string out(bytes);
    out += static_cast<char>(text.size() + 1);
    out += text;
    out += '\0';
    out += "\xff\x0f"sv;
    return out;
}

std::string BuildRequest_HL2Challenge(int, std::string_view bytes, const CEndpoint&, int32_t challenge, int&) {
    std::string out(bytes);
    const auto value = static_cast<uint32_t>(challenge);
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
    return out;
}

std::string BuildHL2InfoRequest(int32_t challenge) {
    int state = -1;
    return BuildRequest_HL2Challenge(QP_HL2_INFO, g_QueryPackets[QP_HL2_INFO].bytes, CEndpoint(), challenge, state);
}

std::string BuildRequest_GS2(int row, std::string_view bytes, const CEndpoint&, int32_t, int& state) {
    std::string out("\xfe\xfd"sv);
    if (state == -1) {
        state = 0;
        out += '\0';
        out += kQueryRequestId;
        out += bytes;
    } else {
        state = -1;
        out += '\x09';
        out += kQueryRequestId.substr(0, 3);
        out += static_cast<char>(row - QP_GS2_CHALLENGE);
    }
    return out;
}

void CQuerySender::SendQueryPacket(const CEndpoint& destination, int row, const CEndpoint& gameAddress,
                                   int32_t challenge) {
    if (row < 0 || row >= QP_COUNT) return;
    const QueryPacketRow& packet = g_QueryPackets[row];
    if (!packet.builder) {
        Send(packet.bytes, destination);
        return;
    }
    int state = -1;
    do {
        Send(packet.builder(row, packet.bytes, gameAddress, challenge, state), destination);
    } while (state != -1);
}
