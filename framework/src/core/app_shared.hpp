#pragma once
// The application's shared record behind every `App` handle and window handle. Internal to
// the framework; applications use app.hpp.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "framework/src/core/app.hpp"

namespace velmora::framework {

struct AppShared final : BackendHost, std::enable_shared_from_this<AppShared> {
  struct WindowHooks {
    PageLoadHook on_page_load;
    NavigationHook on_navigation;
  };

  std::unique_ptr<Backend> backend;
  std::string invoke_key;
  std::vector<Plugin> plugins;
  std::vector<std::pair<std::string, SchemeHandler>> schemes;
  SchemeHandler app_pages;
  InvokeHandler invoke_handler;
  PermissionCheck decide;
  SetupHook setup;
  std::shared_ptr<Dialogs> dialogs;
  std::shared_ptr<Opener> opener;
  AppConfig config;
  std::unique_ptr<EventBus> events;

  mutable std::mutex state_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;

  // Labels are read from any thread; the hooks are called on the main thread only.
  mutable std::mutex windows_mutex;
  std::map<std::string, WindowHooks, std::less<>> windows;

  std::mutex token_mutex;
  std::string activation_token;

  [[nodiscard]] bool has_window(std::string_view label) const;
  std::string take_activation_token();

  void on_scheme_request(std::string_view scheme, SchemeRequest request, SchemeResponder responder) override;
  void on_ipc_message(IpcMessage message, IpcReply reply) override;
  void on_page_load(std::string_view webview_label, PageLoadEvent event) override;
  NavigationDecision on_navigation(std::string_view webview_label, const NavigationRequest& request) override;
  void on_window_closed(std::string_view label) override;
};

/// Runs `op(shared, done)` on the main thread and resumes the awaiting coroutine on its own
/// executor with the value `op` passes to `done` (exactly once). With the application gone,
/// resumes with `fallback`.
template <class R, class Op>
Task<R> run_on_main(std::weak_ptr<AppShared> weak, R fallback, Op op) {
  // Named locals rather than temporaries inside the co_await expression: GCC 12 mishandles
  // temporaries there.
  auto initiation = [weak = std::move(weak), fallback = std::move(fallback), op = std::move(op)](auto handler) mutable {
        auto shared_handler = std::make_shared<decltype(handler)>(std::move(handler));
        auto complete = [shared_handler](R value) {
          auto executor = asio::get_associated_executor(*shared_handler);
          asio::post(executor, [shared_handler, value = std::move(value)]() mutable {
            std::move (*shared_handler)(std::move(value));
          });
        };
        auto shared = weak.lock();
        if (!shared) return complete(std::move(fallback));
        shared->backend->post_main([weak = std::move(weak), fallback = std::move(fallback), op = std::move(op),
                                    complete]() mutable {
          auto shared = weak.lock();
          if (!shared) return complete(std::move(fallback));
          op(*shared, complete);
        });
      };
  R value = co_await asio::async_initiate<const asio::use_awaitable_t<>, void(R)>(std::move(initiation),
                                                                                asio::use_awaitable);
  co_return value;
}

}  // namespace velmora::framework
