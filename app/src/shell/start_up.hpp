#pragma once
// Start-up: the registrations in their order, the application context built on a thread of
// its own, the build (which runs the services' setup and then the shell's), and the event
// loop. `run` is the whole program; `start_app` stops before the loop so tests can drive it.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/src/config/app_context.hpp"
#include "app/src/shell/setup.hpp"
#include "framework/src/core/app.hpp"
#include "framework/src/core/backend.hpp"

namespace velmora::shell {

/// The context routine: assembles the context around the page table.
using ContextRoutine = std::function<config::AppContext(pages::PageTable)>;

struct StartOptions {
  std::unique_ptr<framework::Backend> backend;
  /// The process's arguments, program path first, and its working folder.
  std::vector<std::string> args;
  std::filesystem::path cwd;
  /// Environment for the folder look-ups; empty: the process environment.
  framework::EnvLookup env;
  /// False in tests: no desktop registration, no single-instance guard.
  bool system_integration = true;
  ContextRoutine build_context = config::build_app_context;
  SetupOptions setup;
};

/// The builder with every registration, in order: "updater", "single-instance"
/// (`on_second_instance`), scheme "velmora-story", scheme "velmora-cover", "deep-link",
/// "dialog", "fs", "opener", "velmora-device", the local pages, the invoke handler with the
/// permission check of `context`, and the setup hook.
framework::Builder make_builder(std::unique_ptr<framework::Backend> backend, const config::AppContext& context,
                                SetupOptions setup);

/// Runs `routine` on a new thread with an 8 MiB stack and waits for it. When the thread
/// cannot be made the process aborts ("unable to create thread with 8MiB stack"); when the
/// routine fails (throws) one line goes to standard error and the process exits with 101.
config::AppContext build_context_on_thread(const ContextRoutine& routine, pages::PageTable table);

/// The framework configuration from the context and the options.
framework::AppConfig app_config(const config::AppContext& context, const StartOptions& options);

/// Registrations, context, build (services' setup, then the shell's). The built application,
/// or the build's error.
Result<framework::App> start_app(StartOptions options);

/// The whole program: `start_app`, then the event loop on this thread until the application
/// exits; its exit code. A failed build aborts with "velmora failed to start: <error>".
int run(StartOptions options);

}  // namespace velmora::shell
