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
};

}  // namespace velmora::framework
