/*
 * Drives two TCP remote consoles from received bytes to shown text, keeping unfinished messages
 * buffered between reads. The BF connection is steered by step_ (greeting, login result, ready,
 * reply), and completion_ refines the reply step while a command is typed anew for tab completion.
 * The BF2 connection uses two flags instead: greeted_ chooses between greeting and reply parsing,
 * and loggedIn_ tells the login answer from ordinary replies. Both take the login data from the
 * server entry bound to a fresh query and turn the phase to Ready once the server accepts it.
 * Handlers may disconnect midway, so the read loops test the phase before going on.
 */
#include "rcon/console/BFConsole.h"

#include <algorithm>
#include <climits>

#include "model/ServerEntry.h"
#include "model/ServerRconData.h"
#include "foundation/data/ByteReader.h"
#include "foundation/data/Md5Digest.h"
#include "foundation/events/DebugLog.h"
#include "foundation/text/Str.h"
#include "foundation/text/TextConvert.h"
#include "rcon/RconQuery.h"

namespace {

// Writes the low byte first whatever the host's byte order, matching the ReadU32LE calls in
// ReadMessage.
void PutU32(std::string& out, uint32_t v) {
    const char bytes[4] = {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
    out.append(bytes, 4);
}

// An obscured string: length with the NUL, the bytes xor-ed with the key.
void PutObscured(std::string& out, std::string_view key, std::string_view text) {
    // The length goes out in the clear and counts the NUL, which is not obscured either. The key
    // must not be empty, since the index below is taken modulo its size; BuildLogin checks that.
    PutU32(out, uint32_t(text.size() + 1));
    for (size_t i = 0; i < text.size(); ++i) out += char(text[i] ^ key[i % key.size()]);
    out += '\0';
}

// The protocol note prints a signed %d, while a bad length can be any 32-bit value: 4294967295 is
// shown as 2147483647.
int ClampToInt(int64_t value) { return int(std::clamp<int64_t>(value, INT_MIN, INT_MAX)); }

constexpr std::string_view kMessageVerb = "ConsoleMessage 0";
constexpr std::string_view kKeyVerb = "ConsoleRun 0";
constexpr char kBackspace = '\x08';

// The bytes of one keystroke message.
size_t KeystrokeSize() { return bf_rcon::MessageSize({kKeyVerb, "x"}); }

}  // namespace

// --- the BF framing ---

namespace bf_rcon {

// Must stay in step with AppendMessage, as the send limits are checked with this sum before
// anything is built. A keystroke takes 4 for the count, 4 + 12 + 1 for "ConsoleRun 0" and 4 + 1 +
// 1 for the key: 27 bytes.
size_t MessageSize(std::initializer_list<std::string_view> strings) {
    size_t size = 4;
    for (std::string_view s : strings) size += 4 + s.size() + 1;
    return size;
}

void AppendMessage(std::string& out, std::initializer_list<std::string_view> strings) {
    PutU32(out, uint32_t(strings.size()));
    for (std::string_view s : strings) {
        PutU32(out, uint32_t(s.size() + 1));
        out.append(s);
        out += '\0';
    }
}

std::string BuildLogin(std::string_view key, std::string_view user, std::string_view password) {
    std::string out;
    if (key.empty()) return out;
    PutObscured(out, key, user);
    PutObscured(out, key, password);
    return out;
}

// Sets used for a whole message only. On NeedMore the strings may be partly filled and must be
// ignored; the caller parses again from the message's first byte when more has arrived. A count of
// zero is a valid message without strings.
ReadResult ReadMessage(std::string_view bytes, std::vector<std::string>& strings, size_t& used, int64_t& bad) {
    strings.clear();
    ByteReader reader(bytes);
    uint32_t count = 0;
    if (!reader.ReadU32LE(count)) return ReadResult::NeedMore;
    if (count > kMaxStrings) {
        bad = count;
        return ReadResult::Bad;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = 0;
        if (!reader.ReadU32LE(length)) return ReadResult::NeedMore;
        // Tested before the text is awaited, so an absurd length fails at once instead of
        // buffering without end. The position includes the count and length fields: a single
        // string starts at 8 and may take 65536 - 8 = 65528 bytes.
        if (length > kMaxMessage || reader.Position() + length > kMaxMessage) {
            bad = length;
            return ReadResult::Bad;
        }
        std::string_view text;
        if (!reader.ReadView(length, text)) return ReadResult::NeedMore;
        strings.emplace_back(text.substr(0, text.find('\0')));
    }
    used = reader.Position();
    return ReadResult::Message;
}

}  // namespace bf_rcon

namespace bf2_rcon {

bool ReadSeed(std::string_view greeting, std::string& seed) {
    CStrVector lines;
    lines.SplitLines(greeting);
    bool found = false;
    // No early exit, so a later seed line overrides an earlier one. A label with nothing after it
    // still counts as found and gives an empty seed.
    for (const std::string& line : lines) {
        if (!line.starts_with(kSeedLine)) continue;
        // The seed follows the label and its blank.
        seed = line.size() > kSeedLine.size() + 1 ? line.substr(kSeedLine.size() + 1) : std::string();
        found = true;
    }
    return found;
}

std::string BuildLogin(std::string_view seed, std::string_view password) {
    std::string salted(seed);
    salted.append(password);
    CMD5Digest digest;
    digest.Compute(salted);
    // The hex escape ends at the "l", which is no hex digit; a word beginning with a to f would be
    // drawn into the escape.
    return "\x02login " + digest.ToHex(true) + "\n";
}

}  // namespace bf2_rcon

// --- BF ---

void CRconConnectionBF::OnConnected(IRconQuery&) { step_ = Step::Greeting; }

bool CRconConnectionBF::SendCommand(std::string_view text) {
    const bool completing = text.ends_with('\t');
    // A completion types the command again, one message a keystroke.
    const size_t bytes = completing ? text.size() * KeystrokeSize()
                                    : bf_rcon::MessageSize({kMessageVerb, text}) + 1;  // with its CR
    // At 27 bytes a key, a completion of 75 characters with its tab takes 2025 bytes and passes,
    // while 76 take 2052 and are refused. Complete checks again, because the backspaces it needs
    // are not known yet.
    if (bytes > bf_rcon::kSendBuffer) {
        RefuseLength(bytes);
        return false;
    }
    // Kept with its trailing tab, so that typing it anew in Complete presses tab as the last key.
    lastCommand_ = text;
    step_ = Step::Reply;
    std::string message;
    if (completing) {
        // One backspace makes the server answer with its current input line, which Complete needs
        // to know how much to wipe.
        bf_rcon::AppendMessage(message, {kKeyVerb, std::string_view(&kBackspace, 1)});
        completion_ = Completion::Requested;
    } else {
        std::string line(text);
        line += '\r';
        bf_rcon::AppendMessage(message, {kMessageVerb, line});
        completion_ = Completion::None;
    }
    SendBytes(message);
    return true;
}

void CRconConnectionBF::RefuseLength(size_t bytes) {
    Note(IDS_ERROR_COMMANDTOOLONG, unsigned(std::min<size_t>(bytes, UINT_MAX)), unsigned(bf_rcon::kSendBuffer));
}

void CRconConnectionBF::OnBytes(std::string_view bytes) {
    if (GetPhase() == Phase::Closed) return;
    buffer_.append(bytes);
    if (step_ == Step::Greeting) {
        OnGreeting();
        return;
    }
    if (step_ == Step::LoginResult) {
        OnLoginResult();
        return;
    }
    std::vector<std::string> strings;
    size_t at = 0;
    // The phase comes first: once OnClosing has emptied buffer_, size() - at would wrap around to
    // a huge number.
    while (GetPhase() != Phase::Closed && buffer_.size() - at >= 4) {
        size_t used = 0;
        int64_t bad = 0;
        const bf_rcon::ReadResult result =
            bf_rcon::ReadMessage(std::string_view(buffer_).substr(at), strings, used, bad);
        if (result == bf_rcon::ReadResult::NeedMore) break;
        if (result == bf_rcon::ReadResult::Bad) {
            // The framing is lost after a bad count or length, so nothing behind it can be parsed.
            // The rest is shown as hex, and the note carries the offending number rather than a
            // login step.
            HandOn(HexDump(std::string_view(buffer_).substr(at)));
            buffer_.clear();
            Note(IDS_ERROR_PROTOCOL, ClampToInt(bad));
            Disconnect();
            return;
        }
        at += used;
        if (!OnMessage(strings)) return;
    }
    // Whole messages are cut off in one go after the loop; an unfinished one stays at the front
    // for the next read.
    if (GetPhase() != Phase::Closed) buffer_.erase(0, at);
}

// The number names the failed login check: 0 for the greeting's size, 1 for the size of the login
// result, 2 for a result byte other than 0 and 1.
void CRconConnectionBF::ProtocolError(int number) {
    SetStatus(kRconStatusFailed);
    Note(IDS_ERROR_PROTOCOL, number);
    Disconnect();
}

void CRconConnectionBF::OnGreeting() {
    if (buffer_.size() != bf_rcon::kKeySize) {
        ProtocolError(0);
        return;
    }
    std::unique_ptr<IRconQuery> query = Host().CreateQuery(Address());
    CServerEntry* entry = query ? query->BoundEntry() : nullptr;
    if (!entry) {
        Disconnect();
        return;
    }
    // Obscured, not secret: the key and the login stay out of every trace.
    SendBytes(bf_rcon::BuildLogin(buffer_, entry->rconUser, entry->rconPassword));
    // Cleared only now because buffer_ was the key for the login; OnLoginResult then expects
    // nothing but the result byte in it.
    buffer_.clear();
    step_ = Step::LoginResult;
}

void CRconConnectionBF::OnLoginResult() {
    if (buffer_.size() != 1) {
        ProtocolError(1);
        return;
    }
    const char result = buffer_[0];
    buffer_.clear();
    if (result == 1) {
        step_ = Step::Ready;
        completion_ = Completion::None;
        SetPhase(Phase::Ready);
        SetStatus(kRconStatusOk);
        Note(IDS_NOTE_CONNECTED);
    } else if (result == 0) {
        SetStatus(kRconStatusBadPassword);
        Note(IDS_ERROR_INVALIDPASSWORD);
        Disconnect();
    } else {
        ProtocolError(2);
    }
}

// While a completion runs, the first message is the server's input line, and the following ones
// are compared with the expected echoes in order. Matching echoes are swallowed, not shown.
bool CRconConnectionBF::OnMessage(std::vector<std::string>& strings) {
    if (step_ == Step::Reply && completion_ == Completion::Requested) {
        Complete(strings.empty() ? std::string_view() : std::string_view(strings[0]));
        return GetPhase() != Phase::Closed;
    }
    if (step_ == Step::Reply && completion_ == Completion::Echoes) {
        if (strings.size() == 1 && !expected_.empty() && strings[0] == expected_.front()) {
            expected_.pop_front();
            if (expected_.empty()) {
                step_ = Step::Ready;
                completion_ = Completion::None;
            }
            return true;
        }
        // Not the next echo: the server's completed input line.
        expected_.clear();
        completion_ = Completion::None;
    }
    // Messages carry nothing that ties them to a command, so the first one to be shown ends the
    // wait and Busy turns false.
    if (step_ == Step::Reply) step_ = Step::Ready;
    Show(strings);
    return GetPhase() != Phase::Closed;
}

// For a server line "ab" and the command "m" plus tab it sends backspace, backspace, m, tab and
// expects the echoes "a", "", "m" and "m" plus tab. A completed line differs from the next
// expected echo, and OnMessage shows it.
void CRconConnectionBF::Complete(std::string_view line) {
    expected_.clear();
    const size_t keys = line.size() + lastCommand_.size();
    // Wiping and typing leave as one block, so their sum must fit. A refusal has to return to
    // Ready, or the connection would stay busy with no reply to come.
    if (keys * KeystrokeSize() > bf_rcon::kSendBuffer) {
        step_ = Step::Ready;
        completion_ = Completion::None;
        RefuseLength(keys * KeystrokeSize());
        return;
    }
    std::string message;
    message.reserve(keys * KeystrokeSize());
    // Backspaces over the server's input line, each echoing what is left ...
    for (size_t i = 1; i <= line.size(); ++i) {
        bf_rcon::AppendMessage(message, {kKeyVerb, std::string_view(&kBackspace, 1)});
        expected_.emplace_back(line.substr(0, line.size() - i));
    }
    // ... then the command typed anew, each key echoing what is typed so far.
    for (size_t j = 1; j <= lastCommand_.size(); ++j) {
        bf_rcon::AppendMessage(message, {kKeyVerb, std::string_view(lastCommand_).substr(j - 1, 1)});
        expected_.emplace_back(lastCommand_.substr(0, j));
    }
    completion_ = Completion::Echoes;
    SendBytes(message);
}

void CRconConnectionBF::Show(const std::vector<std::string>& strings) {
    std::string text;
    for (size_t i = 0; i < strings.size(); ++i) {
        if (i) text += '\n';
        text += strings[i];
    }
    HandOn(text);
}

void CRconConnectionBF::OnClosing() {
    buffer_.clear();
    expected_.clear();
    completion_ = Completion::None;
}

// --- BF2 ---

void CRconConnectionBF2::OnConnected(IRconQuery&) {
    // Reset before any byte is read; with an old greeted_ a new greeting would be searched for the
    // end of a reply.
    greeted_ = false;
    loggedIn_ = false;
}

bool CRconConnectionBF2::SendCommand(std::string_view text) {
    if (text == "test") {
        // The console's own probe: 24 lines, each on its own.
        for (int c = 1; c <= 24; ++c) SendBytes(StrFormat("exec a%c\n", c));
        return true;
    }
    std::string line(text);
    line += '\n';
    SendBytes(line);
    return true;
}

void CRconConnectionBF2::OnBytes(std::string_view bytes) {
    if (GetPhase() == Phase::Closed) return;
    // Received text is an argument of the trace, never its format.
    ConsoleTrace("BF2 Rcon: '%s'\n", LogText(bytes).c_str());
    buffer_.append(bytes);
    // Every complete greeting and reply now: one left buffered would wait
    // for unrelated data and pair with a later command.
    while (greeted_ ? OnReply() : OnGreeting()) {
    }
    // Checked after the loop, so whole replies do not count, only a remainder without its end
    // mark. The size is saved first because the note needs it after the clear.
    if (GetPhase() != Phase::Closed && buffer_.size() > bf2_rcon::kMaxPending) {
        const size_t size = buffer_.size();
        HandOn(HexDump(buffer_));
        buffer_.clear();
        Note(IDS_ERROR_PROTOCOL, ClampToInt(int64_t(size)));
        Disconnect();
    }
}

bool CRconConnectionBF2::OnGreeting() {
    if (GetPhase() == Phase::Closed) return false;
    const size_t end = buffer_.find("\n\n");
    if (end == std::string::npos) return false;
    const std::string greeting = buffer_.substr(0, end);
    // Bytes behind the empty line stay buffered; with greeted_ set, the loop in OnBytes goes on to
    // read them as replies.
    buffer_.erase(0, end + 2);
    std::string seed;
    if (!bf2_rcon::ReadSeed(greeting, seed)) {
        SetStatus(kRconStatusFailed);
        Note(IDS_ERROR_PROTOCOL, 0);
        Disconnect();
        return false;
    }
    std::unique_ptr<IRconQuery> query = Host().CreateQuery(Address());
    CServerEntry* entry = query ? query->BoundEntry() : nullptr;
    if (!entry) {
        Disconnect();
        return false;
    }
    ConsoleTrace("BF2 Digest: '%s'\n", LogText(seed).c_str());
    SendBytes(bf2_rcon::BuildLogin(seed, entry->rconPassword));
    greeted_ = true;
    return true;
}

bool CRconConnectionBF2::OnReply() {
    if (GetPhase() == Phase::Closed) return false;
    const size_t end = buffer_.find('\x04');
    if (end == std::string::npos) return false;
    // The reply loses its 04 but keeps its line feed, which the two login texts compared below
    // include.
    const std::string reply = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    ConsoleTrace("BF2 Rcon X: '%s'\n", LogText(reply).c_str());
    if (loggedIn_) {
        HandOn(reply);
    } else if (reply == bf2_rcon::kLoginOk) {
        loggedIn_ = true;
        SetPhase(Phase::Ready);
        SetStatus(kRconStatusOk);
        Note(IDS_NOTE_CONNECTED);
    } else if (reply == bf2_rcon::kLoginBad) {
        SetStatus(kRconStatusBadPassword);
        Note(IDS_ERROR_INVALIDPASSWORD);
        Disconnect();
    } else {
        // An unknown login answer is shown in the server's own words, as no numbered note would
        // describe it.
        SetStatus(kRconStatusFailed);
        NoteText(reply);
        Disconnect();
    }
    return GetPhase() != Phase::Closed;
}

void CRconConnectionBF2::OnClosing() { buffer_.clear(); }
