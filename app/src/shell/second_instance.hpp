#pragma once
// Later starts of the program and the lookup of the main window. A later start hands its
// arguments to the running instance through the single-instance service, which calls
// `on_second_instance` on the main thread.
#include <optional>
#include <string>
#include <vector>

#include "framework/src/core/app.hpp"

namespace velmora::shell {

inline constexpr std::string_view kMainWindow = "main";

/// The window labelled "main" with its web view; none before setup built it and after it
/// is gone. Any thread; the handle may be used from the caller's thread.
std::optional<framework::WindowRef> main_window(const framework::App& app);

/// Main thread. Lets the deep-link service take a link among `args` (exactly one argument
/// after the program path, of a registered link scheme: it then emits its deep-link event),
/// then un-minimises and focuses the main window; every failure is ignored. The working
/// folder is not used.
void on_second_instance(framework::App& app, std::vector<std::string> args, std::string cwd);

}  // namespace velmora::shell
