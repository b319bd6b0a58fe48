#include "framework/src/gtk/web_window.hpp"

#include <cstdio>
#include <memory>
#include <utility>

#include "framework/src/core/invoke.hpp"
#include "framework/src/gtk/ipc_scripts.hpp"
#include "framework/src/gtk/loop_handoff.hpp"

namespace velmora::framework::gtk {

namespace {

// Patterns as WebKit wants them: a NULL-terminated array of C strings.
struct PatternArray {
  explicit PatternArray(const std::vector<std::string>& patterns) {
    for (const auto& pattern : patterns) pointers.push_back(pattern.c_str());
    pointers.push_back(nullptr);
  }
  const gchar* const* get() const { return pointers.data(); }
  std::vector<const gchar*> pointers;
};

void add_script(WebKitUserContentManager* content, const std::string& source, const PatternArray& allow,
                const char* world) {
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allow.get(),
                                               nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.get(), nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

GdkRGBA to_gdk(const Rgba& color) {
  return GdkRGBA{color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0};
}

void paint_window_background(GtkWindow* window, const Rgba& color) {
  char css[128];
  std::snprintf(css, sizeof css, "window { background-color: rgba(%u, %u, %u, %.4f); }", color.red, color.green,
                color.blue, color.alpha / 255.0);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

// Decodes each PNG; one that fails is left out, and a window without a usable icon keeps
// the toolkit's default. The list also becomes the default of windows opened later
// (dialogs among them).
void set_icons(GtkWindow* window, const std::vector<std::string>& pngs) {
  GList* list = nullptr;
  for (const auto& png : pngs) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) continue;
    // A failed write closes the loader itself; otherwise close it once, which finishes the
    // image.
    const bool decoded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                                                 nullptr) &&
                         gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = decoded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf) list = g_list_append(list, g_object_ref(pixbuf));
    g_object_unref(loader);
  }
  if (!list) return;
  gtk_window_set_icon_list(window, list);
  gtk_window_set_default_icon_list(list);
  g_list_free_full(list, g_object_unref);
}

gboolean swallow_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  // Nothing is shown. A page leaving through a beforeunload prompt is let go, as if the user
  // had confirmed; alert, confirm and prompt answer as dismissed.
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
  }
  return TRUE;
}

gboolean refuse_fullscreen(WebKitWebView*, gpointer) { return TRUE; }

gboolean deny_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

std::string js_string_property(JSCValue* object, const char* name) {
  JSCValue* property = jsc_value_object_get_property(object, name);
  std::string text;
  if (property && jsc_value_is_string(property)) {
    gchar* raw = jsc_value_to_string(property);
    text = raw ? raw : "";
    g_free(raw);
  }
  if (property) g_object_unref(property);
  return text;
}

// The script context every reply value is made in, created on first use and kept for the
// whole process. Not the context the engine hands a message: that one dies with its last
// reference and takes the engine's script VM with it, so a reply that kept it would tear
// the VM down whenever it happened to be answered (a crash seen after a folder chooser
// closed). Main thread only; never released, as a VM torn down at exit would be the same
// hazard.
JSCContext* reply_context() {
  static JSCContext* const context = jsc_context_new();
  return context;
}

// Carries one reply back to the page. The reply object is not a GObject: WebKit's own
// reference counting keeps it. Dropped unanswered, it still answers, so no promise hangs;
// the last owner may be on any thread (a task's resolver), so that answer and the release
// go through the main loop.
class ReplyChannel {
 public:
  explicit ReplyChannel(WebKitScriptMessageReply* reply) : reply_(webkit_script_message_reply_ref(reply)) {}
  ~ReplyChannel() {
    if (!reply_) return;
    auto* leftover = new ReplyChannel(std::exchange(reply_, nullptr), Adopt{});
    release_to_loop(leftover);
    g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer data) -> gboolean {
      acquire_from_loop(data);
      std::unique_ptr<ReplyChannel> channel(static_cast<ReplyChannel*>(data));
      channel->send(reply_envelope(fail(std::string(kResolverDropped))));
      return G_SOURCE_REMOVE;
    }, leftover, nullptr);
  }
  ReplyChannel(const ReplyChannel&) = delete;
  ReplyChannel& operator=(const ReplyChannel&) = delete;

  /// Main thread.
  void send(const std::string& envelope) {
    if (!reply_) return;
    // Always a value, never `return_error_message`: that rejects with an Error object while
    // pages compare bare error texts.
    JSCValue* value = jsc_value_new_string(reply_context(), envelope.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
  }

 private:
  struct Adopt {};
  ReplyChannel(WebKitScriptMessageReply* reply, Adopt) : reply_(reply) {}

  WebKitScriptMessageReply* reply_;
};

}  // namespace

