#include "query/AnswerRecognition.h"

#include <cstdint>

#include "query/QueryPackets.h"

using namespace std::string_view_literals;

namespace {

uint32_t FirstWordLE(std::string_view d) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(d[size_t(i)]);
    return v;
}

}  // namespace

AnswerMatch RecogniseAnswer(std::string_view d) {
    if (d.size() > 7 && d.starts_with("LOGFWD "sv)) return {AnswerKind::Forwarded, 0};
    if (d.starts_with('\\')) return {AnswerKind::GameSpy, 0};
    if (d.starts_with("\x9e\x4c\x23\0\0"sv)) return {AnswerKind::Savage, 5};
    if (d.size() >= 5 && d[0] == '\0' && d.substr(1, 4) == kQueryRequestId) return {AnswerKind::GameSpy2, 5};
    if (d.size() >= 4 && d[0] == '\x09' && d.substr(1, 3) == kQueryRequestId.substr(0, 3))
        return {AnswerKind::GameSpy2Challenge, 4};
    if (d.size() >= 4) {
        uint32_t word = FirstWordLE(d);
        if (word == 0x78 || word == 0x79 || word == 0x7F || word == 0x80) return {AnswerKind::Unreal2, 0};
    }
    // The 32-bit value -2 in little-endian order.
    if (d.starts_with("\xfe\xff\xff\xff"sv)) return {AnswerKind::HalfLifeSplit, 4};
    if (d.starts_with("\xff\xff\xff\xff"sv)) return {AnswerKind::Connectionless, 4};
    if (d.starts_with("\x10\x02\xff\xff\xff\xff"sv)) return {AnswerKind::Tribes2Info, 6};
    if (d.starts_with("\x14\x02\xff\xff\xff\xff"sv)) return {AnswerKind::Tribes2Status, 6};
    if (d.starts_with("\xff\xff" "infoResponse\0"sv)) return {AnswerKind::Doom3Info, 15};
    if (d.starts_with("\xff\xff" "print\0"sv)) return {AnswerKind::Doom3Print, 8};
    return {AnswerKind::Ventrilo, 0};
}

AnswerMatch RecogniseConnectionless(std::string_view b) {
    if (b.empty()) return {};
    const std::string_view rest = b.substr(1);
    switch (b[0]) {
        case '\x01': return {AnswerKind::MoHAA, 1};
        case '9': return {AnswerKind::Reject, 1};
        case 'A': return {AnswerKind::HLChallenge, 1};
        case 'D': return {AnswerKind::HLPlayers, 1};
        case 'E': return {AnswerKind::HLRules, 1};
        case 'I': return {AnswerKind::HL2Info, 1};
        case 'm': return {AnswerKind::HLInfo, 1};
        case 'l': return {AnswerKind::HLPrint, 1};
        case 'R': return {AnswerKind::HL2Log, 1};
        case 'j': return {AnswerKind::Ack, 1};
        case 'c':
            if (rest.starts_with("hallenge rcon "sv)) return {AnswerKind::RconChallenge, 15};
            break;
        case 'n':
            if (rest.starts_with('\\')) return {AnswerKind::Quake2Status, 1, 2};
            break;
        case 'a':
            if (rest.starts_with("ck"sv)) return {AnswerKind::Ack, 1};
            break;
        case 'p':
            if (rest.starts_with("rint\n"sv)) {
                if (rest.substr(5).starts_with('\\')) return {AnswerKind::Quake2Status, 6, 3};
                return {AnswerKind::QuakePrint, 6};
            }
            break;
        case 's':
            if (rest.starts_with("tatusResponse\n"sv)) return {AnswerKind::Quake3Status, 15};
            break;
        case 'i':
            if (rest.starts_with("nfoResponse\n"sv)) return {AnswerKind::Quake3Info, 13};
            break;
        case 'L':
            if (rest.starts_with("ogMod: StatusResponse\0"sv)) return {AnswerKind::LogModStatus, 23};
            break;
        case 'O':
            if (rest.starts_with("GP\0"sv)) return {AnswerKind::OGP, 4};
            break;
        default: break;
    }
    return {};
}
