// The reference: the least a WebKitGTK 4.1 program does to show the demo's page from a custom
// scheme (one window, one view, the scheme answered in place). It prints "finished <url>" on
// the first finished load and ends at once. With "--sandbox" the web process is sandboxed,
// as the application's is.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/src/core/scheme.hpp"
#include "tests/gtk_smoke/demo_page.hpp"

namespace {

void serve(WebKitURISchemeRequest* request, gpointer) {
  constexpr std::string_view page = velmora::testing::kDemoIndexPage;
  GInputStream* stream = g_memory_input_stream_new_from_data(page.data(), static_cast<gssize>(page.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page.size()), "text/html");
  g_object_unref(stream);
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("finished %s\n", webkit_web_view_get_uri(view));
  std::fflush(stdout);
  // With VELMORA_BENCH_HOLD the harness reads this process's memory first; it closes our
  // standard input when done.
  if (std::getenv("VELMORA_BENCH_HOLD")) {
    while (std::getchar() != EOF) {
    }
  }
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const bool sandbox = argc > 1 && std::strcmp(argv[1], "--sandbox") == 0;
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  if (sandbox) webkit_web_context_set_sandbox_enabled(context, TRUE);
  const std::string scheme(velmora::framework::app_scheme_name());
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        scheme.c_str());
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), velmora::framework::app_url("index.html").c_str());
  gtk_main();
  return 0;
}
