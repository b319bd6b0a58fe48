/*
 * Implements the backend on GTK 3 and WebKitGTK, with all state in Impl. start() creates the
 * shared web context and the scripts, create_window() then adds windows to a map keyed by label,
 * and the per-window calls look their window up there and answer "window_gone" when it is missing.
 * Requests for the program's own schemes go from WebKit through Impl to the host, and their
 * answers come back on the main thread. Windows the user closes leave the map at once but are
 * destroyed on a later turn of the loop.
 */
#include "framework/src/gtk/gtk_backend.hpp"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <map>
#include <optional>
#include <thread>
#include <utility>

#include "framework/src/gtk/answered_dialogs.hpp"
#include "framework/src/gtk/automation.hpp"
#include "framework/src/gtk/cookie_store.hpp"
#include "framework/src/gtk/gtk_dialogs.hpp"
#include "framework/src/gtk/ipc_scripts.hpp"
#include "framework/src/gtk/main_queue.hpp"
#include "framework/src/gtk/scheme_bridge.hpp"
#include "framework/src/gtk/web_context.hpp"
#include "framework/src/gtk/web_window.hpp"

namespace velmora::framework {

namespace {

constexpr std::string_view kWindowGoneText = "window_gone";
constexpr std::string_view kMainWindow = "main";

// The pixels of a mapped toplevel's client area, as the X server holds them.
Result<WindowImage> read_window(GtkWidget* widget) {
  GdkWindow* surface = gtk_widget_get_window(widget);
  // A window that is not on screen has no pixels to read, so it fails here rather than giving an
  // empty image.
  if (!surface || !gtk_widget_get_mapped(widget)) return fail("capture_failed");
  GdkPixbuf* pixbuf =
      gdk_pixbuf_get_from_window(surface, 0, 0, gdk_window_get_width(surface), gdk_window_get_height(surface));
  if (!pixbuf) return fail("capture_failed");
  WindowImage image;
  image.width = gdk_pixbuf_get_width(pixbuf);
  image.height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  // Rows may be padded, so each row starts at y * stride and not at y * width * channels. With 3
  // pixels of 3 channels a row holds 9 bytes, but the stride may be 12, and row 1 then starts at
  // byte 12.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  image.rgba.reserve(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4);
  for (int y = 0; y < image.height; ++y) {
    const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < image.width; ++x) {
      const guchar* pixel = row + static_cast<std::ptrdiff_t>(x) * channels;
      // The image has four bytes per pixel whatever the source has; a pixbuf without alpha gets
      // 255, fully opaque.
      image.rgba.insert(image.rgba.end(), {pixel[0], pixel[1], pixel[2], channels == 4 ? pixel[3] : guchar{255}});
    }
  }
  // pixels points into the pixbuf, so this must come after the copy loop.
  g_object_unref(pixbuf);
  return image;
}

}  // namespace

// The toolkit state behind GtkBackend. Callbacks hold a plain pointer to it, so it must keep its
// address and outlive the windows and the context it owns.
struct GtkBackend::Impl {
  Impl(GtkBackend& owner, GtkBackendOptions options_) : backend(owner), options(std::move(options_)) {}

  GtkBackend& backend;
  GtkBackendOptions options;
  // Taken when the backend is constructed, which is why that has to happen on the main thread.
  std::thread::id main_thread = std::this_thread::get_id();
  gtk::MainQueue queue;
  // Borrowed and null until start(); the host must live as long as requests and window events can
  // arrive.
  BackendHost* host = nullptr;
  // Also serves as the started flag: start() refuses to run when it is set, create_window() when
  // it is not.
  std::optional<gtk::WebContext> context;
  gtk::WindowScripts scripts;
  // Owns the windows. std::less<> allows a lookup by string_view without building a string.
  std::map<std::string, std::unique_ptr<gtk::WebWindow>, std::less<>> windows;
  std::optional<int> exit_code;
  bool in_loop = false;

  // The pointer is borrowed and valid only while the window stays in the map. An unknown label
  // gives null.
  gtk::WebWindow* find(std::string_view label) {
    auto found = windows.find(label);
    return found == windows.end() ? nullptr : found->second.get();
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto& self = *static_cast<Impl*>(data);
    const std::string scheme = webkit_uri_scheme_request_get_scheme(request);
    auto copy = gtk::copy_scheme_request(request);
    // The engine's request stays referenced until the answer arrives on the main thread.
    // Copies of the sink die on whichever thread answered; the last reference is dropped on
    // the main thread, where the loop owns the default context.
    std::shared_ptr<WebKitURISchemeRequest> held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                                                 [](WebKitURISchemeRequest* r) {
                                                   g_main_context_invoke(nullptr, +[](gpointer object) -> gboolean {
                                                     g_object_unref(object);
                                                     return G_SOURCE_REMOVE;
                                                   }, r);
                                                 });
    // The captured held keeps the request alive until the host has answered or dropped the
    // responder.
    auto responder = main_thread_responder(
        self.backend, [held](SchemeResponse response) { gtk::finish_scheme_request(held.get(), response); });
    self.host->on_scheme_request(scheme, std::move(copy), std::move(responder));
  }

  // GTK destroyed the window (the user closed it). The object goes on the next turn of
  // the loop: it is still inside its own signal handler now.
  void on_window_destroyed(const std::string& label) {
    auto found = windows.find(label);
    if (found == windows.end()) return;
    // Shared rather than unique so that the lambda holding it can be copied, which std::function
    // demands of its callables.
    std::shared_ptr<gtk::WebWindow> doomed(std::move(found->second));
    windows.erase(found);
    // The job has nothing to do but hold the last reference: the window is destroyed when the
    // queue drops the job. Its label is already free for a new window by then.
    queue.post([doomed] {});
    if (label == kMainWindow) {
      // Closing the main window ends the program at once; running tasks are not unwound.
      host->on_window_closed(label);
      // _exit skips the usual flushing of C streams, so buffered output would be lost without
      // this.
      std::fflush(nullptr);
      _exit(0);
    }
  }
};

