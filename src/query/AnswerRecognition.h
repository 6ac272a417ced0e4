#pragma once
// Which parser an answer datagram belongs to, told by its first bytes alone:
// the answer forms of the query families (QueryFamilies.h), asked without
// parsing, for tests and tools.
#include <cstddef>
#include <string_view>

enum class AnswerKind {
    None,              // no form matched (ParseConnectionless: refused)
    // Whole datagrams (RecogniseAnswer)
    Forwarded,         // "LOGFWD " wrapper
    GameSpy,           // '\' key/value text
    Savage,
    GameSpy2,
    GameSpy2Challenge,
    Unreal2,
    HalfLifeSplit,     // one part of a split answer
    Connectionless,    // ff ff ff ff and a type byte
    Tribes2Info,
    Tribes2Status,
    Doom3Info,
    Doom3Print,
    Ventrilo,          // anything else
    // Type bytes after ff ff ff ff (RecogniseConnectionless)
    MoHAA,
    Reject,
    HLChallenge,
    HLPlayers,
    HLRules,
    HL2Info,
    HLInfo,
    HLPrint,
    HL2Log,
    RconChallenge,
    Quake2Status,      // form in AnswerMatch::form
    Ack,               // "ack" and "j": the server answered, nothing more
    QuakePrint,
    Quake3Status,
    Quake3Info,
    LogModStatus,
    OGP,
};

struct AnswerMatch {
    AnswerKind kind = AnswerKind::None;
    // Where the bytes the parser gets begin.
    size_t offset = 0;
    // The Quake 2 status forms: 2 "n\", 3 "print\n\".
    int form = 0;
};

// The first of the answer forms that the datagram matches; a form matches
// only when the datagram holds every byte it compares. Never None.
AnswerMatch RecogniseAnswer(std::string_view datagram);
// The type byte and its condition, for the bytes after ff ff ff ff.
AnswerMatch RecogniseConnectionless(std::string_view bytes);
