/*
 * Plays a windowing backend in memory: windows are plain records, and the main loop is an
 * io_context that run, pump and run_until turn. Loads and cookie work for a known window are
 * queued through post_main, so their effects show only once the loop turns. A load asks the host
 * through allowed, and finish_load then reports it started and finished. Other window calls change
 * the record and log the request at once. invoke, navigate_from_page and scheme_request take the
 * page's side, and the two that wait for an answer return futures.
 */
#include "framework/src/headless/headless_backend.hpp"

#include <atomic>
#include <stdexcept>
#include <boost/asio/post.hpp>

#include "framework/src/core/app_shared.hpp"
#include "framework/src/core/events.hpp"
#include "framework/src/core/invoke.hpp"
#include "framework/src/core/window.hpp"
#include "framework/src/services/single_instance.hpp"

namespace velmora::framework {
namespace {

Error gone() { return std::string(kWindowGone); }

// Turns the reply text back into a result: {"ok":true,"value":3} gives 3, {"ok":true} gives a
// default Json, and {"ok":false,"error":"denied"} fails with "denied". "ok" must be the boolean
// true; without it and without a string "error", the result is "bad envelope".
Result<Json> parse_envelope(const std::string& envelope) {
  auto parsed = parse_json(envelope);
  if (!parsed) return fail("bad envelope: " + parsed.error());
  const Json* ok = parsed->find("ok");
  if (ok != nullptr && ok->if_bool() == true) {
    const Json* value = parsed->find("value");
    return value != nullptr ? *value : Json();
  }
  const Json* error = parsed->find("error");
  if (error != nullptr && error->is_string()) return fail(error->as_string());
  return fail("bad envelope");
}

// The application this backend serves: the framework is its host.
std::optional<App> hosted_app(BackendHost* host) {
  // The cast gives null both before start and for a host of another type, so callers handle the
  // two cases alike.
  auto* shared = dynamic_cast<AppShared*>(host);
  if (shared == nullptr) return std::nullopt;
  return App(shared->shared_from_this());
}

}  // namespace

HeadlessBackend::HeadlessBackend()
    : work_(main_.get_executor()),
      main_thread_(std::this_thread::get_id()),
      dialogs_(std::make_shared<ScriptedDialogs>()),
      opener_(std::make_shared<RecordingOpener>()) {}

HeadlessBackend::~HeadlessBackend() {
  retire();
  // post_main holds the same mutex while it queues, so no post is halfway through when closed_ is
  // set, and later ones are dropped instead of reaching an io_context that is going away.
  std::lock_guard lock(posting_mutex_);
  closed_ = true;
}

Result<void> HeadlessBackend::start(BackendHost& host, const BackendStart& start) {
  // Only the address is kept, so the host must outlive every call made through it. Until it is
  // set, load does nothing.
  host_ = &host;
  start_ = start;
  return {};
}

int HeadlessBackend::run() {
  // The code is checked between jobs: a quit from inside a job lets that job finish and leaves the
  // rest queued. A quit before run makes it return without running any.
  while (!exit_code_) {
    if (main_.run_one() == 0) break;
  }
  return exit_code_.value_or(0);
}

void HeadlessBackend::quit(int code) { exit_code_ = code; }

void HeadlessBackend::post_main(std::function<void()> job) {
  std::lock_guard lock(posting_mutex_);
  // A dropped job is destroyed once the lock is released: its captures may post again.
  if (closed_) return;
  boost::asio::post(main_, [job = std::move(job)] {
    try {
      job();
    } catch (...) {
      // A job's failure ends that job only, as on the real main loop.
    }
  });
}

bool HeadlessBackend::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

// Repeats until a poll runs nothing, so jobs queued by other jobs run too. A job that always posts
// itself again would keep this from returning.
std::size_t HeadlessBackend::pump() {
  std::size_t ran = 0;
  while (std::size_t now = main_.poll()) ran += now;
  return ran;
}

bool HeadlessBackend::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    pump();
    // Tested before the deadline, so even a zero limit runs the ready jobs and checks the
    // condition once.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Waits for the next posted job (from the pool or the runtime), at most briefly.
    main_.run_one_for(std::chrono::milliseconds(2));
  }
}

FakeWebView* HeadlessBackend::view(std::string_view label) {
  auto found = views_.find(label);
  return found == views_.end() ? nullptr : &found->second;
}