GtkBackend::GtkBackend(GtkBackendOptions options) : impl_(std::make_unique<Impl>(*this, std::move(options))) {}

GtkBackend::~GtkBackend() {
  // The windows' web views use the web context, so they are destroyed before it. Impl itself is
  // still whole during all three steps.
  retire();
  impl_->windows.clear();
  impl_->context.reset();
}

Result<void> GtkBackend::start(BackendHost& host, const BackendStart& start) {
  if (impl_->context) return fail("backend already started");
  // Unlike gtk_init, this returns false when there is no display instead of ending the process.
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open display");
  // Set before the context exists, because on_scheme_request uses the host without checking it.
  impl_->host = &host;
  impl_->context.emplace(start, &Impl::on_scheme_request, impl_.get());
  if (impl_->options.automation) {
    // The main window is looked up on each call, so the driver gets the current view, or null
    // while there is no such window.
    gtk::allow_automation(impl_->context->context(), [impl = impl_.get()]() -> WebKitWebView* {
      auto* main = impl->find(kMainWindow);
      return main ? main->view() : nullptr;
    });
  }
  std::vector<std::string> bases;
  for (const auto& scheme : start.schemes) bases.push_back(scheme_base_url(scheme));
  // create_window() hands these scripts to each window, so they must be complete before start()
  // returns.
  impl_->scripts.relay = gtk::relay_ipc_script(start.invoke_key);
  impl_->scripts.page_world = gtk::page_world_ipc_script();
  impl_->scripts.allow_list = gtk::script_allow_list(app_base_url(), bases, {});
  return {};
}

int GtkBackend::run() {
  // Drops a code left by an earlier run. A loop that ends without quit() returns 0.
  impl_->exit_code.reset();
  impl_->in_loop = true;
  gtk_main();
  impl_->in_loop = false;
  return impl_->exit_code.value_or(0);
}

void GtkBackend::quit(int code) {
  impl_->exit_code = code;
  // gtk_main_quit is only valid while a main loop runs. The code is stored first so that run()
  // finds it when gtk_main returns.
  if (impl_->in_loop) gtk_main_quit();
}

void GtkBackend::post_main(std::function<void()> job) { impl_->queue.post(std::move(job)); }

bool GtkBackend::on_main_thread() const { return std::this_thread::get_id() == impl_->main_thread; }

Result<void> GtkBackend::create_window(const WindowSpec& spec) {
  if (!impl_->context) return fail("backend not started");
  // Checked before anything is built, since emplace would keep the old window and discard the new
  // one.
  if (impl_->find(spec.label)) return fail("window label in use");
  // The proxy belongs to the data manager, so it must be in place before this view's first
  // request goes out.
  if (spec.proxy) impl_->context->use_proxy(*spec.proxy);
  // The new window reports its destruction through the lambda, which leads to on_window_destroyed.
  // The raw Impl pointer holds because Impl owns the window.
  auto window = std::make_unique<gtk::WebWindow>(
      impl_->context->context(), spec, impl_->scripts, impl_->options.automation, *impl_->host,
      [impl = impl_.get()](const std::string& label) { impl->on_window_destroyed(label); });
  impl_->windows.emplace(spec.label, std::move(window));
  return {};
}

Result<std::string> GtkBackend::current_url(std::string_view label) {
  auto* window = impl_->find(label);
  if (!window) return fail(std::string(kWindowGoneText));
  // Null before the view has loaded anything; the caller then gets an empty string, not an error.
  const char* uri = webkit_web_view_get_uri(window->view());
  return std::string(uri ? uri : "");
}

Result<void> GtkBackend::navigate(std::string_view label, std::string_view url) {
  auto* window = impl_->find(label);
  if (!window) return fail(std::string(kWindowGoneText));
  // A string_view need not end in a null byte, so a temporary string supplies one for the length
  // of the call.
  webkit_web_view_load_uri(window->view(), std::string(url).c_str());
  return {};
}

