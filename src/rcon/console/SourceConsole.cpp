/*
 * Turns the server's byte stream into whole console replies. OnBytes feeds the receiver and passes
 * packets to OnPacket, which settles the login and gives text to OnText; there it collects in
 * open_, the queue of sent commands, until the marker's answer or Tick's silence limit releases
 * it. Text handed on reaches the host, which may send or disconnect, so the phase is read again
 * afterwards.
 */
#include "rcon/console/SourceConsole.h"

#include <algorithm>

#include "model/ServerEntry.h"
#include "foundation/events/DebugLog.h"
#include "foundation/text/TextConvert.h"
#include "rcon/RconQuery.h"

using namespace source_rcon;

// Ids run from 1 to INT32_MAX and then start at 1 again, so none equals kIdRefused (-1) or the 0
// that means no dropId_.
int32_t CSourceRconConnection::NextId() {
    const int32_t id = nextId_;
    nextId_ = nextId_ == INT32_MAX ? 1 : nextId_ + 1;
    return id;
}

void CSourceRconConnection::OnConnected(IRconQuery& query) {
    // The password goes out as stored, never into a trace.
    CServerEntry* entry = query.BoundEntry();
    SendBytes(BuildPacket(NextId(), kTypeLogin, entry ? std::string_view(entry->rconPassword) : std::string_view()));
}

bool CSourceRconConnection::SendCommand(std::string_view text) {
    OpenReply reply;
    reply.commandId = NextId();
    reply.markerId = NextId();
    reply.lastPacket = Now();
    std::string bytes = BuildPacket(reply.commandId, kTypeCommand, text);
    bytes += BuildPacket(reply.markerId, kTypeText, {});
    // Queued before sending, because a failed send disconnects inside SendBytes and OnClosing must
    // find this reply to clear it.
    open_.push_back(std::move(reply));
    SendBytes(bytes);
    return true;
}

void CSourceRconConnection::OnBytes(std::string_view bytes) {
    if (GetPhase() == Phase::Closed) return;
    while (!bytes.empty()) {
        const size_t took = receiver_.Append(bytes);
        if (took == 0) {  // cannot happen with sizes checked; never spin on it
            Disconnect();
            return;
        }
        bytes.remove_prefix(took);
        // Draining until NeedMore leaves less than one packet buffered, so the next Append has
        // room.
        for (;;) {
            Packet packet;
            const Receiver::Result result = receiver_.Next(packet);
            if (result == Receiver::Result::NeedMore) break;
            if (result == Receiver::Result::Bad) {
                const int32_t size = receiver_.BadSize();
                HandOn(HexDump(receiver_.Buffered()));
                receiver_.Clear();
                Note(IDS_ERROR_PROTOCOL, size);
                Disconnect();
                return;
            }
            if (!OnPacket(packet)) return;
        }
    }
}

bool CSourceRconConnection::OnPacket(const Packet& packet) {
    lastPacket_ = Now();
    // Tested before wellFormed, so that this packet is dropped whatever its form and is not dumped
    // into the console.
    if (dropId_ && packet.id == dropId_) {  // the short packet after a mirrored marker
        dropId_ = 0;
        return true;
    }
    if (!packet.wellFormed) {
        HandOn(HexDump(packet.bytes));
        return GetPhase() != Phase::Closed;
    }
    ConsoleTrace("HL2 Rcon: <= %d %d %d '%s' '%s'\n", packet.size, packet.id, packet.type,
                 LogText(packet.first).c_str(), LogText(packet.second).c_str());
    if (packet.id == kIdRefused) {
        HandOn("Bad rcon_password.\n");
        Disconnect();
        return false;
    }
    switch (packet.type) {
        case kTypeAuthResult:
            if (GetPhase() == Phase::Opening) SetPhase(Phase::Ready);
            break;
        case kTypeText: {
            std::string text;
            text.reserve(packet.first.size() + packet.second.size());
            text.append(packet.first).append(packet.second);
            // Servers send an empty text packet ahead of the login result.
            if (GetPhase() == Phase::Opening && text.empty()) break;
            OnText(packet.id, std::move(text));
            break;
        }
        default:
            HandOn(HexDump(packet.bytes));
            break;
    }
    return GetPhase() != Phase::Closed;
}

void CSourceRconConnection::OnText(int32_t id, std::string text) {
    for (size_t i = 0; i < open_.size(); ++i) {
        OpenReply& reply = open_[i];
        if (id == reply.commandId) {
            reply.text += text;
            reply.lastPacket = Now();
            return;
        }
        if (id == reply.markerId) {
            // Set before handing on, since a disconnect in there resets it to 0. With commands 2/3
            // and 4/5 open, an answer to marker 5 gives i = 1 and releases both replies.
            dropId_ = id;
            HandOnReplies(i + 1);
            return;
        }
    }
    if (!text.empty()) HandOn(text);  // text the server sent on its own
}

void CSourceRconConnection::HandOnReplies(size_t count) {
    while (count-- && !open_.empty()) {
        std::string text = std::move(open_.front().text);
        // Removed before HandOn, whose host code may send a command or close the connection and so
        // change open_.
        open_.pop_front();
        if (!text.empty()) HandOn(text);
        if (GetPhase() == Phase::Closed) return;
    }
}

// Releases replies whose marker is not answered. A packet of any kind restarts the wait: a command
// sent at 1000 with the server's last packet at 2500 is released at 4500.
void CSourceRconConnection::Tick(CTimeMs now) {
    // Silence is the server's: a reply queued behind a long one keeps waiting.
    size_t silent = 0;
    while (silent < open_.size() &&
           int64_t(now) - std::max(int64_t(open_[silent].lastPacket), int64_t(lastPacket_)) >= kReplySilenceMs)
        ++silent;
    if (silent) HandOnReplies(silent);
}

void CSourceRconConnection::OnClosing() {
    if (!open_.empty()) HandOnReplies(open_.size());
    open_.clear();
    receiver_.Clear();
    dropId_ = 0;
}
