#pragma once
// The one web context of the process: a website data manager with persistent storage under
// the framework's web-data folder (cookies in SQLite there), the sandboxed web process, and
// every custom scheme registered secure and CORS-enabled before any view exists.
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "base/error.hpp"
#include "framework/src/core/backend.hpp"

namespace velmora::framework::gtk {

/// Called on the main thread for every request of a registered scheme.
using SchemeCallback = void (*)(WebKitURISchemeRequest* request, gpointer user_data);

class WebContext {
 public:
  /// Main thread, after GTK is initialised. Registers `start.schemes` in order, then
  /// `start.app_scheme`, all answered by `on_request(request, user_data)`.
  WebContext(const BackendStart& start, SchemeCallback on_request, gpointer user_data);
  ~WebContext();
  WebContext(const WebContext&) = delete;
  WebContext& operator=(const WebContext&) = delete;

  [[nodiscard]] WebKitWebContext* context() const noexcept { return context_; }
  [[nodiscard]] WebKitWebsiteDataManager* data_manager() const noexcept { return data_; }
  [[nodiscard]] WebKitCookieManager* cookies() const noexcept;

  /// Sends the web views' traffic (all of them: the proxy belongs to the data manager)
  /// through the HTTP proxy at `proxy_url`. Custom schemes never go through it.
  void use_proxy(const std::string& proxy_url);

 private:
  WebKitWebsiteDataManager* data_ = nullptr;
  WebKitWebContext* context_ = nullptr;
};

}  // namespace velmora::framework::gtk
