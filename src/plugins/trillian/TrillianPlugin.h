#pragma once
#include "plugins/common/MessengerPlugin.h"

namespace plugins {

// Trillian and Trillian Pro: the commands go to target, whose top-level
// window is top; awayCommand opens the away message dialog.
SwitchResult SwitchTrillian(SwitchContext& context, const SwitchRequest& request, platform::WindowHandle top,
                            platform::WindowHandle target, uint64_t awayCommand);

}  // namespace plugins
