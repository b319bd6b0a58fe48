/*
 * Takes the program from its options to a running event loop. `run` calls `start_app`, which has
 * the context built on a separate thread, derives the configuration and the builder from it, and
 * then builds the application. The callbacks registered for pages and permissions hold their own
 * copies of the context parts they use, because the context ends with `start_app`. Both scheme
 * handlers and the setup hook share one `AppSlot`, made before there is an application. A failed
 * build comes back as an error, while a context that cannot be built ends the process.
 */
#include "app/src/shell/start_up.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "app/src/offline/cover_scheme.hpp"
#include "app/src/offline/story_scheme.hpp"
#include "app/src/pages/page_serving.hpp"
#include "app/src/shell/invoke_handler.hpp"
#include "app/src/shell/second_instance.hpp"
#include "framework/src/services/deep_link.hpp"
#include "framework/src/services/plugins.hpp"
#include "framework/src/services/single_instance.hpp"
#include "framework/src/services/updater.hpp"
#include "plugins/device/src/device_plugin.hpp"

namespace velmora::shell {
namespace {

// 8,388,608 bytes; the abort text in `build_context_on_thread` names this size too, so change both
// together.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

[[noreturn]] void abort_with(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

// Lives on the stack of `build_context_on_thread`, which joins the thread before it reads
// `context`, so no lock is needed. A `context` still empty after the join means that the routine
// threw.
struct ContextJob {
  const ContextRoutine* routine;
  pages::PageTable table;
  std::optional<config::AppContext> context;
};

void* context_thread(void* raw) {
  auto* job = static_cast<ContextJob*>(raw);
  ::pthread_setname_np(::pthread_self(), "gen-app-context");
  // An exception leaving a thread's start function would call `std::terminate`, and the exit code
  // 101 would never be reached.
  try {
    job->context.emplace((*job->routine)(job->table));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "failed to create the generated application context: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "failed to create the generated application context\n");
  }
  return nullptr;
}

}  // namespace

framework::Builder make_builder(std::unique_ptr<framework::Backend> backend, const config::AppContext& context,
                                SetupOptions setup) {
  auto slot = std::make_shared<AppSlot>();
  framework::Builder builder(std::move(backend));
  builder.plugin(framework::updater_plugin())
      .plugin(framework::single_instance_plugin(on_second_instance))
      .scheme(std::string(offline::kStorySchemeName), story_scheme_handler(slot))
      .scheme(std::string(offline::kCoverSchemeName), cover_scheme_handler(slot))
      .plugin(framework::deep_link_plugin())
      .plugin(framework::dialog_plugin())
      .plugin(framework::fs_plugin())
      .plugin(framework::opener_plugin())
      .plugin(velmora::device_plugin());
  builder.app_pages([table = context.pages, policy = context.config.security_policy](
                        framework::SchemeRequest request, framework::SchemeResponder responder) {
    responder.respond(pages::answer_page_request(table, policy, request.uri));
  });
  // `slot` is moved away only here, after both scheme handlers have been given it.
  builder.invoke_handler(invoke_handler)
      .permissions([grants = context.permissions.grants](std::string_view command, std::string_view window,
                                                         std::string_view url) {
        return config::is_invocation_allowed(grants, command, window, url);
      })
      .setup(make_setup(std::move(setup), std::move(slot)));
  return builder;
}

config::AppContext build_context_on_thread(const ContextRoutine& routine, pages::PageTable table) {
  ContextJob job{&routine, table, std::nullopt};
  pthread_attr_t attributes;
  pthread_t thread;
  // The chain stops at the first call that returns non-zero, so `thread` is joined only if it was
  // really created.
  bool started = ::pthread_attr_init(&attributes) == 0 &&
                 ::pthread_attr_setstacksize(&attributes, kContextStack) == 0 &&
                 ::pthread_create(&thread, &attributes, context_thread, &job) == 0;
  ::pthread_attr_destroy(&attributes);
  if (!started) abort_with("unable to create thread with 8MiB stack");
  ::pthread_join(thread, nullptr);
  // The thread has already printed the reason, so only the exit code is left to give.
  if (!job.context) {
    std::fflush(stderr);
    std::exit(101);
  }
  return std::move(*job.context);
}

framework::AppConfig app_config(const config::AppContext& context, const StartOptions& options) {
  framework::AppConfig config;
  config.identifier = context.config.identifier;
  config.version = context.config.version;
  config.args = options.args;
  config.cwd = options.cwd;
  config.plugin_settings = context.config.plugin_settings;
  config.env = options.env;
  config.system_integration = options.system_integration;
  return config;
}

Result<framework::App> start_app(StartOptions options) {
  config::AppContext context = build_context_on_thread(options.build_context, pages::embedded_page_table());
  // `app_config` copies what it needs and reads neither `backend` nor `setup`, the two members
  // moved out of `options` next.
  framework::AppConfig config = app_config(context, options);
  framework::Builder builder = make_builder(std::move(options.backend), context, std::move(options.setup));
  return builder.build(std::move(config));
}

int run(StartOptions options) {
  auto app = start_app(std::move(options));
  if (!app) abort_with("velmora failed to start: " + app.error());
  return app->run();
}

}  // namespace velmora::shell
