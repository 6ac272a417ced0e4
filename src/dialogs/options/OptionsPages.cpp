// The program's options pages, by slot. A page of another part registers
// itself here.
#include "dialogs/options/ConnectingPage.h"
#include "dialogs/options/ConnectionsPage.h"
#include "dialogs/options/GamesPage.h"
#include "dialogs/options/MiscPage.h"
#include "dialogs/options/MircPage.h"
#include "dialogs/options/OptionsPage.h"
#include "dialogs/options/PluginsPage.h"
#include "dialogs/options/RconPage.h"
#include "dialogs/options/StartupPage.h"

// The order of these calls does not set the tab order, which follows the OptionsSlot values;
// registering a slot a second time replaces its builder. No page exists until Build runs the
// lambdas, and each Build makes a fresh set. The pages start without a parent and are owned once
// the sheet puts them into its scroll areas. A new page needs a slot in the enum and a line here.
COptionsPageFactory StandardOptionsPages() {
    COptionsPageFactory factory;
    factory.Register(OptionsSlot::Games, [](const OptionsServices& s) { return new CCfg9PropertyPage(s); });
    factory.Register(OptionsSlot::Startup, [](const OptionsServices& s) { return new CCfg5PropertyPage(s); });
    factory.Register(OptionsSlot::Connecting, [](const OptionsServices& s) { return new CCfg2PropertyPage(s); });
    factory.Register(OptionsSlot::Mirc, [](const OptionsServices& s) { return new CCfg4PropertyPage(s); });
    factory.Register(OptionsSlot::Rcon, [](const OptionsServices& s) { return new CCfg6PropertyPage(s); });
    factory.Register(OptionsSlot::Connections, [](const OptionsServices& s) { return new CCfg10PropertyPage(s); });
    factory.Register(OptionsSlot::Plugins, [](const OptionsServices& s) { return new CCfg11PropertyPage(s); });
    factory.Register(OptionsSlot::Misc, [](const OptionsServices& s) { return new CCfg3PropertyPage(s); });
    return factory;
}
