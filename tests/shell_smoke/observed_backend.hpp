/*
 * Stands between the framework and the WebKitGTK backend in both directions. Calls going down pass
 * unchanged to the owned GtkBackend; callbacks coming up arrive here first, because start() names
 * this object as the host, and then go on to the framework's real host. start() has to come before
 * the loop runs, since it sets the host pointer that the callbacks use without a check. The
 * observers are looked up when an event arrives and may stay empty.
 */
#pragma once
// The WebKitGTK backend with the framework's callbacks observed on their way: the smoke test
// hears of finished page loads and of IPC replies on the main thread, as they happen.
#include <functional>
#include <memory>
#include <string>

#include "framework/src/core/backend.hpp"
#include "framework/src/gtk/gtk_backend.hpp"

namespace velmora::shell::testing {

class ObservedBackend final : public framework::Backend, public framework::BackendHost {
 public:
  /// Main thread, after the framework's own handling.
  std::function<void(const std::string& label, const framework::PageLoadEvent& event)> on_load;
  /// Main thread, after the page got `envelope` for the message `body`.
  std::function<void(const std::string& body, const std::string& envelope)> on_reply;

  // Reaches calls that this class does not forward, such as the window capture in the start page
  // test.
  framework::GtkBackend& gtk() { return gtk_; }

  // Backend: forwarded.
  Result<void> start(framework::BackendHost& host, const framework::BackendStart& start) override {
    // Set before GTK starts, so a callback that comes during the start already finds its host. The
    // pointer does not own the host, which must outlive the callbacks.
    host_ = &host;
    return gtk_.start(*this, start);
  }
  int run() override { return gtk_.run(); }
  void quit(int code) override { gtk_.quit(code); }
  void post_main(std::function<void()> job) override { gtk_.post_main(std::move(job)); }
  [[nodiscard]] bool on_main_thread() const override { return gtk_.on_main_thread(); }
  Result<void> create_window(const framework::WindowSpec& spec) override { return gtk_.create_window(spec); }
  Result<std::string> current_url(std::string_view label) override { return gtk_.current_url(label); }
  Result<void> navigate(std::string_view label, std::string_view url) override { return gtk_.navigate(label, url); }
  Result<void> eval_script(std::string_view label, std::string_view script) override {
    return gtk_.eval_script(label, script);
  }
  Result<void> focus(std::string_view label, std::string_view token) override { return gtk_.focus(label, token); }
  Result<void> unminimize(std::string_view label) override { return gtk_.unminimize(label); }
  Result<void> set_fullscreen(std::string_view label, bool on) override { return gtk_.set_fullscreen(label, on); }
  void list_cookies(std::string_view label, std::string_view url,
                    std::function<void(Result<std::vector<framework::Cookie>>)> done) override {
    gtk_.list_cookies(label, url, std::move(done));
  }
  void add_cookie(std::string_view label, const framework::Cookie& cookie,
                  std::function<void(Result<void>)> done) override {
    gtk_.add_cookie(label, cookie, std::move(done));
  }
  void delete_cookie(std::string_view label, const framework::Cookie& cookie,
                     std::function<void(Result<void>)> done) override {
    gtk_.delete_cookie(label, cookie, std::move(done));
  }
  std::shared_ptr<framework::Dialogs> dialogs() override { return gtk_.dialogs(); }

  // BackendHost: forwarded, then observed.
  void on_scheme_request(std::string_view scheme, framework::SchemeRequest request,
                         framework::SchemeResponder responder) override {
    host_->on_scheme_request(scheme, std::move(request), std::move(responder));
  }
  void on_ipc_message(framework::IpcMessage message, framework::IpcReply reply) override {
    // Copied now because the message is moved away below, while the observer needs the body when
    // the reply comes.
    std::string body = message.body;
    // The wrapper holds `this`, so this object must live until the last reply. It hands the
    // envelope on without a move, which leaves it intact for the observer.
    host_->on_ipc_message(std::move(message), [this, body, reply = std::move(reply)](std::string envelope) {
      reply(envelope);
      if (on_reply) on_reply(body, envelope);
    });
  }
  void on_page_load(std::string_view label, framework::PageLoadEvent event) override {
    // Passed without a move because the observer reads the event afterwards.
    host_->on_page_load(label, event);
    if (on_load) on_load(std::string(label), event);
  }
  framework::NavigationDecision on_navigation(std::string_view label,
                                              const framework::NavigationRequest& request) override {
    return host_->on_navigation(label, request);
  }
  void on_window_closed(std::string_view label) override { host_->on_window_closed(label); }

 private:
  framework::GtkBackend gtk_;
  framework::BackendHost* host_ = nullptr;
};

}  // namespace velmora::shell::testing
