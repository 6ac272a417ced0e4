#pragma once
#include "plugins/common/MessengerPlugin.h"

namespace plugins {

// ICQ 4 and ICQ 5: the same sequence from the session window titled
// sessionTitle.
SwitchResult SwitchIcqSession(SwitchContext& context, const SwitchRequest& request, const char* sessionTitle);

}  // namespace plugins
