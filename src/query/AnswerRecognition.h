#pragma once
// Which parser an answer datagram belongs to, told by its first bytes alone.
// CServerQuery::ParseAnswer dispatches on this; keeping the recognition apart
// lets tests and tools ask without parsing.
#include <cstddef>
#include <string_view>

enum class AnswerKind {
    None,              // no test matched (ParseConnectionless: refused)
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

// The first of the recognition tests that the datagram passes; a test
// matches only when the datagram holds every byte it compares. Never None.
AnswerMatch RecogniseAnswer(std::string_view datagram);
// The type byte and its condition, for the bytes after ff ff ff ff.
AnswerMatch RecogniseConnectionless(std::string_view bytes);
