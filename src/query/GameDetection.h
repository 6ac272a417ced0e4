#pragma once
// What the protocol families share after parsing: the detection of a game
// from the rule names an answer carries, the game each family stands for
// when nothing better is known, and small text helpers of the rule
// interpretations.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "query/ServerQuery.h"

struct GameSignature {
    QueryParseFamily family;  // the family the answer must have
    int game;                 // the game a match gives
    bool infoValuesFlag;      // what QF_INFO_VALUES becomes on a match
    bool answeredFlag;        // what QF_ANSWERED becomes on a match
    const char* gameName;     // for the GameSpy information step; null when none
    std::span<const char* const> ruleNames;  // all must be present
};

// Tried in order; the first match wins.
extern const std::span<const GameSignature> g_GameSignatures;
// The game of each QueryParseFamily when nothing better is known; 0 none.
// Gathered from g_QueryFamilies.
extern const std::array<int, kQueryFamilyCount> g_FamilyDefaultGames;

// Seconds of "m:s" or "h:m:s" (blanks skipped, empty fields 0); -1 for any
// other text and for a value beyond int.
int ParseDurationText(std::string_view text);
// "v" and the text from its first digit up to its first blank; empty text
// stays empty.
std::string MakeVersionText(std::string_view text);
// Whether text holds pattern, ignoring ASCII case: anywhere (position -1)
// or at position, counted from the end with fromEnd.
bool StringMatchNoCase(std::string_view text, std::string_view pattern, int position, bool fromEnd = false);
