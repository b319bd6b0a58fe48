/*
 * Builds the application and routes the backend's callbacks to what was registered with the
 * builder. The builder fills one shared record, and a build hands that record to the backend as
 * its host and to the `App` handles. Page requests then go to scheme handlers on a pool, while IPC
 * messages pass a key check and a permission check before the invoke handler sees them. Managed
 * state, windows and the activation token each have their own mutex, and window hooks run with the
 * window mutex released.
 */
#include "framework/src/core/app.hpp"

#include <cxxabi.h>

#include <boost/asio/post.hpp>
#include <cstdio>
#include <cstdlib>

#include "base/crypto.hpp"
#include "base/runtime.hpp"
#include "framework/src/core/app_shared.hpp"
#include "framework/src/services/dialogs.hpp"
#include "framework/src/services/opener.hpp"

namespace velmora::framework {
namespace {

std::string demangle(const char* name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && text != nullptr ? std::string(text) : std::string(name);
  // The demangler allocates its result with malloc, so it is released with free, which also
  // accepts the null of a failed call.
  std::free(text);
  return out;
}

const Json& null_json() {
  // Static, because callers receive a reference that must outlive the call.
  static const Json value;
  return value;
}

}  // namespace

void abort_not_managed(const std::type_info& type) {
  std::string message = "state() called before manage() for " + demangle(type.name()) + "\n";
  std::fputs(message.c_str(), stderr);
  std::abort();
}

// ---- AppShared: what the backend calls -------------------------------------------------

bool AppShared::has_window(std::string_view label) const {
  std::lock_guard lock(windows_mutex);
  return windows.find(label) != windows.end();
}

// Taking the token also clears it, under one lock, so each stored token is handed out at most
// once; with none stored the result is empty.
std::string AppShared::take_activation_token() {
  std::lock_guard lock(token_mutex);
  return std::exchange(activation_token, std::string());
}

void AppShared::on_scheme_request(std::string_view scheme, SchemeRequest request, SchemeResponder responder) {
  SchemeHandler handler;
  // The app scheme is matched first, so a custom scheme registered under the same name never
  // receives its requests.
  if (scheme == app_scheme_name()) {
    handler = app_pages;
  } else {
    for (const auto& [name, registered] : schemes) {
      // The loop runs on after a match, so the last handler registered for a name is the one used.
      if (name == scheme) handler = registered;
    }
  }
  if (!handler) return;  // the responder, dropped, sends the empty 404
  // The pool, not the main thread: a slow request must hold up neither the window nor the
  // other requests of the same page.
  asio::post(blocking_pool(), [handler = std::move(handler), request = std::move(request),
                               responder = std::move(responder)]() mutable {
    try {
      handler(std::move(request), std::move(responder));
    } catch (...) {
      // The handler failed alone; a responder it dropped has answered 404.
    }
  });
}

void AppShared::on_ipc_message(IpcMessage message, IpcReply reply) {
  // One reply is shared by the immediate refusals below and by the resolver, whose answer may come
  // long after this call has returned.
  auto shared_reply = std::make_shared<IpcReply>(std::move(reply));
  auto answer_now = [&](Error error) { (*shared_reply)(reply_envelope(fail(std::move(error)))); };

  auto body = parse_json(message.body);
  const Json* command = body ? body->find("cmd") : nullptr;
  const Json* key = body ? body->find("key") : nullptr;
  if (!body || !body->is_object() || command == nullptr || !command->is_string() || key == nullptr ||
      !key->is_string()) {
    answer_now(std::string(kInvalidIpcMessage));
    return;
  }
  // The key is checked before the permission check and the handler, so a message with a wrong key
  // reaches neither. The comparison takes constant time, so its duration does not show how much of
  // the key matched.
  if (!constant_time_equal(key->as_string(), invoke_key)) {
    answer_now(std::string(kInvalidInvokeKey));
    return;
  }
  const std::string& name = command->as_string();
  // Without a permission check installed, every command is refused.
  if (!decide || !decide(name, message.window_label, message.caller_url)) {
    answer_now(acl_refusal(name));
    return;
  }

  // A pending answer must not keep the application alive. Once the shared record is gone, a late
  // outcome is dropped.
  std::weak_ptr<AppShared> weak = weak_from_this();
  Resolver resolver([weak, shared_reply](Result<Json> outcome) {
    auto self = weak.lock();
    if (!self) return;
    // Answers may come from any thread; the engine takes them on the main thread only.
    self->backend->post_main([shared_reply, envelope = reply_envelope(outcome)] { (*shared_reply)(envelope); });
  });

  const Json* payload = body->find("payload");
  Invocation invocation{name,
                        payload != nullptr ? *payload : Json(),
                        std::move(message.window_label),
                        std::move(message.webview_label),
                        std::move(message.caller_url),
                        std::move(resolver)};
  // A missing handler, a handler that returns false and one that throws all end here as not
  // handled. The page then gets "command not found", unless the handler had already answered, in
  // which case that answer stands.
  bool handled = false;
  try {
    handled = invoke_handler && invoke_handler(App(shared_from_this()), invocation);
  } catch (...) {
    handled = false;
  }
  if (!handled && !invocation.resolver.answered()) invocation.resolver.reject(command_not_found(invocation.command));
}

void AppShared::on_page_load(std::string_view webview_label, PageLoadEvent event) {
  // The hook is copied under the lock and called after it is released. The mutex is not recursive,
  // so a hook that looks up or creates a window would otherwise deadlock. The copy also stays
  // valid if the window's entry is erased while the hook runs.
  PageLoadHook hook;
  {
    std::lock_guard lock(windows_mutex);
    auto found = windows.find(webview_label);
    if (found == windows.end()) return;
    hook = found->second.on_page_load;
  }
  if (!hook) return;
  try {
    hook(WebViewRef(std::string(webview_label), weak_from_this()), event);
  } catch (...) {
    // A hook's failure must not unwind into the engine's callback.
  }
}

NavigationDecision AppShared::on_navigation(std::string_view webview_label, const NavigationRequest& request) {
  NavigationHook hook;
  {
    std::lock_guard lock(windows_mutex);
    auto found = windows.find(webview_label);
    // A label with no entry is treated like a window without a hook: the default decision applies.
    if (found == windows.end()) return {};
    hook = found->second.on_navigation;
  }
  if (!hook) return {};
  try {
    return hook(request);
  } catch (...) {
    // A hook that throws has made no decision, so the navigation is refused.
    return {.allow = false};
  }
}

void AppShared::on_window_closed(std::string_view label) {
  std::lock_guard lock(windows_mutex);
  auto found = windows.find(label);
  // Erasing the entry drops the hooks and frees the label, so a later `create_window` may use it
  // again.
  if (found != windows.end()) windows.erase(found);
}

// ---- App ---------------------------------------------------------------------------------

App::App(std::shared_ptr<AppShared> shared) : shared_(std::move(shared)) {}

bool App::manage_any(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard lock(shared_->state_mutex);
  // `emplace` leaves an existing entry alone and reports false, so references already handed out
  // by `state()` keep pointing at the same object.
  return shared_->states.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> App::find_any(std::type_index type) const {
  std::lock_guard lock(shared_->state_mutex);
  auto found = shared_->states.find(type);
  return found == shared_->states.end() ? nullptr : found->second;
}

const AppConfig& App::config() const { return shared_->config; }
const std::string& App::invoke_key() const { return shared_->invoke_key; }

const Json& App::plugin_settings(std::string_view plugin) const {
  const Json* found = shared_->config.plugin_settings.find(plugin);
  return found != nullptr ? *found : null_json();
}

Result<std::filesystem::path> App::data_dir() const {
  return resolve_data_dir(shared_->config.identifier, shared_->config.env);
}
Result<std::filesystem::path> App::resource_dir() const { return resolve_resource_dir(); }

EventBus& App::events() const { return *shared_->events; }
Dialogs& App::dialogs() const { return *shared_->dialogs; }
Opener& App::opener() const { return *shared_->opener; }
Backend& App::backend() const { return *shared_->backend; }
Clock& App::clock() const { return shared_->backend->clock(); }

Result<WindowRef> App::create_window(WindowOptions options) const {
  // Copied first, because `options.spec` is moved from below while the label is still needed for
  // the clean-up and the returned handle.
  const std::string label = options.spec.label;
  {
    // The check and the insertion share one lock, so two calls with the same label cannot both
    // succeed. The entry exists before the backend is called, so callbacks during creation already
    // find their hooks, and the lock is released by then because those callbacks take it too.
    std::lock_guard lock(shared_->windows_mutex);
    if (shared_->windows.contains(label)) return fail("window label in use");
    shared_->windows.emplace(label, AppShared::WindowHooks{std::move(options.on_page_load),
                                                           std::move(options.on_navigation)});
  }
  WindowSpec spec = std::move(options.spec);
  std::vector<std::string> scripts;
  for (const auto& plugin : shared_->plugins) {
    scripts.insert(scripts.end(), plugin.page_scripts.begin(), plugin.page_scripts.end());
  }
  // The window's own scripts go after those of the plugins, so they can rely on what the plugins
  // set up.
  scripts.insert(scripts.end(), spec.init_scripts.begin(), spec.init_scripts.end());
  spec.init_scripts = std::move(scripts);
  auto created = shared_->backend->create_window(spec);
  if (!created) {
    std::lock_guard lock(shared_->windows_mutex);
    // Gives the reserved label back, otherwise a retry would fail with "window label in use".
    shared_->windows.erase(label);
    return fail(created.error());
  }
  return WindowRef(label, shared_);
}

std::optional<WindowRef> App::window(std::string_view label) const {
  // The answer holds only for this moment: the window may close before the caller uses the handle.
  if (!shared_->has_window(label)) return std::nullopt;
  return WindowRef(std::string(label), shared_);
}

std::optional<WebViewRef> App::webview(std::string_view label) const {
  if (!shared_->has_window(label)) return std::nullopt;
  return WebViewRef(std::string(label), shared_);
}

void App::set_activation_token(std::string token) const {
  std::lock_guard lock(shared_->token_mutex);
  shared_->activation_token = std::move(token);
}

void App::post_main(std::function<void()> job) const { shared_->backend->post_main(std::move(job)); }
bool App::on_main_thread() const { return shared_->backend->on_main_thread(); }
int App::run() const { return shared_->backend->run(); }
void App::quit(int code) const { shared_->backend->quit(code); }

// ---- Builder -----------------------------------------------------------------------------

Builder::Builder(std::unique_ptr<Backend> backend) : shared_(std::make_shared<AppShared>()) {
  shared_->backend = std::move(backend);
  // Made here rather than in `build`, so `invoke_key()` can be read while handlers are still being
  // registered.
  shared_->invoke_key = make_invoke_key();
}

Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::plugin(Plugin plugin) {
  shared_->plugins.push_back(std::move(plugin));
  return *this;
}
Builder& Builder::scheme(std::string name, SchemeHandler handler) {
  shared_->schemes.emplace_back(std::move(name), std::move(handler));
  return *this;
}
Builder& Builder::app_pages(SchemeHandler handler) {
  shared_->app_pages = std::move(handler);
  return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
  shared_->invoke_handler = std::move(handler);
  return *this;
}
Builder& Builder::permissions(PermissionCheck decide) {
  shared_->decide = std::move(decide);
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  shared_->setup = std::move(hook);
  return *this;
}
Builder& Builder::dialogs(std::shared_ptr<Dialogs> dialogs) {
  shared_->dialogs = std::move(dialogs);
  return *this;
}
Builder& Builder::opener(std::shared_ptr<Opener> opener) {
  shared_->opener = std::move(opener);
  return *this;
}

const std::string& Builder::invoke_key() const { return shared_->invoke_key; }

std::vector<std::string> Builder::plugin_names() const {
  std::vector<std::string> names;
  for (const auto& plugin : shared_->plugins) names.push_back(plugin.name);
  return names;
}

Result<App> Builder::build(AppConfig config) {
  if (!shared_ || !shared_->backend) return fail("builder already used");
  // The record leaves the builder here, so a build that fails further down uses the builder up as
  // well, and a second call returns "builder already used".
  auto shared = std::move(shared_);
  if (!config.env) config.env = process_environment();
  shared->config = std::move(config);
  Backend* backend = shared->backend.get();
  // The event bus captures the bare backend pointer, since a shared pointer to the record would
  // form a cycle through `events` and keep it alive forever. The pointer stays valid because the
  // record owns both, and `events`, declared after `backend`, is destroyed first.
  shared->events = std::make_unique<EventBus>([backend](std::function<void()> job) { backend->post_main(std::move(job)); },
                                              [backend] { return backend->on_main_thread(); });
  // Replacements given to the builder win; the backend's own services only fill the gaps, before a
  // plugin setup can ask for them.
  if (!shared->dialogs) shared->dialogs = backend->dialogs();
  if (!shared->opener) shared->opener = backend->opener();

  auto web_data = resolve_web_data_dir(shared->config.identifier, shared->config.env);
  if (!web_data) return fail(web_data.error());
  BackendStart start{shared->config.identifier, {}, std::string(app_scheme_name()), shared->invoke_key, *web_data};
  for (const auto& [name, handler] : shared->schemes) start.schemes.push_back(name);
  // The backend must be running before the setups below, because they receive an `App` and may
  // create windows through it.
  if (auto started = backend->start(*shared, start); !started) return fail(started.error());

  App app(shared);
  for (const auto& plugin : shared->plugins) {
    if (!plugin.setup) continue;
    // A failing setup stops the build at once: later plugins and the application's own hook do not
    // run.
    if (auto done = plugin.setup(app); !done) return fail(done.error());
  }
  if (shared->setup) {
    if (auto done = shared->setup(app); !done) return fail(done.error());
  }
  return app;
}

}  // namespace velmora::framework
