#pragma once
// Driving the program through WebKit's WebDriver (WebKitWebDriver), for the end-to-end
// tests. Only a start with the automation switch allows it: then the web context accepts the
// driver's sessions and hands each the main window's web view, and every web view is made
// controlled by automation (the engine lets a session see no other). Without the switch the
// context refuses every session and nothing here runs.
#include <webkit2/webkit2.h>

#include <functional>

namespace velmora::framework::gtk {

/// Main thread, on the one web context before any session can arrive. Each new session
/// is given `main_view()` (null: none yet, and the session is refused) as its browsing
/// context.
void allow_automation(WebKitWebContext* context, std::function<WebKitWebView*()> main_view);

}  // namespace velmora::framework::gtk
