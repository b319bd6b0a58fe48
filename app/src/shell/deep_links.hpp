#pragma once
// Deep links: "velmora" links and links to the product web site, handed to the program at
// start (the deep-link service's current links) or later (the event "deep-link://new-url",
// for example from a second start), and "velmora" links that a page of the main window
// follows. A site path opens at once when the main window shows a site page, else it waits
// as the pending start path for the start page; the saves page waits as the pending page;
// a sign-in callback link completes the waiting browser sign-in.
//
// Main thread (the event listener, setup and the navigation filter). Each `AppState` lock
// is taken alone, only to copy, set or take one value, and released before window work.
#include <optional>
#include <string>
#include <string_view>

#include "framework/src/core/app.hpp"

namespace velmora::shell {

/// The local page that a saves link asks for.
inline constexpr std::string_view kSavesPage = "saves.html";

/// True when `url` has the scheme "velmora" and the host "saves", both exactly.
bool is_saves_link(std::string_view url);

/// The first segment of `current_path` (after its leading "/", split at every "/") that is
/// one of "en", "ja", "ko", "zh-CN", "zh-TW" (exactly); "en" when none is.
std::string_view locale_segment(std::string_view current_path);

/// `path` with its first "/en/" (anywhere, the query included) replaced by "/<segment>/";
/// unchanged when it holds none.
std::string adapt_site_path(std::string path, std::string_view segment);

/// Handles one link (see the file comment); reports nothing and never fails. Navigation and
/// focus failures are ignored; a saves link does not focus the window.
void open_deep_link(const framework::App& app, std::string_view url);

/// The listener of "deep-link://new-url": the payload must be a JSON array of texts that all
/// parse as URLs, else the whole event is dropped; each URL is opened in array order.
void on_deep_link_event(const framework::App& app, std::string_view payload);

/// Setup's step: registers the schemes with the desktop (failures ignored), listens to the
/// deep-link event and opens each current link once. Runs before the main window exists, so
/// every start link is parked. Does nothing when the deep-link service is not registered.
void set_up_deep_links(framework::App& app);

}  // namespace velmora::shell
