/*
 * Turns captured files and plain values into datagrams, and runs the sockets and child processes
 * the query tests talk to. LoadAllCaptured lists the game folders and hands each to LoadCaptured,
 * which cuts a response file with SplitDatagrams and pairs it with its JSON result. LoopbackSender
 * sends and receives on one socket, so answers come back to the port it sent from. The two process
 * helpers depend on member order: their temporary directory is declared first, so it exists before
 * the process starts and outlives it.
 */
#include "QueryHarness.h"

#include <arpa/inet.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "config/games/GameConfig.h"
#include "support/TestSupport.h"

namespace querytest {

std::string FindProgram(const std::string& name) {
    // A std::string can't be built from a null getenv result. With PATH unset the text is
    // ":/usr/games", whose empty first entry is skipped below; joined to name it would mean the
    // current directory.
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    path += ":/usr/games";
    std::stringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (dir.empty()) continue;
        std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

// Empty fields between tabs are kept, but not one after the last tab: "a\t\tb" gives three fields,
// "a\t" gives one.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) out.push_back(field);
    return out;
}

Bytes& Bytes::Hex(std::string_view hex) {
    bytes_ += FromHex(hex);
    return *this;
}

Bytes& Bytes::F32(float v) { return LE(std::bit_cast<uint32_t>(v), 4); }

// Shifting gives the same order on any host: 0x1234 in two bytes becomes 34 12. The size may be 8
// at most, as a larger shift is undefined.
Bytes& Bytes::LE(uint64_t v, int size) {
    for (int i = 0; i < size; ++i) bytes_ += static_cast<char>((v >> (8 * i)) & 0xff);
    return *this;
}

namespace {

// An empty datagram between two separators keeps its place; one empty piece at the end is dropped,
// so an empty file gives no datagrams.
std::vector<std::string> SplitDatagrams(const std::string& file) {
    static const std::string separator = "\n||\n";
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t at = file.find(separator, start);
        out.push_back(file.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + separator.size();
    }
    // A file ending in a line feed after its last datagram keeps it out.
    if (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

}  // namespace

std::vector<CapturedRound> LoadCaptured(const std::string& game) {
    std::vector<CapturedRound> rounds;
    std::filesystem::path root = testsupport::CapturedDir();
    if (root.empty()) return rounds;
    // Rounds count from 1 and end at the first missing number: with responses 1, 2 and 4 on disk,
    // two rounds load.
    for (int n = 1;; ++n) {
        std::filesystem::path response = root / game / (std::to_string(n) + "_response.txt");
        std::error_code ec;
        if (!std::filesystem::is_regular_file(response, ec)) break;
        CapturedRound round;
        round.name = game + "/" + std::to_string(n);
        round.datagrams = SplitDatagrams(testsupport::ReadFile(response));
        std::string json = testsupport::ReadFile(root / game / (std::to_string(n) + "_result.json"));
        // With exceptions off, broken JSON gives a discarded value that is no object, so the round
        // is still kept, with a null result.
        nlohmann::json all = nlohmann::json::parse(json, nullptr, false);
        // The file holds one server keyed by its address.
        if (all.is_object() && !all.empty()) round.result = all.begin().value();
        rounds.push_back(std::move(round));
    }
    return rounds;
}

std::vector<CapturedRound> LoadAllCaptured() {
    std::vector<CapturedRound> all;
    std::filesystem::path root = testsupport::CapturedDir();
    if (root.empty()) return all;
    std::vector<std::string> games;
    for (const auto& entry : std::filesystem::directory_iterator(root))
        if (entry.is_directory()) games.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order; sorting makes the rounds come in the same order on
    // every run.
    std::sort(games.begin(), games.end());
    for (const std::string& game : games) {
        std::vector<CapturedRound> rounds = LoadCaptured(game);
        all.insert(all.end(), std::make_move_iterator(rounds.begin()), std::make_move_iterator(rounds.end()));
    }
    return all;
}

std::string JsonText(const nlohmann::json& j, const char* key) {
    if (!j.contains(key)) return {};
    // dump() would put quotes round a string, so strings are taken directly; the number 24 becomes
    // "24".
    return j[key].is_string() ? j[key].get<std::string>() : j[key].dump();
}

ShippedGames::ShippedGames() {
    std::string error;
    loaded = LoadGameConfigFiles((testsupport::SourceDir() / "resources" / "cfg").string(), CConfigValue(), error);
    EXPECT_TRUE(loaded) << error;
}

std::string Trimmed(std::string_view text) {
    // Only the space character counts as a blank. For "  ab " start is 2 and the last other
    // character is at 3, so the length is 3 - 2 + 1 = 2.
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return {};
    return std::string(text.substr(start, text.find_last_not_of(' ') - start + 1));
}

void WriteFuzzSeed(const std::string& target, const std::string& name, const std::string& bytes) {
    std::filesystem::path dir = testsupport::BinaryDir() / "fuzz-seeds" / target;
    std::filesystem::create_directories(dir);
    testsupport::WriteFile(dir / name, bytes);
}

// The comma expression writes the script before file gets its path, so the peer finds it complete
// when it starts.
ScriptedPeer::ScriptedPeer(const std::string& script)
    : file((testsupport::WriteFile(dir / "script.json", script), dir / "script.json")),
      peer("query_peer.py", {file.string()}) {
    if (peer.Port() == 0) return;
    std::string line = peer.ReadLine();
    if (line.starts_with("second ")) secondPort = static_cast<uint16_t>(std::stoi(line.substr(7)));
}

CEndpoint Loopback(uint16_t port) { return CEndpoint(htonl(INADDR_LOOPBACK), port); }

// The casts keep the shifts unsigned, so a first number of 128 or more doesn't reach an int's sign
// bit.
CEndpoint Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
    return CEndpoint(htonl(uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | d), port);
}

// The query keeps pointers into records, which must therefore outlive it. The game is copied, so a
// later change to records.game doesn't reach the query.
void RecordingQuery::BindTo(BoundRecords& records) {
    stateRules = &records.rules;
    stateInfoValues = &records.infoValues;
    statePlayers = &records.players;
    stateLimits = &records.limits;
    stateInfo = &records.info;
    stateGame = records.game;
}

LoopbackSender::LoopbackSender() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free port, so tests running side by side don't collide.
    sockaddr_in local = Loopback(0).ToSockAddr();
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        throw std::runtime_error("cannot open a loopback UDP socket");
}

LoopbackSender::~LoopbackSender() {
    if (fd_ >= 0) close(fd_);
}

void LoopbackSender::Send(std::string_view bytes, const CEndpoint& destination) {
    // Tests speak to peers on this machine only.
    if (destination.ip != htonl(INADDR_LOOPBACK)) throw std::logic_error("tests send to 127.0.0.1 only");
    sockaddr_in to = destination.ToSockAddr();
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

std::optional<std::pair<std::string, CEndpoint>> LoopbackSender::Receive(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return std::nullopt;
    // No UDP payload is larger than this, so nothing is cut off. An empty datagram comes back as
    // an empty string, distinct from nullopt.
    std::string buffer(65536, '\0');
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    ssize_t got = recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got < 0) return std::nullopt;
    buffer.resize(static_cast<size_t>(got));
    return std::make_pair(std::move(buffer), CEndpoint(from));
}

// In the shell, $1 is the home directory and $2 the log; after "shift 2" the rest is the server's
// command line, passed as arguments so the shell doesn't parse it. The cat blocks until its input
// closes, and only then does the kill run.
OpenArenaServer::OpenArenaServer(const std::string& program, uint16_t port, const char* const (&bots)[2])
    : process_("/bin/sh",
               {"-c",
                "export HOME=\"$1\"; log=\"$2\"; shift 2; "
                "timeout 120 \"$@\" >\"$log\" 2>&1 </dev/null & pid=$!; "
                "cat >/dev/null; kill $pid 2>/dev/null; wait $pid",
                "sh", home_.path().string(), (home_.path() / "server.log").string(), program, "+set",
                "net_enabled", "1", "+set", "net_ip", "127.0.0.1", "+set", "net_port", std::to_string(port), "+set",
                "dedicated", "1", "+set", "sv_master1", "", "+set", "sv_hostname", "^1Red^7Test", "+map", "oa_dm1",
                "+addbot", bots[0], "+addbot", bots[1]}) {}

}  // namespace querytest
