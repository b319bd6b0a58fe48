#include "app/src/bridge/bridge_command.hpp"

#include <exception>

#include "app/src/bridge/bridge_env.hpp"
#include "app/src/bridge/caller_check.hpp"
#include "app/src/bridge/dispatch_table.hpp"

namespace velmora::bridge {

namespace {

Task<void> answer_bridge_call(framework::App app, framework::Invocation invocation) {
  // Moved out first so that every path below answers through this one resolver.
  framework::Resolver resolver = std::move(invocation.resolver);
  Result<Json> outcome;
  try {
    outcome = co_await run_bridge_call(app, std::move(invocation.window_label), std::move(invocation.caller_url),
                                       std::move(invocation.payload));
  } catch (const std::exception& error) {
    // A method that threw ends alone; the page still hears of it.
    outcome = fail(error.what());
  }
  resolver.answer(std::move(outcome));
}

}  // namespace

void spawn_bridge_task(const framework::App& app, framework::Invocation invocation) {
  spawn(answer_bridge_call(app, std::move(invocation)));
}

Task<Result<Json>> run_bridge_call(framework::App app, std::string window_label, std::string caller_url,
                                   Json payload) {
  auto caller = classify_caller(caller_url);
  if (!caller) co_return fail(caller.error());
  const Json* method = payload.find("method");
  if (method == nullptr || !method->is_string()) co_return fail("method");
  const std::string& name = method->as_string();
  if (auto allowed = check_method_caller(*caller, name); !allowed) co_return fail(allowed.error());
  const BridgeMethod* work = find_bridge_method(name);
  if (work == nullptr) co_return fail(unsupported_method(name));

  const Json* args = payload.find("args");
  framework::WindowRef window(window_label, app.weak());
  BridgeCall call{
      .app = app,
      .env = bridge_env(app),
      .window = window,
      .webview = window.webview(),
      .caller_url = caller_url,
      .caller = *caller,
      .site_origin = allowed_site_origin(caller_url),
      .method = name,
      .args = args != nullptr ? *args : Json::object(),
  };
  co_return co_await (*work)(call);
}

}  // namespace velmora::bridge
