#pragma once
// Which of a web view's navigations the navigation hook's answer applies to. WebKitGTK 2.50
// asks one policy question for the navigations of the page itself (the main frame) and of
// the frames inside it, and tells the two apart only once a response arrives
// (`webkit_response_policy_decision_is_main_frame_main_resource`). So:
//
// - an answer that allows applies at once, in any frame;
// - a cancelling answer for a URL without a response to come (mailto, deep links, files) is
//   applied at once: no frame could load it anyway;
// - a cancelling answer for a web URL (http, https) lets the navigation go on until its
//   response shows whose it is: a frame's loads; the main frame's is cancelled there, before
//   anything of it is shown, and the answer's action runs.
//
// A main-frame load that starts while such a navigation is undecided is reported only once
// its response is decided (or the load ends first). A load cancelled that way is not
// reported at all, as a navigation cancelled at once never starts one; nor is the load of an
// undecided navigation that fails before any response (no server there), which only the
// main frame's load can do: it is cancelled like the others, action included. Main thread
// only.
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/src/core/backend.hpp"

namespace velmora::framework::gtk {

class NavigationGate {
 public:
  NavigationGate(std::string label, BackendHost& host) : label_(std::move(label)), host_(host) {}

  /// "decide-policy" for a navigation action: decides it (use or ignore).
  void decide_navigation(WebKitPolicyDecision* decision);
  /// "decide-policy" for a response: true when it decided it (a main-frame load cancelled),
  /// false to leave the response to the caller.
  bool decide_response(WebKitPolicyDecision* decision);
  /// "load-changed": reports the main-frame load events the host is to see; `failed_url` is
  /// the failure a finished load reports.
  void load_changed(WebKitLoadEvent event, std::string uri, std::string failed_url);
  /// "load-failed" (before its "load-changed" finished): the URI that failed. True when the
  /// failure was a cancelled navigation's, which must not show the engine's error page.
  bool load_failed(std::string_view uri);

 private:
  void release_start();
  void drop_start();

  /// A web navigation the answer cancels, let go until its response shows its frame.
  struct Undecided {
    std::string url;
    std::function<void()> when_cancelled;
  };

  std::string label_;
  BackendHost& host_;
  std::vector<Undecided> undecided_;
  /// The start of the current main-frame load, held while a navigation is undecided.
  std::optional<PageLoadEvent> held_start_;
  /// The current main-frame load was cancelled before its start was reported.
  bool unreported_ = false;
};

}  // namespace velmora::framework::gtk
