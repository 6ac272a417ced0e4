#pragma once
// The query protocol families, one row each: the answer forms that belong to
// the family (the first bytes that tell each one and the parser that takes
// it), the rule interpretation that runs after parsing, the game the family
// stands for when nothing better is known, and the requests sent to its
// servers. Recognition, dispatch, the interpretation and the request table
// all walk these rows, so a new family is a new row (and its AnswerKind and
// QueryPacket names).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "query/AnswerRecognition.h"
#include "query/QueryPackets.h"
#include "query/ServerQuery.h"

// Where an answer form is looked for.
enum class AnswerLayer : uint8_t {
    Datagram,        // the first bytes of a datagram
    Connectionless,  // the bytes after ff ff ff ff
};

// Takes the bytes from the form's offset on; form: the row's form.
using AnswerParser = bool (*)(CServerQuery& query, std::string_view bytes, int form);

// Bytes match a form when they begin with its prefix and hold at least its
// fewest bytes.
struct AnswerForm {
    AnswerLayer layer = AnswerLayer::Datagram;
    std::string_view prefix;  // the first bytes; empty matches anything
    size_t offset = 0;        // where the parser's bytes begin
    AnswerKind kind = AnswerKind::None;
    AnswerParser parse = nullptr;
    int form = 0;       // handed to the parser (the Quake 2 status forms)
    size_t least = 0;   // the fewest bytes, where more than the prefix
};

// One request datagram: its row of g_QueryPackets and what the row holds.
struct QueryRequest {
    QueryPacket row;
    std::string_view bytes;
    QueryRequestBuilder builder = nullptr;
};

struct QueryFamily {
    QueryParseFamily family;
    const char* name;
    // In recognition order; the forms of the families are tried family by
    // family, so a form must not match what a later form is there for.
    std::span<const AnswerForm> answers;
    void (CServerQuery::*apply)();  // the rule interpretation; null: none
    int defaultGame;                // 0: none
    std::span<const QueryRequest> requests;
};

// Indexed by QueryParseFamily, which is also the recognition order.
extern const std::array<QueryFamily, kQueryFamilyCount> g_QueryFamilies;

// The first form of the layer that the bytes match; null when none. Every
// datagram matches a form (the last one matches anything).
const AnswerForm* FindDatagramForm(std::string_view bytes);
const AnswerForm* FindConnectionlessForm(std::string_view bytes);
inline const AnswerForm* FindAnswerForm(AnswerLayer layer, std::string_view bytes) {
    return layer == AnswerLayer::Datagram ? FindDatagramForm(bytes) : FindConnectionlessForm(bytes);
}
