#include "framework/src/gtk/navigation_gate.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "base/text.hpp"

namespace velmora::framework::gtk {

namespace {

// A URL whose load ends in a response, where the engine tells its frame.
bool is_web_url(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string scheme = ascii_lower(url.substr(0, colon));
  return scheme == "http" || scheme == "https";
}

}  // namespace

void NavigationGate::decide_navigation(WebKitPolicyDecision* decision) {
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  NavigationRequest request{uri ? uri : "", webkit_navigation_action_is_user_gesture(action) != FALSE};
  NavigationDecision answer = host_.on_navigation(label_, request);
  // A newer navigation to the same URL replaces an older one still waiting for a response.
  std::erase_if(undecided_, [&](const Undecided& waiting) { return waiting.url == request.url; });
  if (answer.allow) {
    webkit_policy_decision_use(decision);
  } else if (is_web_url(request.url)) {
    undecided_.push_back({std::move(request.url), std::move(answer.when_cancelled)});
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
    if (answer.when_cancelled) answer.when_cancelled();
  }
}

bool NavigationGate::decide_response(WebKitPolicyDecision* decision) {
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response) != FALSE;
  auto found = std::ranges::find(undecided_, std::string_view(uri ? uri : ""), &Undecided::url);
  if (found == undecided_.end()) {
    // An allowed load; when it is the main frame's, its held start is due now.
    if (main_frame) release_start();
    return false;
  }
  Undecided undecided = std::move(*found);
  undecided_.erase(found);
  if (!main_frame) return false;  // a frame's: it loads
  webkit_policy_decision_ignore(decision);
  drop_start();
  if (undecided.when_cancelled) undecided.when_cancelled();
  return true;
}

bool NavigationGate::load_failed(std::string_view uri) {
  // Only the main frame's loads fail here: an undecided navigation that ended before any
  // response (no server there) was the main frame's, and is cancelled all the same.
  auto found = std::ranges::find(undecided_, uri, &Undecided::url);
  if (found == undecided_.end()) return false;
  Undecided undecided = std::move(*found);
  undecided_.erase(found);
  drop_start();
  if (undecided.when_cancelled) undecided.when_cancelled();
  return true;
}

void NavigationGate::release_start() {
  if (held_start_) host_.on_page_load(label_, *std::exchange(held_start_, std::nullopt));
}

void NavigationGate::drop_start() {
  if (!held_start_) return;
  held_start_.reset();
  unreported_ = true;
}

void NavigationGate::load_changed(WebKitLoadEvent event, std::string uri, std::string failed_url) {
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      unreported_ = false;
      held_start_.reset();
      if (undecided_.empty()) {
        host_.on_page_load(label_, {PageLoadKind::started, std::move(uri)});
      } else {
        held_start_ = PageLoadEvent{PageLoadKind::started, std::move(uri)};
      }
      return;
    case WEBKIT_LOAD_COMMITTED:
      // The old page's frames are gone, and with them whatever of theirs was undecided.
      undecided_.clear();
      release_start();
      return;
    case WEBKIT_LOAD_FINISHED:  // also after load-failed
      if (std::exchange(unreported_, false)) return;
      release_start();
      {
        PageLoadEvent finished{PageLoadKind::finished, std::move(uri)};
        finished.failed_url = std::move(failed_url);
        host_.on_page_load(label_, finished);
      }
      return;
    case WEBKIT_LOAD_REDIRECTED:
      return;
  }
}

}  // namespace velmora::framework::gtk