WebWindow::WebWindow(WebKitWebContext* context, const WindowSpec& spec, const WindowScripts& scripts, bool automated,
                     BackendHost& host, std::function<void(const std::string&)> on_destroyed)
    : label_(spec.label), host_(host), on_destroyed_(std::move(on_destroyed)), gate_(spec.label, host) {
  content_ = webkit_user_content_manager_new();
  const std::string handler_signal = "script-message-with-reply-received::" + std::string(kIpcHandler);
  g_signal_connect(content_, handler_signal.c_str(), G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, std::string(kIpcHandler).c_str(),
                                                                         std::string(kIpcWorld).c_str());
  auto allow = scripts.allow_list;
  for (const auto& origin : spec.script_origins) allow.push_back(origin + "/*");
  const PatternArray patterns(allow);
  add_script(content_, scripts.relay, patterns, std::string(kIpcWorld).c_str());
  add_script(content_, scripts.page_world, patterns, nullptr);
  for (const auto& source : spec.init_scripts) add_script(content_, source, patterns, nullptr);
  if (!spec.site_scripts.empty()) {
    std::vector<std::string> site;
    for (const auto& origin : spec.script_origins) site.push_back(origin + "/*");
    // With no origin an empty allow list would admit every page: then nothing is injected.
    if (!site.empty()) {
      const PatternArray site_patterns(site);
      for (const auto& source : spec.site_scripts) add_script(content_, source, site_patterns, nullptr);
    }
  }

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_,
                                       "is-controlled-by-automation", automated, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_fullscreen(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, spec.title.c_str());
  set_icons(window_, spec.icons);
  gtk_window_set_default_size(window_, spec.width, spec.height);
  if (spec.min_width > 0 || spec.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = spec.min_width;
    hints.min_height = spec.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (spec.background) {
    const GdkRGBA color = to_gdk(*spec.background);
    webkit_web_view_set_background_color(view_, &color);
    paint_window_background(window_, *spec.background);
  }

  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(swallow_script_dialog), nullptr);
  g_signal_connect(view_, "enter-fullscreen", G_CALLBACK(refuse_fullscreen), nullptr);
  g_signal_connect(view_, "permission-request", G_CALLBACK(deny_permission), nullptr);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  recovery_ = std::make_unique<WebProcessRecovery>(window_, view_);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show_all(GTK_WIDGET(window_));
  webkit_web_view_load_uri(view_, spec.url.c_str());
}

WebWindow::~WebWindow() {
  recovery_.reset();
  if (!destroyed_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  g_signal_handlers_disconnect_by_data(content_, this);
  webkit_user_content_manager_unregister_script_message_handler_in_world(content_, std::string(kIpcHandler).c_str(),
                                                                         std::string(kIpcWorld).c_str());
  g_object_unref(content_);
}

void WebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  // The failure of the load that ends here, if it was one the user has to hear of.
  std::string failed = event == WEBKIT_LOAD_FINISHED ? std::exchange(self->failed_uri_, {}) : std::string();
  self->gate_.load_changed(event, uri ? uri : "", std::move(failed));
}

gboolean WebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  const std::string failed = uri ? uri : "";
  // A navigation the window's rules cancelled that ended before its response: it shows no
  // error page and is no failure (navigation_gate.hpp).
  if (self->gate_.load_failed(failed)) return TRUE;
  // A load cancelled (another navigation, window.stop()) or stopped by a navigation decision
  // is no failure the user has to hear of, except for an error response refused below.
  const std::string refused_uri = std::exchange(self->refused_uri_, {});
  const bool refused = !refused_uri.empty() && refused_uri == failed;
  const bool cancelled = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                         (error->domain == WEBKIT_POLICY_ERROR && !refused);
  if (!cancelled) self->failed_uri_ = failed;
  return FALSE;  // the engine's own handling goes on; load-changed finished follows
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      // Frames' navigations arrive here too (navigation_gate.hpp).
      self->gate_.decide_navigation(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // No page of this application opens windows.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      if (self->gate_.decide_response(decision)) return TRUE;
      // A response the view cannot show would become a download.
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
        // An error status without a page to show (a proxy that could not reach the site
        // answers so) is a failed load, not a download: the load ends as interrupted.
        WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
        if (webkit_response_policy_decision_is_main_frame_main_resource(response_decision) &&
            webkit_uri_response_get_status_code(response) >= 400) {
          const char* uri = webkit_uri_response_get_uri(response);
          self->refused_uri_ = uri ? uri : "";
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}

gboolean WebWindow::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  auto channel = std::make_shared<ReplyChannel>(reply);
  if (!jsc_value_is_object(value)) {
    channel->send(reply_envelope(fail(std::string(kInvalidIpcMessage))));
    return TRUE;
  }
  IpcMessage message;
  message.window_label = self->label_;
  message.webview_label = self->label_;
  message.caller_url = js_string_property(value, "url");
  message.body = js_string_property(value, "body");
  self->host_.on_ipc_message(std::move(message), [channel](std::string envelope) { channel->send(envelope); });
  return TRUE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<WebWindow*>(data);
  if (self->destroyed_) return;
  self->destroyed_ = true;
  g_signal_handlers_disconnect_by_data(self->view_, self);
  // `on_destroyed` may delete this window object: copy what is needed first.
  auto label = self->label_;
  auto& host = self->host_;
  auto notify = std::move(self->on_destroyed_);
  notify(label);
  host.on_window_closed(label);
}

}  // namespace velmora::framework::gtk
