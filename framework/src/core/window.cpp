/*
 * Turns calls on window and web-view handles into backend calls on the main thread. Awaitable
 * methods go through on_main, whose operation finishes the task through `done`; the post_ methods
 * queue a closure and drop the backend's result; the _now methods call the backend directly and
 * refuse to run off the main thread. Queued work looks the window up when it runs, not when it is
 * requested, because the window can close in between.
 */
#include "framework/src/core/window.hpp"


#include "framework/src/core/app_shared.hpp"

namespace velmora::framework {
namespace {

// Builds the failure in whichever Result type the caller returns, so the same text serves them
// all.
template <class R>
R gone() {
  return fail(std::string(kWindowGone));
}

// `op` receives the shared state and a `done` callback, and has to hand `done` an R on each of its
// paths for the task to finish.
template <class R, class Op>
Task<R> on_main(std::weak_ptr<AppShared> weak, Op op) {
  return run_on_main<R>(std::move(weak), gone<R>(), std::move(op));
}

/// For the synchronous backend members: looks the window up first.
template <class R, class F>
Task<R> on_main_sync(std::weak_ptr<AppShared> weak, std::string label, F call) {
  // The closure owns the label and the call because the handle may be a temporary, as in
  // `window.webview().eval(...)`, and be gone before the main thread gets here.
  return on_main<R>(std::move(weak), [label = std::move(label), call = std::move(call)](AppShared& shared, auto done) {
    if (!shared.has_window(label)) return done(gone<R>());
    done(call(*shared.backend, label));
  });
}

// Runs `call` before returning, which is why callers may capture `this` and string views by
// reference. The locked `shared` keeps the application alive until the call is over.
template <class R, class F>
R now(const std::weak_ptr<AppShared>& weak, const std::string& label, F call) {
  auto shared = weak.lock();
  if (!shared || !shared->has_window(label)) return gone<R>();
  if (!shared->backend->on_main_thread()) return fail("not on the main thread");
  return call(*shared->backend);
}

}  // namespace

WebViewRef::WebViewRef(std::string label, std::weak_ptr<AppShared> app) : label_(std::move(label)), app_(std::move(app)) {}

Task<Result<std::string>> WebViewRef::url() const {
  return on_main_sync<Result<std::string>>(app_, label_, [](Backend& b, const std::string& l) { return b.current_url(l); });
}

Task<Result<void>> WebViewRef::navigate(std::string url) const {
  return on_main_sync<Result<void>>(app_, label_,
                                    [url = std::move(url)](Backend& b, const std::string& l) { return b.navigate(l, url); });
}

Task<Result<void>> WebViewRef::eval(std::string script) const {
  return on_main_sync<Result<void>>(
      app_, label_, [script = std::move(script)](Backend& b, const std::string& l) { return b.eval_script(l, script); });
}

Task<Result<std::vector<Cookie>>> WebViewRef::cookies(std::string url) const {
  using R = Result<std::vector<Cookie>>;
  return on_main<R>(app_, [label = label_, url = std::move(url)](AppShared& shared, auto done) {
    if (!shared.has_window(label)) return done(gone<R>());
    // The backend takes `done` over and delivers the result through it instead of returning one,
    // so on_main_sync does not fit here or in the two cookie methods below.
    shared.backend->list_cookies(label, url, std::move(done));
  });
}

Task<Result<void>> WebViewRef::set_cookie(Cookie cookie) const {
  return on_main<Result<void>>(app_, [label = label_, cookie = std::move(cookie)](AppShared& shared, auto done) {
    if (!shared.has_window(label)) return done(gone<Result<void>>());
    shared.backend->add_cookie(label, cookie, std::move(done));
  });
}

Task<Result<void>> WebViewRef::delete_cookie(Cookie cookie) const {
  return on_main<Result<void>>(app_, [label = label_, cookie = std::move(cookie)](AppShared& shared, auto done) {
    if (!shared.has_window(label)) return done(gone<Result<void>>());
    shared.backend->delete_cookie(label, cookie, std::move(done));
  });
}

bool WebViewRef::post_eval(std::string script) const {
  auto shared = app_.lock();
  if (!shared) return false;
  // The closure holds the weak pointer, not `shared`: a strong one would keep the application
  // alive for as long as the closure sat in the queue. Hence the second lock when it runs.
  shared->backend->post_main([weak = app_, label = label_, script = std::move(script)] {
    auto shared = weak.lock();
    if (shared && shared->has_window(label)) (void)shared->backend->eval_script(label, script);
  });
  // True says only that the script was queued. If the window has closed by the time the closure
  // runs, the script is dropped without a report.
  return true;
}

bool WebViewRef::post_navigate(std::string url) const {
  auto shared = app_.lock();
  if (!shared) return false;
  shared->backend->post_main([weak = app_, label = label_, url = std::move(url)] {
    auto shared = weak.lock();
    if (shared && shared->has_window(label)) (void)shared->backend->navigate(label, url);
  });
  return true;
}

Result<std::string> WebViewRef::url_now() const {
  return now<Result<std::string>>(app_, label_, [this](Backend& b) { return b.current_url(label_); });
}
Result<void> WebViewRef::navigate_now(std::string_view url) const {
  return now<Result<void>>(app_, label_, [&](Backend& b) { return b.navigate(label_, url); });
}
Result<void> WebViewRef::eval_now(std::string_view script) const {
  return now<Result<void>>(app_, label_, [&](Backend& b) { return b.eval_script(label_, script); });
}

WindowRef::WindowRef(std::string label, std::weak_ptr<AppShared> app) : label_(std::move(label)), app_(std::move(app)) {}

Task<Result<void>> WindowRef::focus() const {
  // Uses on_main directly because on_main_sync passes on only the backend, and the activation
  // token comes from the shared state. The window check stands before the token is taken, so
  // focusing a closed window does not use the token up.
  return on_main<Result<void>>(app_, [label = label_](AppShared& shared, auto done) {
    if (!shared.has_window(label)) return done(gone<Result<void>>());
    done(shared.backend->focus(label, shared.take_activation_token()));
  });
}
Task<Result<void>> WindowRef::unminimize() const {
  return on_main_sync<Result<void>>(app_, label_, [](Backend& b, const std::string& l) { return b.unminimize(l); });
}
Task<Result<void>> WindowRef::set_fullscreen(bool fullscreen) const {
  return on_main_sync<Result<void>>(app_, label_,
                                    [fullscreen](Backend& b, const std::string& l) { return b.set_fullscreen(l, fullscreen); });
}

// Repeats the checks of now(), whose callback would not see the shared state. Both come before the
// token is taken, so a refused call leaves it for the next focus.
Result<void> WindowRef::focus_now() const {
  auto shared = app_.lock();
  if (!shared || !shared->has_window(label_)) return gone<Result<void>>();
  if (!shared->backend->on_main_thread()) return fail("not on the main thread");
  return shared->backend->focus(label_, shared->take_activation_token());
}
Result<void> WindowRef::unminimize_now() const {
  return now<Result<void>>(app_, label_, [this](Backend& b) { return b.unminimize(label_); });
}

}  // namespace velmora::framework
