#pragma once
// The one place where an address read from a server's reply becomes a ban
// list's ID. Outside text is read as a dotted IPv4 address only and never
// looked up by name: a word of another form gives the empty ID.
#include <string_view>

#include "core/model/GlobalPlayerID.h"

inline CGlobalPlayerID ReadBanAddress(std::string_view text) { return CGlobalPlayerID::FromIP(text); }
