#pragma once
// The request datagrams the program sends to game servers, one row each, and
// the sender that puts a row on the wire. Most rows are sent as they stand;
// a row with a builder is turned into its datagram(s) at send time because it
// must carry the server's challenge, its game port or a second datagram.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/net/Endpoint.h"

class CServerEntry;
class CServerState;
class IQueryScheduleHost;

// The request id that the GameSpy 2 and a few other requests carry, so that
// their answers can be recognised.
inline constexpr std::string_view kQueryRequestId = "QVOX";

// Row numbers of g_QueryPackets.
enum QueryPacket : int {
    QP_HL_PING = 0,
    QP_HL_DETAILS,
    QP_HL_PLAYERS,
    QP_HL_RULES,
    QP_LOGMOD_STATUS,
    QP_LOGMOD_STATUS2,
    QP_HL2_INFO,
    QP_HL2_PLAYERS,
    QP_HL2_RULES,
    QP_HL2_CHALLENGE,
    QP_Q2_STATUS,  // 10
    QP_Q3_GETINFO,
    QP_Q3_GETSTATUS,
    QP_MOHAA_GETSTATUS,
    QP_GS_BASIC,
    QP_GS_PLAYERS,
    QP_GS_ECHO,
    QP_GS_STATUS,
    QP_UT2003_INFO,
    QP_UT2003_RULES,
    QP_UT2003_PLAYERS,  // 20
    QP_UT2004_INFO,
    QP_UT2004_RULES,
    QP_UT2004_PLAYERS,
    QP_TRIBES2_INFO,
    QP_TRIBES2_STATUS,
    QP_SAVAGE,
    QP_GS2_CHALLENGE,
    QP_GS2,
    QP_GS2_RULES,
    QP_GS2_PLAYERS,  // 30
    QP_GS2_ALL,
    QP_D3_GETINFO,
    QP_OGP_PING,
    QP_OGP_QUERY,
    QP_VENTRILO_STATUS,
    QP_VENTRILO_DETAILS,
    QP_COUNT
};

// Makes one datagram of a row at send time. state is -1 on the first call of
// a send; a builder that leaves it at any other value is called again for the
// same send, which ends when a call leaves it at -1.
using QueryRequestBuilder = std::string (*)(int row, std::string_view bytes, const CEndpoint& gameAddress,
                                            int32_t challenge, int& state);

struct QueryPacketRow {
    // For a row with a builder, the builder's input rather than the wire
    // bytes: a fixed front part, the GameSpy 2 flag bytes or a request kind.
    std::string_view bytes;
    QueryRequestBuilder builder;
};

// Gathered from the requests of the families (QueryFamilies.cpp).
extern const std::array<QueryPacketRow, QP_COUNT> g_QueryPackets;

// The stored bytes of a row, without running its builder; empty for a row
// number out of range.
std::string_view GetQueryPacket(int row);

// The length of the longest datagram any row sends (builders included): the
// most a server may make us send back on its behalf.
size_t LargestQueryRequest();

// Row bytes, a length byte, "LOGFWD -:<game port>", a zero byte, ff 0f.
std::string BuildRequest_LogMod(int row, std::string_view bytes, const CEndpoint& gameAddress, int32_t challenge,
                                int& state);
// Row bytes and the challenge, low byte first.
std::string BuildRequest_HL2Challenge(int row, std::string_view bytes, const CEndpoint& gameAddress,
                                      int32_t challenge, int& state);
// The Source information request of row QP_HL2_INFO followed by the
// server's challenge, low byte first: since late 2020 Source servers answer
// the bare request with a challenge and the information only to this one.
std::string BuildHL2InfoRequest(int32_t challenge);
// Two datagrams: the direct request with the row's flag bytes, then the
// challenge request whose last id byte names the row (row - 27).
std::string BuildRequest_GS2(int row, std::string_view bytes, const CEndpoint& gameAddress, int32_t challenge,
                             int& state);
// The scrambled Ventrilo status request of the row's kind ("1" or "2"),
// with 16 zero data bytes; its request id is the low 16 bits of the tick.
std::string BuildRequest_Ventrilo(int row, std::string_view bytes, const CEndpoint& gameAddress,
                                  int32_t challenge, int& state);

// Puts request rows on the wire through Send, which the program's UDP socket
// implements (tests record it).
class CQuerySender {
public:
    virtual ~CQuerySender() = default;
    // One datagram to the destination.
    virtual void Send(std::string_view bytes, const CEndpoint& destination) = 0;

    // Sends the datagram(s) of a row to the destination; gameAddress and
    // challenge are the server's, for the builders. A row out of range sends
    // nothing.
    void SendQueryPacket(const CEndpoint& destination, int row, const CEndpoint& gameAddress, int32_t challenge);

    // Sends the requests of the entry that are due at subStep and allowed by
    // the activity mask (QueryActivity bits): throttled by the state's
    // request timers, a lost ping recorded first, the RCON challenge asked
    // for on 0x40, the location looked up on sub-steps 0 and 9. Entries
    // without a valid address get nothing.
    void QueryServer(CServerEntry& entry, int subStep, uint32_t mask);
    // QueryServer for each sub-step from first to last in turn, planning the
    // entry's requests once rather than on every sub-step.
    void QueryServerSteps(CServerEntry& entry, int firstSubStep, int lastSubStep, uint32_t mask);
    // The Half-Life RCON challenge request to the state's address (other
    // RCON protocols: nothing); notes when it was asked.
    void RequestRconChallenge(CServerState& state);
    // A console message ("l" request) to the endpoint.
    void SendConsoleMessage(const CEndpoint& destination, std::string_view text);

    // The controller, for the current-server cases; may stay unset.
    void SetHost(IQueryScheduleHost* host) { host_ = host; }

private:
    IQueryScheduleHost* host_ = nullptr;
};
