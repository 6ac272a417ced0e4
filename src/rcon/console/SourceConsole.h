#pragma once
// The Source engine's TCP console. Every command gets its own id and is
// followed by an empty text packet (the end marker) with an id of its own:
// the server answers the marker after the command's last packet, so the text
// packets of a long reply are joined into one reply before the readers see
// it. The short packet servers send after the mirrored marker is dropped.
#include <cstdint>
#include <deque>
#include <string>

#include "rcon/console/SourcePacket.h"
#include "rcon/console/TcpRcon.h"

class CSourceRconConnection : public CRconConnection {
public:
    // A reply whose server has been silent this long is handed on as it is.
    static constexpr int64_t kReplySilenceMs = 2000;

    using CRconConnection::CRconConnection;

    void Tick(CTimeMs now) override;
    // Received bytes as a read gives them (the socket's path; tests and the
    // fuzz target call it directly).
    void Receive(std::string_view bytes) { OnBytes(bytes); }
    size_t BufferedBytes() const { return receiver_.Buffered().size(); }
    size_t OpenReplies() const { return open_.size(); }

protected:
    void OnConnected(IRconQuery& query) override;
    bool SendCommand(std::string_view text) override;
    size_t ReadRoom() const override { return receiver_.Room(); }
    void OnBytes(std::string_view bytes) override;
    void OnClosing() override;

private:
    struct OpenReply {
        int32_t commandId = 0;
        int32_t markerId = 0;
        std::string text;
        CTimeMs lastPacket;  // the command's send, then its last packet
    };

    // False when the connection closed while the packet was handled.
    bool OnPacket(const source_rcon::Packet& packet);
    void OnText(int32_t id, std::string text);
    // Hands on the first count open replies, in order.
    void HandOnReplies(size_t count);
    int32_t NextId();

    source_rcon::Receiver receiver_;
    std::deque<OpenReply> open_;
    int32_t nextId_ = 1;
    int32_t dropId_ = 0;  // the marker whose trailing short packet is due
    CTimeMs lastPacket_;  // the server's last packet of any kind
};
