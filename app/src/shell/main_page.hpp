#pragma once
// The main window's page-load hook and navigation filter, as far as start-up and the offline
// story player need them: every load records the page as the current one, and a finished
// load of any page but the story player's ends the open player session. The navigation
// rules keep the main window on the local pages, the custom schemes and the two site
// origins. The rest of the main window's page handling (site watchdog, session sync,
// outside links) joins these hooks.
#include "framework/src/core/app.hpp"

namespace velmora::shell {

framework::PageLoadHook main_page_load_hook(const framework::App& app);
framework::NavigationHook main_navigation_filter();

}  // namespace velmora::shell
