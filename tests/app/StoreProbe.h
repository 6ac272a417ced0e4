#pragma once
// What the window probe does with QVOX_PROBE_STORES: changes each store the
// program keeps through the program's own commands and windows ("change"),
// or reports what the program shows of each ("report"). Each store is a line
//   "Store <name>: <value>"
// as the program shows it; a change first reports "Before <name>: <value>".
// The last line is "Stores done". QVOX_PROBE_STORE_NAMES=a,b picks stores
// by name; unset: all but "ranges", which needs a master that answers.
// A change of its own for a second copy: QVOX_PROBE_ADD_SERVER=ip:port
// adds that server to the list, QVOX_PROBE_ADD_NAME=name adds that player
// name (instead of deleting one).
#include <functional>

class CMainFrame;

namespace probe {

void RunStores(CMainFrame& frame, bool change, std::function<void()> done);

}  // namespace probe
