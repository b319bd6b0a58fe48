#pragma once
// The demo wiring the real-backend smoke tests and the start-up benchmark share: an
// application on the WebKitGTK backend whose window "main" shows a local page that invokes
// "greet" and renders the reply. Tests add pages, a custom scheme and commands of their own.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "framework/src/core/app.hpp"
#include "framework/src/gtk/gtk_backend.hpp"

namespace velmora::testing {

/// The custom scheme the tests serve their own pages from.
inline constexpr std::string_view kTestScheme = "velmora-test";

/// A page or file served by a scheme handler.
struct ServedFile {
  std::string content_type;
  std::string body;
  framework::HeaderList extra_headers;
};

struct DemoOptions {
  /// Holds the web engine's data (XDG_STATE_HOME) and the data folder (XDG_DATA_HOME).
  std::filesystem::path root;
  /// Local pages by path ("index.html"), in addition to the demo's own index.html.
  std::map<std::string, ServedFile> app_pages;
  /// Handler of `kTestScheme`; none leaves the scheme unregistered.
  framework::SchemeHandler test_scheme;
  /// Commands besides "greet"; the demo's invoke handler hands every other one here.
  framework::InvokeHandler commands;
  /// The window's first page; none: the demo's index.html.
  std::optional<std::string> start_url;
  std::optional<std::string> proxy;
  /// The window's icons, PNG bytes.
  std::vector<std::string> icons;
  /// Hears the window's main-frame loads; may be empty.
  framework::PageLoadHook on_page_load;
  /// Decides the window's navigations; empty: all proceed.
  framework::NavigationHook on_navigation;
};

/// Main thread: builds the application on a fresh `GtkBackend` and opens the window "main".
/// Local pages (the app origin) and `kTestScheme` pages may invoke any command but "secret".
Result<framework::App> build_demo(DemoOptions options);

/// The backend of an application built by `build_demo`.
framework::GtkBackend& gtk_backend(const framework::App& app);

/// `{"content_type", body}` as the scheme's answer, with its extra headers; a 404 for none.
framework::SchemeResponse serve(const ServedFile* file);

}  // namespace velmora::testing
