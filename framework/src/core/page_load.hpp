#pragma once
// What a web view reports about its main-frame page loads.
#include <string>

namespace velmora::framework {

enum class PageLoadKind { started, finished };

/// A main-frame load event. `url` is the web view's URL at the time of the event. A failed
/// load still reports `finished`; same-document navigations report nothing.
struct PageLoadEvent {
  PageLoadKind kind = PageLoadKind::started;
  std::string url;
  /// With `finished`: the address a load that failed was for (the view may still show the
  /// page it came from). Empty when the load did not fail, and when it was cancelled or
  /// stopped by a navigation decision.
  std::string failed_url = {};
};

}  // namespace velmora::framework
