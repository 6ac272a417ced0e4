// Ventrilo datagrams through the query object. An input whose first byte is
// odd is a status text: it is cut into 1 to 4 parts, each wrapped in a valid
// scrambled header (keys from the input), so that the text parser and the
// collection of parts are reached past the header checks; an even first
// byte gives the rest as a raw datagram. Every used answer is interpreted,
// and the rest is also read as a field list.
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "query/DiscardingQuery.h"
#include "query/PendingAnswers.h"
#include "query/Ventrilo.h"

namespace {

const CEndpoint kSender(0x0500000a, 3784);

uint16_t Word(std::string_view bytes, size_t at) {
    return at + 1 < bytes.size() ? static_cast<uint16_t>(uint8_t(bytes[at]) << 8 | uint8_t(bytes[at + 1])) : 0x1101;
}

void Parse(CPendingAnswers& pending, const std::string& datagram) {
    CDiscardingQuery q(kSender, &pending);
    if (q.ParseAnswer(datagram)) q.Apply_Parse();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static platform::ManualClock clock;
    static CPendingAnswers pending(clock);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const uint8_t mode = uint8_t(input[0]);
    clock.Advance(mode >> 4);
    pending.CheckPendingAnswers({});

    if (mode & 1) {
        const uint16_t headerKey = Word(input, 1);
        const uint16_t dataKey = Word(input, 3);
        const std::string_view text = input.substr(std::min<size_t>(5, size));
        const auto count = static_cast<uint16_t>(1 + (mode >> 1) % 4);
        const size_t partSize = text.size() / count + 1;
        for (uint16_t part = 0; part < count; ++part) {
            std::string bytes(text.substr(std::min(text.size(), part * partSize), partSize));
            VentriloHeader h;
            h.key = headerKey;
            h.command = (mode & 0x80) ? 1 : kVentriloAnswerCommand;
            h.requestId = static_cast<uint16_t>(mode);
            h.totalLength = static_cast<uint16_t>(text.size());
            h.length = static_cast<uint16_t>(bytes.size());
            h.partCount = count;
            h.partNumber = part;
            h.dataKey = dataKey;
            h.checksum = VentriloChecksum(bytes);
            VentriloScrambleData(bytes, dataKey);
            Parse(pending, VentriloScrambleHeader(h) + bytes);
        }
    } else {
        // An exact copy, so that a read past its end is a read past the allocation.
        Parse(pending, std::string(input.substr(1)));
    }
    (void)ParseVentriloFields(std::string(input.substr(1)));
    return 0;
}
