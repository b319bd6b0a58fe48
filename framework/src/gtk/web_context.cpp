/*
 * Sets up the engine state that the web views share, in the order its parts depend on each other:
 * the data manager with its folders, cookie storage on that manager, the context built on it, then
 * the sandbox, schemes and download handler on the context. Cookies and proxy are later reached
 * through the data manager, not the context.
 */
#include "framework/src/gtk/web_context.hpp"

#include <filesystem>

namespace velmora::framework::gtk {

namespace {

void cancel_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // Pages of this application never download through the engine; files are fetched by
  // native code.
  webkit_download_cancel(download);
}

// The null last argument means no destroy notification: `user_data` is not owned here and must
// stay valid as long as requests can arrive.
void register_scheme(WebKitWebContext* context, const std::string& name, SchemeCallback on_request,
                     gpointer user_data) {
  webkit_web_context_register_uri_scheme(context, name.c_str(), on_request, user_data, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure keeps the scheme's content from being blocked as mixed content on https pages;
  // CORS-enabled lets pages of other origins send it cross-origin requests, still subject to the
  // response's CORS headers.
  webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
}

}  // namespace

WebContext::WebContext(const BackendStart& start, SchemeCallback on_request, gpointer user_data) {
  const auto data_dir = (start.web_data_dir / "data").string();
  const auto cache_dir = (start.web_data_dir / "cache").string();
  // The base directories are construct-only properties, so they have to be passed at creation.
  data_ = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                   data_dir.c_str(), "base-cache-directory", cache_dir.c_str(),
                                                   nullptr));
  const auto cookie_file = (start.web_data_dir / "cookies.sqlite").string();
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data_),
                                               cookie_file.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  context_ = webkit_web_context_new_with_website_data_manager(data_);
  // This has to come before the first web process is spawned; the setting cannot change
  // afterwards.
  webkit_web_context_set_sandbox_enabled(context_, TRUE);
  for (const auto& scheme : start.schemes) register_scheme(context_, scheme, on_request, user_data);
  register_scheme(context_, start.app_scheme, on_request, user_data);
  g_signal_connect(context_, "download-started", G_CALLBACK(cancel_download), nullptr);
}

// The context holds its own reference to the data manager, so both references taken by the
// constructor are dropped here; views that still hold the context keep it alive.
WebContext::~WebContext() {
  g_object_unref(context_);
  g_object_unref(data_);
}

// The manager belongs to `data_`: callers must not unref it.
WebKitCookieManager* WebContext::cookies() const noexcept {
  return webkit_website_data_manager_get_cookie_manager(data_);
}

void WebContext::use_proxy(const std::string& proxy_url) {
  // The null second argument is the list of hosts to reach directly: none is exempted.
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy_url.c_str(), nullptr);
  // The engine takes a copy of the settings, so they are freed right after. A later call replaces
  // the earlier proxy.
  webkit_website_data_manager_set_network_proxy_settings(data_, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
}

}  // namespace velmora::framework::gtk
