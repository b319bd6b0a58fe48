#pragma once
// Deep links: URLs of the application's own schemes ("velmora:") handed to the program by
// the desktop, at start on the command line or through a later start's hand-off.
//
// Registration with the desktop writes `<data home>/applications/<identifier>.desktop`
// (Exec=<program> %u, MimeType=x-scheme-handler/<scheme>;) and runs
// `xdg-mime default <identifier>.desktop x-scheme-handler/<scheme>` and
// `update-desktop-database <data home>/applications`. Failures are ignored by callers.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace velmora::framework {

class App;
struct Plugin;

/// The link of an argument list: exactly one argument after the program path, which parses
/// as a URL whose scheme is one of `schemes`. None otherwise.
std::optional<std::string> deep_link_from_args(const std::vector<std::string>& args,
                                               const std::vector<std::string>& schemes);

/// The desktop entry's text for `program` (quoted as the desktop-entry format requires).
std::string desktop_entry(std::string_view identifier, std::string_view name,
                          const std::filesystem::path& program, const std::vector<std::string>& schemes);

/// Writes the desktop entry under `data_home`/applications and runs xdg-mime and
/// update-desktop-database. Errors: the display text of the first failed step.
Result<void> register_deep_link_schemes(const std::filesystem::path& data_home, std::string_view identifier,
                                        std::string_view name, const std::filesystem::path& program,
                                        const std::vector<std::string>& schemes, bool run_tools = true);

/// The deep-link service's state (managed by its plugin before the app's setup).
class DeepLinkState {
 public:
  DeepLinkState(std::vector<std::string> schemes, std::vector<std::string> current)
      : schemes_(std::move(schemes)), current_(std::move(current)) {}

  [[nodiscard]] const std::vector<std::string>& schemes() const noexcept { return schemes_; }
  /// The links the program was started with, or the latest handed-over one. Any thread.
  [[nodiscard]] std::vector<std::string> current() const;
  /// Registers every scheme with the desktop. A no-op returning success when system
  /// integration is off (tests). Errors as `register_deep_link_schemes`.
  Result<void> register_all(const App& app) const;
  /// The hand-off rule of `deep_link_from_args`; when it finds a link, makes it the current
  /// one and emits "deep-link://new-url" with the JSON array ["<url>"]. Main thread.
  /// Returns whether a link was taken.
  bool handle_args(const App& app, const std::vector<std::string>& args);

 private:
  std::vector<std::string> schemes_;
  mutable std::mutex mutex_;
  std::vector<std::string> current_;
};

/// The "deep-link" plugin: reads `desktop.schemes` from its settings and the start link from
/// the program's arguments, and manages `DeepLinkState`.
Plugin deep_link_plugin();

}  // namespace velmora::framework
