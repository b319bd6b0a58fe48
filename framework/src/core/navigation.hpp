#pragma once
// What a web view asks before it navigates, and what the window's navigation hook answers.
#include <functional>
#include <string>

namespace velmora::framework {

/// A navigation a web view is about to make.
struct NavigationRequest {
  std::string url;
  /// The user started it (a click, a key press). False for a page's own script, a redirect,
  /// a frame loading its document, a reload and a load the program asked for.
  bool user_gesture = false;
};

/// The hook's answer, as it applies to the window's own page (its main frame). The frames
/// inside the page are not judged: they load whatever the answer, so the hook acts only
/// through `when_cancelled`, never while it is asked.
struct NavigationDecision {
  bool allow = true;
  /// Runs once, on the main thread, when the backend cancelled the window's own navigation
  /// for this answer; never for a frame's. May be empty.
  std::function<void()> when_cancelled;
};

}  // namespace velmora::framework
