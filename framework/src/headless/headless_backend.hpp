#pragma once
// The in-memory backend the tests drive. Its "main thread" is the thread that created it;
// the main loop is an io_context that the test pumps (`pump`, `run_until`). Time is a
// `ManualClock`. Web views are `FakeWebView` records; cookies live in a `FakeCookieJar`;
// dialogs are scripted; the opener records. The driver members act as the page or the
// desktop would: they must be called on the main thread.
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "framework/src/core/backend.hpp"
#include "framework/src/headless/cookie_jar.hpp"
#include "framework/src/headless/recording_opener.hpp"
#include "framework/src/headless/scripted_dialogs.hpp"

namespace velmora::framework {

struct FakeWebView {
  WindowSpec spec;
  std::string url;
  std::vector<std::string> eval_log;
  /// URLs asked for through `navigate` (programmatic loads), in order.
  std::vector<std::string> navigations;
  /// Window operations in order: "unminimize", "focus", "fullscreen:on", "fullscreen:off".
  std::vector<std::string> actions;
  std::vector<std::string> focus_tokens;
  bool fullscreen = false;
  bool minimized = false;
  bool focused = false;
  /// Runs once when the address is next read, before it is answered: lets a test start a
  /// load at the moment a reader has asked and not yet been told.
  std::function<void()> on_next_url_read;
};

/// Fault switches: the named operation fails with "<operation>_failed".
struct HeadlessFaults {
  bool url_fails = false;
  bool navigate_fails = false;
  bool eval_fails = false;
  /// For the application's own listener: tests read it to simulate a port already bound.
  /// (A test can also hold a real socket on the endpoint the listener is given.)
  bool port_bound = false;
};

/// How a page-initiated load goes on after the navigation decision allowed it.
struct LoadScript {
  /// The user followed a link (false: the page's own script navigates). A redirect is
  /// never the user's.
  bool user_gesture = true;
  /// The server redirects; the view ends on this URL (asked to the navigation hook too).
  std::optional<std::string> redirect_to;
  /// The load fails; the view still reports finished, with the URL it was loading.
  bool fail = false;
};

class HeadlessBackend final : public Backend {
 public:
  HeadlessBackend();
  ~HeadlessBackend() override;

  // Backend.
  Result<void> start(BackendHost& host, const BackendStart& start) override;
  int run() override;
  void quit(int code) override;
  void post_main(std::function<void()> job) override;
  [[nodiscard]] bool on_main_thread() const override;
  Result<void> create_window(const WindowSpec& spec) override;
  Result<std::string> current_url(std::string_view label) override;
  Result<void> navigate(std::string_view label, std::string_view url) override;
  Result<void> eval_script(std::string_view label, std::string_view script) override;
  Result<void> focus(std::string_view label, std::string_view activation_token) override;
  Result<void> unminimize(std::string_view label) override;
  Result<void> set_fullscreen(std::string_view label, bool fullscreen) override;
  void list_cookies(std::string_view label, std::string_view url,
                    std::function<void(Result<std::vector<Cookie>>)> done) override;
  void add_cookie(std::string_view label, const Cookie& cookie, std::function<void(Result<void>)> done) override;
  void delete_cookie(std::string_view label, const Cookie& cookie, std::function<void(Result<void>)> done) override;
  std::shared_ptr<Dialogs> dialogs() override { return dialogs_; }
  std::shared_ptr<Opener> opener() override { return opener_; }
  Clock& clock() override { return clock_; }

