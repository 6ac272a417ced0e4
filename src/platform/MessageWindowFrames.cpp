/*
 * Builds the request frames sent to a window-publishing program and parses the answers read back.
 * Each encoder fills a body that Frame prefixes with length and type; ReadWindowFrame cuts one
 * frame off a byte stream, and its body then goes to ReadWindowList or ReadSendAnswer. Nothing is
 * kept between calls, so the caller holds incomplete bytes and removes a frame once it is used.
 */
#include "platform/MessageWindowFrames.h"

#include "platform/ByteReader.h"

#include <algorithm>
#include <unordered_set>

namespace platform {

namespace {

// The type of the argument fixes the width on the wire: a uint32_t of 258 becomes the bytes 02 01
// 00 00.
template <typename T>
void Put(std::string& out, T value) {
    for (size_t i = 0; i < sizeof(T); ++i) out.push_back(char(uint64_t(value) >> (8 * i) & 0xFF));
}

std::string Frame(FrameType type, const std::string& body) {
    std::string out;
    // The length counts the type byte but not itself, so a List request with its empty body is
    // five bytes: 01 00 00 00 01.
    Put<uint32_t>(out, uint32_t(body.size() + 1));
    out.push_back(char(type));
    return out + body;
}

bool ReadText16(ByteReader& in, std::string& out) {
    uint16_t size = 0;
    return in.ReadU16LE(size) && in.ReadBytes(size, out);
}

}  // namespace

std::string EncodeListRequest() { return Frame(FrameType::List, {}); }

std::string EncodeMessageRequest(FrameType type, uint32_t id, uint32_t message, uint64_t wParam,
                                 const LParam& lParam) {
    std::string body;
    Put(body, id);
    Put(body, message);
    Put(body, wParam);
    body.push_back(char(lParam.kind));
    if (lParam.kind == LParam::Kind::Text) {
        // The 5 covers the text's own u32 length and the frame's type byte. The body holds 17
        // bytes here, so the longest text is 65536 - 17 - 5 = 65514 bytes.
        if (lParam.text.size() > kMaxWindowFrame - body.size() - 5) return {};
        Put<uint32_t>(body, uint32_t(lParam.text.size()));
        body += lParam.text;
    } else {
        Put(body, lParam.value);
    }
    return Frame(type, body);
}

std::string EncodeShowRequest(uint32_t id, int showCommand) {
    std::string body;
    Put(body, id);
    Put<uint32_t>(body, uint32_t(showCommand));
    return Frame(FrameType::Show, body);
}

// The outputs count only on Done. body is a view into bytes and must be copied before that buffer
// changes; size includes the four length bytes.
FrameRead ReadWindowFrame(std::string_view bytes, uint8_t& type, std::string_view& body, size_t& size) {
    ByteReader in(bytes);
    uint32_t length = 0;
    if (!in.ReadU32LE(length)) return FrameRead::NeedsMore;
    // Tested before waiting for the rest, so an oversized frame is refused as soon as its length
    // is known.
    if (length == 0 || length > kMaxWindowFrame) return FrameRead::Bad;
    if (in.Remaining() < length) return FrameRead::NeedsMore;
    if (!in.ReadU8(type) || !in.ReadView(length - 1, body)) return FrameRead::Bad;
    size = in.Position();
    return FrameRead::Done;
}

bool ReadWindowList(std::string_view body, pid_t owner, std::vector<WindowRecord>& out) {
    ByteReader in(body);
    uint32_t count = 0;
    if (!in.ReadU32LE(count)) return false;
    // Each window takes at least 28 bytes: a count beyond that is a lie.
    if (count > in.Remaining() / 28) return false;
    std::vector<WindowRecord> windows(count);
    std::vector<uint32_t> parents(count);
    std::unordered_set<uint32_t> ids;
    for (uint32_t i = 0; i < count; ++i) {
        WindowRecord& w = windows[i];
        uint32_t id = 0;
        int32_t show = 0;
        if (!in.ReadU32LE(id) || !in.ReadU32LE(parents[i]) || !in.ReadU32LE(w.controlId) || !in.ReadI32LE(show) ||
            !in.ReadU64LE(w.stamp) || !ReadText16(in, w.className) || !ReadText16(in, w.title))
            return false;
        if (id == 0 || !ids.insert(id).second) return false;
        w.handle = MakeWindowHandle(owner, id);
        w.owner = owner;
        w.showState = show;
    }
    if (!in.AtEnd()) return false;
    // A second pass, because a child may be listed before its parent.
    for (uint32_t i = 0; i < count; ++i) {
        if (parents[i] != 0 && !ids.count(parents[i])) return false;
        windows[i].parent = MakeWindowHandle(owner, parents[i]);
    }
    // out is touched only once the whole body has passed, so a malformed answer adds no windows.
    out.insert(out.end(), std::make_move_iterator(windows.begin()), std::make_move_iterator(windows.end()));
    return true;
}

bool ReadSendAnswer(std::string_view body, bool& handled, int64_t& result) {
    ByteReader in(body);
    uint8_t flag = 0;
    if (!in.ReadU8(flag) || !in.ReadI64LE(result) || !in.AtEnd() || flag > 1) return false;
    handled = flag == 1;
    return true;
}

}  // namespace platform
