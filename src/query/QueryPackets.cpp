/*
 * Turns rows of the request table into the bytes that go on the wire. A row without a builder is
 * sent as stored; for the others SendQueryPacket and LargestQueryRequest run the same loop, in
 * which the builder itself says through the state variable whether another datagram follows. State
 * starts at -1 and must come back to -1, or the loop never ends.
 */
#include "query/QueryPackets.h"

#include <algorithm>

using namespace std::string_view_literals;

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
    // The length byte counts the text and its closing zero byte: for port 27015 the text has 14
    // characters and the byte is 15.
    out += static_cast<char>(text.size() + 1);
    out += text;
    out += '\0';
    out += "\xff\x0f"sv;
    return out;
}

std::string BuildRequest_HL2Challenge(int, std::string_view bytes, const CEndpoint&, int32_t challenge, int&) {
    std::string out(bytes);
    const auto value = static_cast<uint32_t>(challenge);
    // Shifting an unsigned copy works the same for negative challenges; 0x12345678 goes out as 78
    // 56 34 12.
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
        // Three characters of the id are kept so that this byte makes the fourth; QP_GS2_PLAYERS
        // is row 30 and gives 3.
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