Result<void> HeadlessBackend::create_window(const WindowSpec& spec) {
  if (views_.contains(spec.label)) return fail("window label in use");
  FakeWebView view;
  view.spec = spec;
  // The record must exist before the queued load runs, because load gives up on an unknown label.
  // The job takes its own copies of label and URL, since spec may be gone by then.
  views_.emplace(spec.label, std::move(view));
  // The first load runs like any other: decision, then started and finished, later.
  post_main([this, label = spec.label, url = spec.url] { load(label, url, {}); });
  return {};
}

bool HeadlessBackend::allowed(std::string_view label, NavigationRequest request) {
  NavigationDecision decision = host_->on_navigation(label, request);
  // A refusal runs the host's follow-up here, before the caller learns of it; an allowed
  // navigation never runs it.
  if (!decision.allow && decision.when_cancelled) decision.when_cancelled();
  return decision.allow;
}

void HeadlessBackend::load(std::string_view label, std::string url, const LoadScript& script) {
  if (view(label) == nullptr || host_ == nullptr) return;
  // The program's own loads: not the user's.
  if (!allowed(label, {url, false})) return;
  finish_load(label, std::move(url), script);
}

void HeadlessBackend::finish_load(std::string_view label, std::string url, const LoadScript& script) {
  view(label)->url = url;
  host_->on_page_load(label, {PageLoadKind::started, url});
  // A redirect the navigation hook refuses leaves the view on the URL it was loading.
  if (!script.fail && script.redirect_to && allowed(label, {*script.redirect_to, false})) {
    // Looked up afresh because host code has run since the last lookup; a window gone by now gets
    // no finished event. With a load of "a" redirected to "b", finished reports "b" if the hook
    // allows it, otherwise "a". A failed load skips the redirect and still reports finished.
    if (FakeWebView* v = view(label)) v->url = *script.redirect_to;
  }
  if (FakeWebView* v = view(label)) host_->on_page_load(label, {PageLoadKind::finished, v->url});
}

Result<std::string> HeadlessBackend::current_url(std::string_view label) {
  FakeWebView* v = view(label);
  if (v == nullptr) return fail(gone());
  if (faults_.url_fails) return fail("url_failed");
  // The hook is cleared before it runs, so it fires once even if it reads the URL itself. It runs
  // before the return below, so a URL it sets is the one reported. An injected failure returns
  // earlier and leaves the hook for a later read.
  if (auto hook = std::exchange(v->on_next_url_read, nullptr)) hook();
  return v->url;
}

Result<void> HeadlessBackend::navigate(std::string_view label, std::string_view url) {
  FakeWebView* v = view(label);
  if (v == nullptr) return fail(gone());
  if (faults_.navigate_fails) return fail("navigate_failed");
  // Recorded before the host decides, so a navigation that is refused later is still listed.
  v->navigations.emplace_back(url);
  post_main([this, label = std::string(label), url = std::string(url)] { load(label, url, {}); });
  return {};
}

Result<void> HeadlessBackend::eval_script(std::string_view label, std::string_view script) {
  FakeWebView* v = view(label);
  if (v == nullptr) return fail(gone());
  if (faults_.eval_fails) return fail("eval_failed");
  // The script is only logged, never run, so success here says nothing about its effect.
  v->eval_log.emplace_back(script);
  return {};
}

Result<void> HeadlessBackend::focus(std::string_view label, std::string_view activation_token) {
  FakeWebView* v = view(label);
  if (v == nullptr) return fail(gone());
  v->focused = true;
  // focus, unminimize and set_fullscreen append to the same list, which therefore shows the order
  // of the calls.
  v->actions.emplace_back("focus");
  v->focus_tokens.emplace_back(activation_token);
  return {};
}

Result<void> HeadlessBackend::unminimize(std::string_view label) {
  FakeWebView* v = view(label);
  if (v == nullptr) return fail(gone());
  v->minimized = false;
  v->actions.emplace_back("unminimize");
  return {};
}

Result<void> HeadlessBackend::set_fullscreen(std::string_view label, bool fullscreen) {
  FakeWebView* v = view(label);
  if (v == nullptr) return fail(gone());
  v->fullscreen = fullscreen;
  v->actions.emplace_back(fullscreen ? "fullscreen:on" : "fullscreen:off");
  return {};
}

void HeadlessBackend::list_cookies(std::string_view label, std::string_view url,
                                   std::function<void(Result<std::vector<Cookie>>)> done) {
  // An unknown label is answered inside the call, while a known one is answered from a later job,
  // so done must cope with both. The label only has to exist: all windows share one jar.
  if (view(label) == nullptr) return done(fail(gone()));
  // Asynchronous, as the engine's cookie manager is.
  post_main([this, url = std::string(url), done = std::move(done)] { done(jar_.cookies_for(url)); });
}