Result<void> GtkBackend::eval_script(std::string_view label, std::string_view script) {
  auto* window = impl_->find(label);
  if (!window) return fail(std::string(kWindowGoneText));
  // The length is passed along, so the script needs no terminator. No completion callback is
  // given: success means the script was handed over, not that it ran without an error.
  webkit_web_view_evaluate_javascript(window->view(), script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  return {};
}

Result<void> GtkBackend::focus(std::string_view label, std::string_view activation_token) {
  auto* window = impl_->find(label);
  if (!window) return fail(std::string(kWindowGoneText));
  // The startup id lets the window manager grant focus to a window raised on behalf of
  // another start of the program.
  if (!activation_token.empty()) gtk_window_set_startup_id(window->window(), std::string(activation_token).c_str());
  // Comes after the startup id, which has to be in place when the window asks for focus.
  gtk_window_present(window->window());
  return {};
}

Result<void> GtkBackend::unminimize(std::string_view label) {
  auto* window = impl_->find(label);
  if (!window) return fail(std::string(kWindowGoneText));
  gtk_window_deiconify(window->window());
  return {};
}

Result<void> GtkBackend::set_fullscreen(std::string_view label, bool fullscreen) {
  auto* window = impl_->find(label);
  if (!window) return fail(std::string(kWindowGoneText));
  if (fullscreen) {
    gtk_window_fullscreen(window->window());
  } else {
    gtk_window_unfullscreen(window->window());
  }
  return {};
}

void GtkBackend::list_cookies(std::string_view label, std::string_view url,
                              std::function<void(Result<std::vector<Cookie>>)> done) {
  // The label only proves that the window exists. The cookies come from the context's one store,
  // so the answer is the same for each window. On this error done runs before the call returns.
  if (!impl_->find(label)) return done(fail(std::string(kWindowGoneText)));
  gtk::list_cookies(impl_->context->cookies(), std::string(url).c_str(), std::move(done));
}

void GtkBackend::add_cookie(std::string_view label, const Cookie& cookie, std::function<void(Result<void>)> done) {
  if (!impl_->find(label)) return done(fail(std::string(kWindowGoneText)));
  gtk::add_cookie(impl_->context->cookies(), cookie, std::move(done));
}

void GtkBackend::delete_cookie(std::string_view label, const Cookie& cookie, std::function<void(Result<void>)> done) {
  if (!impl_->find(label)) return done(fail(std::string(kWindowGoneText)));
  gtk::delete_cookie(impl_->context->cookies(), cookie, std::move(done));
}

std::shared_ptr<Dialogs> GtkBackend::dialogs() {
  // Both options are needed: an answers file without automation still gives the real dialogs.
  if (impl_->options.automation && impl_->options.dialog_answers) {
    return gtk::make_answered_dialogs(*impl_->options.dialog_answers);
  }
  // The parent is looked up when a dialog asks for it, so the Dialogs object can be made before
  // the main window exists.
  return gtk::make_gtk_dialogs([impl = impl_.get()]() -> GtkWindow* {
    auto* main = impl->find(kMainWindow);
    return main ? main->window() : nullptr;
  });
}

void GtkBackend::capture_window(std::string_view label, std::function<void(Result<WindowImage>)> done) {
  auto* window = impl_->find(label);
  if (!window) return done(fail(std::string(kWindowGoneText)));
  GtkWidget* widget = GTK_WIDGET(window->window());
  // A window that is not mapped paints no frames, so waiting for one would leave done uncalled.
  GdkFrameClock* clock = gtk_widget_get_mapped(widget) ? gtk_widget_get_frame_clock(widget) : nullptr;
  if (!clock) return done(fail("capture_failed"));
  // Carries one capture from the request to the paint signal. It holds references to the widget
  // and the clock, so both outlast a window closed in between.
  struct Capture {
    GtkWidget* widget;
    GdkFrameClock* clock;
    gulong handler = 0;
    std::function<void(Result<WindowImage>)> done;
  };
  auto* capture = new Capture{GTK_WIDGET(g_object_ref(widget)), GDK_FRAME_CLOCK(g_object_ref(clock)), 0, std::move(done)};
  capture->handler = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                                        std::unique_ptr<Capture> capture(static_cast<Capture*>(data));
                                        // "after-paint" comes with every frame. Disconnecting
                                        // first makes this a single shot, and the capture is freed
                                        // when the handler returns.
                                        g_signal_handler_disconnect(capture->clock, capture->handler);
                                        // Read before the references are dropped, as the widget
                                        // may have no other owner left.
                                        auto image = read_window(capture->widget);
                                        g_object_unref(capture->clock);
                                        g_object_unref(capture->widget);
                                        capture->done(std::move(image));
                                      }),
                                      capture);
  // An idle window may paint nothing for a long time; this asks for the frame the handler waits
  // for.
  gtk_widget_queue_draw(widget);
}

Result<std::vector<int>> GtkBackend::icon_widths(std::string_view label) {
  auto* window = impl_->find(label);
  if (!window) return fail(std::string(kWindowGoneText));
  std::vector<int> widths;
  GList* icons = gtk_window_get_icon_list(window->window());
  for (GList* item = icons; item; item = item->next) widths.push_back(gdk_pixbuf_get_width(GDK_PIXBUF(item->data)));
  // Only the list nodes belong to the caller; the pixbufs stay with the window.
  g_list_free(icons);
  return widths;
}

}  // namespace velmora::framework
