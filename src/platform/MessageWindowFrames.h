#pragma once
// The frames between MessageWindows and a program that publishes windows on
// "<pid>.sock". Little-endian; every frame is a u32 length of what follows,
// a u8 type and the body:
//   List  request: nothing. Answer: u32 count, then per window: u32 id,
//         u32 parent id (0 top-level), u32 control id, i32 show state,
//         u64 activation stamp, u16 length + class, u16 length + title.
//   Send  request: u32 id, u32 message, u64 wParam, u8 lParam kind (0 number,
//         1 window, 2 text), then u64 number or window, or u32 length + text.
//         Answer: u8 1 when the window took it (0: no such window),
//         i64 result.
//   Post  request: as Send; no answer.
//   Show  request: u32 id, i32 show command; no answer.
// The ids are the publisher's own; a window in an lParam travels as the whole
// WindowHandle.
#include "platform/WindowSystem.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class FrameType : uint8_t { List = 1, Send = 2, Post = 3, Show = 4 };

// The longest frame (after its length) either side accepts.
inline constexpr size_t kMaxWindowFrame = 64 * 1024;

std::string EncodeListRequest();
// Send or Post. Empty when the text does not fit a frame.
std::string EncodeMessageRequest(FrameType type, uint32_t id, uint32_t message, uint64_t wParam,
                                 const LParam& lParam);
std::string EncodeShowRequest(uint32_t id, int showCommand);

enum class FrameRead { Done, NeedsMore, Bad };

// The first whole frame of bytes: its type, body and size in bytes. Bad when
// its length is 0 or above kMaxWindowFrame.
FrameRead ReadWindowFrame(std::string_view bytes, uint8_t& type, std::string_view& body, size_t& size);

// The windows of a List answer from owner. False when the body is malformed:
// short, bytes left over, an id 0 or twice, a parent that is not listed.
bool ReadWindowList(std::string_view body, pid_t owner, std::vector<WindowRecord>& out);

// The answer to a Send. False when the body is malformed.
bool ReadSendAnswer(std::string_view body, bool& handled, int64_t& result);

}  // namespace platform