void HeadlessBackend::add_cookie(std::string_view label, const Cookie& cookie, std::function<void(Result<void>)> done) {
  if (view(label) == nullptr) return done(fail(gone()));
  post_main([this, cookie, done = std::move(done)] { done(jar_.add(cookie)); });
}

void HeadlessBackend::delete_cookie(std::string_view label, const Cookie& cookie,
                                    std::function<void(Result<void>)> done) {
  if (view(label) == nullptr) return done(fail(gone()));
  post_main([this, cookie, done = std::move(done)] { done(jar_.remove(cookie)); });
}

std::future<Result<Json>> HeadlessBackend::invoke(std::string_view window, std::string_view caller_url,
                                                   std::string_view command, Json payload,
                                                   std::optional<std::string> key) {
  auto promise = std::make_shared<std::promise<Result<Json>>>();
  auto future = promise->get_future();
  std::string body;
  JsonWriter writer(body);
  writer.begin_object()
      .member("cmd", command)
      .member("payload", payload)
      .member("key", key.value_or(start_.invoke_key))
      .end_object();
  // Held by pointer so that copies of the reply share one count. A promise can be set only once,
  // so the first answer fulfils it and later ones are just counted in doubles.
  auto count = std::make_shared<std::atomic<int>>(0);
  IpcReply reply = [promise, count, doubles = double_replies_](std::string envelope) {
    if (count->fetch_add(1) > 0) {
      ++*doubles;
      return;
    }
    promise->set_value(parse_envelope(envelope));
  };
  if (host_ == nullptr) {
    // Sent through the same reply path, so the caller gets an ordinary error from the future.
    reply(reply_envelope(fail("backend not started")));
  } else {
    host_->on_ipc_message({std::string(window), std::string(window), std::string(caller_url), std::move(body)},
                          std::move(reply));
  }
  return future;
}

bool HeadlessBackend::navigate_from_page(std::string_view window, std::string_view url, const LoadScript& script) {
  if (view(window) == nullptr || host_ == nullptr) return false;
  if (!allowed(window, {std::string(url), script.user_gesture})) return false;
  finish_load(window, std::string(url), script);
  return true;
}

std::future<SchemeResponse> HeadlessBackend::scheme_request(std::string_view url, std::string method,
                                                            HeaderList headers, std::string body) {
  auto promise = std::make_shared<std::promise<SchemeResponse>>();
  auto future = promise->get_future();
  auto colon = url.find(':');
  std::string scheme(url.substr(0, colon == std::string_view::npos ? 0 : colon));
  auto count = std::make_shared<std::atomic<int>>(0);
  SchemeResponder responder = main_thread_responder(*this, [promise, count, doubles = double_responses_](SchemeResponse r) {
    if (count->fetch_add(1) > 0) {
      ++*doubles;
      return;
    }
    // Read as the engine reads it: a streamed body piece by piece to its end; one that
    // fails part-way fails the load.
    if (r.stream) {
      auto body = read_body(r);
      if (!body) {
        // A body that breaks off reaches the caller as an exception from the future's get, not as
        // a partial response.
        promise->set_exception(std::make_exception_ptr(std::runtime_error(body.error())));
        return;
      }
      r.body = std::move(*body);
      r.stream.reset();
    }
    promise->set_value(std::move(r));
  });
  SchemeRequest request{std::move(method), std::string(url), std::move(headers), std::move(body)};
  if (host_ != nullptr) host_->on_scheme_request(scheme, std::move(request), std::move(responder));
  return future;
}

bool HeadlessBackend::second_instance(std::vector<std::string> args, std::string cwd, std::string activation_token) {
  // Returns false when no application is hosted or it has no SingleInstanceState; true means the
  // hand-off was passed to that state.
  auto app = hosted_app(host_);
  if (!app) return false;
  auto state = app->try_state<SingleInstanceState>();
  if (!state) return false;
  state->deliver(*app, HandOff{std::move(args), std::move(cwd), std::move(activation_token)});
  return true;
}

void HeadlessBackend::deep_link_event(std::string payload) {
  // Emitted within this call, not queued through post_main; without a hosted application the
  // payload is dropped.
  if (auto app = hosted_app(host_)) app->events().emit(kDeepLinkEvent, std::move(payload));
}

}  // namespace velmora::framework
