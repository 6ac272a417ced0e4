#pragma once
// The plug-in host as start-up and the answer intake use it. The host lives
// above the program (src/launch); main() hands it in.
#include "engine/ServerListQuery.h"

namespace core {

class IProgramPlugins : public IAnswerPlugins {
public:
    // Loads the plug-ins of the program's folders (once, at start-up).
    virtual void LoadPlugins() = 0;
    // Every plug-in's notification, in load order.
    virtual void NotifyPlugins(int code, void* data) = 0;
};

}  // namespace core