  // The test's side.
  /// Runs every main-thread job that is ready; returns how many ran.
  std::size_t pump();
  /// Pumps until `done()` holds or `limit` of real time passed (work of other threads, such
  /// as the blocking pool, may still be on its way). Returns whether `done()` held.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));
  [[nodiscard]] ManualClock& manual_clock() noexcept { return clock_; }
  [[nodiscard]] FakeCookieJar& cookie_jar() noexcept { return jar_; }
  [[nodiscard]] ScriptedDialogs& scripted_dialogs() noexcept { return *dialogs_; }
  [[nodiscard]] RecordingOpener& opener_log() noexcept { return *opener_; }
  [[nodiscard]] HeadlessFaults& faults() noexcept { return faults_; }
  /// The fake web view of `label`; nullptr when there is none.
  [[nodiscard]] FakeWebView* view(std::string_view label);
  [[nodiscard]] const BackendStart& started() const noexcept { return start_; }
  /// Exit code passed to `quit`, or none.
  [[nodiscard]] std::optional<int> exit_code() const noexcept { return exit_code_; }

  // Driver API.
  /// A page at `caller_url` in `window` invokes `command`; `key` defaults to the process's
  /// key. The future is ready once the reply reached the page (pump the loop).
  std::future<Result<Json>> invoke(std::string_view window, std::string_view caller_url, std::string_view command,
                                   Json payload, std::optional<std::string> key = std::nullopt);
  /// The page navigates itself (a link, a form, script): the navigation decision, then, when
  /// allowed, started and finished. Returns whether the navigation was allowed. A fake view
  /// has no frames: every navigation is its own page's.
  bool navigate_from_page(std::string_view window, std::string_view url, const LoadScript& script = {});
  /// A request of a web view to a custom scheme (or the app scheme). Ready once answered; a
  /// streamed body is first read to its end into `body` (`stream` then empty), and one that
  /// fails part-way makes the future throw `std::runtime_error` with the stream's text, as
  /// the engine fails such a load.
  std::future<SchemeResponse> scheme_request(std::string_view url, std::string method = "GET",
                                             HeaderList headers = {}, std::string body = {});
  /// A later start of the program hands over `args` (program path first), `cwd` and its
  /// activation token, as the single-instance listener would: the single-instance plugin's
  /// callback runs now, on the main thread. False when that plugin is not registered.
  bool second_instance(std::vector<std::string> args, std::string cwd, std::string activation_token = {});
  /// The desktop delivers a deep link while the program runs: emits "deep-link://new-url"
  /// with `payload` (a JSON array of URLs) to the application's listeners, now.
  void deep_link_event(std::string payload);
  /// IPC replies delivered more than once (always 0 unless the pipeline breaks).
  [[nodiscard]] int double_replies() const noexcept { return *double_replies_; }
  /// Scheme responses delivered more than once (always 0 unless the pipeline breaks).
  [[nodiscard]] int double_responses() const noexcept { return *double_responses_; }

 private:
  /// Asks the navigation hook; a cancelled navigation runs the answer's `when_cancelled`.
  bool allowed(std::string_view label, NavigationRequest request);
  void load(std::string_view label, std::string url, const LoadScript& script);
  void finish_load(std::string_view label, std::string url, const LoadScript& script);

  // A post from another thread still wakes the loop after its job is queued, so the test
  // could see the job's effect and destroy the backend while that post is under way. Posts
  // hold this; the destructor takes it to close the loop first, and later posts are dropped
  // (as the GTK backend's queue drops them). Declared before the loop, so both outlive the
  // jobs it still holds, whose captures may post again as they are destroyed.
  std::mutex posting_mutex_;
  bool closed_ = false;
  boost::asio::io_context main_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread::id main_thread_;
  BackendHost* host_ = nullptr;
  BackendStart start_;
  ManualClock clock_;
  FakeCookieJar jar_{clock_};
  std::shared_ptr<ScriptedDialogs> dialogs_;
  std::shared_ptr<RecordingOpener> opener_;
  HeadlessFaults faults_;
  std::map<std::string, FakeWebView, std::less<>> views_;
  std::optional<int> exit_code_;
  std::shared_ptr<int> double_replies_ = std::make_shared<int>(0);
  std::shared_ptr<int> double_responses_ = std::make_shared<int>(0);
};

}  // namespace velmora::framework
