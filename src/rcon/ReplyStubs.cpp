// Reply readers of the dialects still to come (Battlefield, the Quake 3
// family, Metamod). Each recognises nothing until its dialect is built; the
// dialect's own file then replaces the stub here.
#include "rcon/RconReply.h"

void ProcessBFReply(IRconQuery&, const RconLines&, CServerLogLine&) {}

void ProcessQ3Reply(IRconQuery&, const RconLines&, CServerLogLine&) {}

void ParseMetaModReply(IRconQuery&, const RconLines&, CServerLogLine&) {}

void ParseMetaModSourceReply(IRconQuery&, const RconLines&, CServerLogLine&) {}
