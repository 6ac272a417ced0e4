#pragma once
// The two Battlefield consoles, each on the server's extra RCON port.
//
// "BF" frames every message as a count of strings, each string a length
// (including its NUL) and its bytes. The server greets with a 10-byte key
// that obscures the login, answers it with one byte, and completes a typed
// command when the client presses tab: the client then wipes the server's
// input line with backspaces and types the command again, and the server
// echoes every keystroke's input line.
//
// "BF2" speaks lines: a greeting up to an empty line carries the seed of
// the digest login, and every reply ends with the byte 04.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "rcon/console/TcpRcon.h"

namespace bf_rcon {

// The client builds every message in a buffer this large.
inline constexpr size_t kSendBuffer = 2048;
// A server message is refused beyond these.
inline constexpr size_t kMaxMessage = 64 * 1024;
inline constexpr uint32_t kMaxStrings = 64;
// The login key of the greeting.
inline constexpr size_t kKeySize = 10;

// Appends the message (count, then each string with its length and NUL).
void AppendMessage(std::string& out, std::initializer_list<std::string_view> strings);
// The bytes AppendMessage would add.
size_t MessageSize(std::initializer_list<std::string_view> strings);
// The login: user name and password, each with length and NUL, each byte
// (not the NUL) xor-ed with the key byte of its index modulo the key size.
std::string BuildLogin(std::string_view key, std::string_view user, std::string_view password);

enum class ReadResult { Message, NeedMore, Bad };
// The message at the start of bytes: its strings (each up to its first NUL)
// and the bytes it took. Bad for more than kMaxStrings strings or more than
// kMaxMessage bytes; bad then holds the offending count or length.
ReadResult ReadMessage(std::string_view bytes, std::vector<std::string>& strings, size_t& used, int64_t& bad);

}  // namespace bf_rcon

namespace bf2_rcon {

// Received bytes held while no 04 (or no empty line) ends them.
inline constexpr size_t kMaxPending = 64 * 1024;
inline constexpr std::string_view kSeedLine = "### Digest seed:";
inline constexpr std::string_view kLoginOk = "Authentication successful, rcon ready.\n";
inline constexpr std::string_view kLoginBad = "Authentication failed.\n";

// The seed of the greeting's last seed line; false without one.
bool ReadSeed(std::string_view greeting, std::string& seed);
// 02 "login " and the lower-case MD5 of seed and password, then a line feed.
std::string BuildLogin(std::string_view seed, std::string_view password);

}  // namespace bf2_rcon

class CRconConnectionBF : public CRconConnection {
public:
    enum class Step { Greeting, LoginResult, Ready, Reply };
    enum class Completion { None, Requested, Echoes };

    using CRconConnection::CRconConnection;

    // Received bytes as a read gives them (tests and the fuzz target).
    void Receive(std::string_view bytes) { OnBytes(bytes); }
    Step GetStep() const { return step_; }
    size_t BufferedBytes() const { return buffer_.size(); }
    const std::deque<std::string>& ExpectedEchoes() const { return expected_; }

protected:
    void OnConnected(IRconQuery& query) override;
    bool SendCommand(std::string_view text) override;
    size_t ReadRoom() const override { return kReadChunk; }
    void OnBytes(std::string_view bytes) override;
    void OnClosing() override;
    bool Busy() const override { return step_ != Step::Ready; }

private:
    void OnGreeting();
    void OnLoginResult();
    // False when the connection closed.
    bool OnMessage(std::vector<std::string>& strings);
    void Complete(std::string_view line);
    void Show(const std::vector<std::string>& strings);
    void ProtocolError(int number);
    void RefuseLength(size_t bytes);

    std::string buffer_;
    Step step_ = Step::Greeting;
    Completion completion_ = Completion::None;
    std::string lastCommand_;
    std::deque<std::string> expected_;
};

class CRconConnectionBF2 : public CRconConnection {
public:
    using CRconConnection::CRconConnection;

    void Receive(std::string_view bytes) { OnBytes(bytes); }
    bool LoggedIn() const { return loggedIn_; }
    size_t BufferedBytes() const { return buffer_.size(); }

protected:
    void OnConnected(IRconQuery& query) override;
    bool SendCommand(std::string_view text) override;
    size_t ReadRoom() const override { return kReadChunk; }
    void OnBytes(std::string_view bytes) override;
    void OnClosing() override;

private:
    // False when nothing complete is buffered or the connection closed.
    bool OnGreeting();
    bool OnReply();

    std::string buffer_;
    bool greeted_ = false;
    bool loggedIn_ = false;
};
