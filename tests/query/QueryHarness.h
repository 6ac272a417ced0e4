#pragma once
// What the query tests share: a byte builder for hand-made datagrams, the
// captured answers of real servers read in place, a sender that records what
// it would put on the wire and a loopback UDP socket.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/games/GameDef.h"
#include "foundation/net/Endpoint.h"
#include "query/PendingAnswers.h"
#include "query/QueryPackets.h"
#include "query/ServerQuery.h"
#include "support/PeerProcess.h"
#include "support/TestSupport.h"

namespace querytest {

// Builds a datagram: Hex("ff ff") adds bytes written in hexadecimal, Text
// adds characters, Str adds characters and a zero byte.
class Bytes {
public:
    Bytes& Hex(std::string_view hex);
    Bytes& Text(std::string_view text) {
        bytes_.append(text);
        return *this;
    }
    Bytes& Str(std::string_view text) {
        bytes_.append(text);
        bytes_ += '\0';
        return *this;
    }
    Bytes& U8(uint8_t v) {
        bytes_ += static_cast<char>(v);
        return *this;
    }
    Bytes& U16(uint16_t v) { return LE(v, 2); }
    Bytes& U32(uint32_t v) { return LE(v, 4); }
    Bytes& F32(float v);
    operator std::string() const { return bytes_; }
    const std::string& str() const { return bytes_; }

private:
    Bytes& LE(uint64_t v, int size);
    std::string bytes_;
};

using testsupport::FromHex;
using testsupport::ToHex;

// One query round captured from a real server: the answer datagrams in the
// order they came and the values another client made of them.
struct CapturedRound {
    std::string name;  // "Css/1"
    std::vector<std::string> datagrams;
    nlohmann::json result;  // the values of the one server in the result file
};

// The rounds of one game folder ("Css"), in file order; empty when the
// captured answers are absent.
std::vector<CapturedRound> LoadCaptured(const std::string& game);
// Every round of every game folder.
std::vector<CapturedRound> LoadAllCaptured();

// A value of a captured result as text (numbers as they are written);
// empty when absent.
std::string JsonText(const nlohmann::json& j, const char* key);

// The shipped game configuration, in use for the lifetime of the object.
class ShippedGames {
public:
    ShippedGames();
    bool loaded = false;

private:
    ScopedGameTable scope_;
};

// Without blanks at either end.
std::string Trimmed(std::string_view text);
// The program in $PATH or in /usr/games; empty when neither has it.
std::string FindProgram(const std::string& name);
// The fields of a quakestat line written with "-raw" and a tab.
std::vector<std::string> SplitTabs(const std::string& line);

// Keeps an input for a fuzz target's corpus: <build>/fuzz-seeds/<target>/<name>.
void WriteFuzzSeed(const std::string& target, const std::string& name, const std::string& bytes);

// A sender that keeps every datagram instead of sending it.
class RecordingSender : public CQuerySender {
public:
    void Send(std::string_view bytes, const CEndpoint& destination) override {
        sent.emplace_back(std::string(bytes), destination);
    }
    std::vector<std::pair<std::string, CEndpoint>> sent;
};

// A UDP socket on 127.0.0.1 that sends through the query sender.
class LoopbackSender : public CQuerySender {
public:
    LoopbackSender();
    ~LoopbackSender() override;
    LoopbackSender(const LoopbackSender&) = delete;
    LoopbackSender& operator=(const LoopbackSender&) = delete;

    void Send(std::string_view bytes, const CEndpoint& destination) override;
    // The next datagram and its sender, or nothing within the time.
    std::optional<std::pair<std::string, CEndpoint>> Receive(int timeoutMs);

private:
    int fd_ = -1;
};

// The scripted peer tests/peers/query_peer.py with a script; Port() is 0
// when it did not start.
struct ScriptedPeer {
    explicit ScriptedPeer(const std::string& script);
    uint16_t Port() const { return static_cast<uint16_t>(peer.Port()); }

    testsupport::TempDir dir;
    std::filesystem::path file;
    testsupport::PythonPeer peer;
    uint16_t secondPort = 0;
};

// 127.0.0.1 with a port.
CEndpoint Loopback(uint16_t port);
// An address from its four numbers, as a datagram's sender.
CEndpoint Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port);

// What a bound query object reads where its own result lacks a part: the
// records a server's state holds, owned by the test.
struct BoundRecords {
    CRuleList rules;
    CRuleList infoValues;
    CPlayerStore players;
    CServerLimits limits;
    CServerInfo info;
    int game = 0;
};

// A query object that records what leaves it through its hooks.
class RecordingQuery : public CServerQuery {
public:
    explicit RecordingQuery(const CEndpoint& from = Address(10, 0, 0, 5, 27015), CPendingAnswers* pending = nullptr)
        : CServerQuery(from, pending) {}

    void BindTo(BoundRecords& records);

    bool OnPrintAnswer(std::string text) override {
        printed.push_back(std::move(text));
        return printResult;
    }
    bool OnLogAnswer(const std::string& text, bool sourceForm) override {
        logLines.emplace_back(text, sourceForm);
        return logResult;
    }
    bool OnRconChallenge(std::string_view bytes) override {
        rconChallenges.emplace_back(bytes);
        return true;
    }
    bool OnRejectAnswer(std::string_view bytes) override {
        rejects.emplace_back(bytes);
        return true;
    }
    void OnQueryFinished() override { ++finished; }
    void SendPacket(std::string bytes, const CEndpoint& destination) override {
        sent.emplace_back(std::move(bytes), destination);
    }
    void WriteLog(const std::string& message) override { logs.push_back(message); }
    bool MayReplyTo(const CEndpoint& destination) const override { return repliesAllowed; }

    using CServerQuery::Log;
    using CServerQuery::SendReply;

    bool printResult = true;
    bool logResult = true;
    bool repliesAllowed = false;
    std::vector<std::string> printed;
    std::vector<std::pair<std::string, bool>> logLines;
    std::vector<std::string> rconChallenges;
    std::vector<std::string> rejects;
    int finished = 0;
    std::vector<std::pair<std::string, CEndpoint>> sent;
    std::vector<std::string> logs;
};

// Debian's openarena-server on 127.0.0.1 at port with the map oa_dm1, the
// host name "^1Red^7Test" and the two bots, while this object lives. Its
// shell ends it when our pipe to it closes (also when the test process
// dies), and "timeout" caps its life, so it never outlives the test.
class OpenArenaServer {
public:
    OpenArenaServer(const std::string& program, uint16_t port, const char* const (&bots)[2]);
    bool IsRunning() const { return process_.IsRunning(); }
    std::string Log() const { return testsupport::ReadFile(home_.path() / "server.log"); }

private:
    testsupport::TempDir home_;
    testsupport::PeerProcess process_;
};

}  // namespace querytest
