/*
 * Wires up a one-command application: the page's script calls "greet", the permission check admits
 * it, and the reply or the error text lands in the `#reply` heading. `add_demo` must run on the
 * builder before the app is built, and `open_demo_window` needs the built app.
 */
#include "tests/framework/demo/demo_app.hpp"

namespace velmora::framework::demo {

std::string demo_page() {
  return std::string(R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>demo</title></head>
<body style="background:#f6f8f9"><h1 id="reply">waiting</h1>
<script>
window.)HTML") + std::string(kIpcGlobal) +
         R"HTML(.invoke('greet', { name: 'demo' }).then(
  function (value) { document.getElementById('reply').textContent = value.greeting; },
  function (error) { document.getElementById('reply').textContent = 'error: ' + error; });
</script></body></html>
)HTML";
}

void add_demo(Builder& builder) {
  // The request is ignored, so whatever app address this is called for gets the same page with
  // status 200.
  builder.app_pages([](SchemeRequest, SchemeResponder responder) {
    responder.respond({200, {{"Content-Type", "text/html"}}, demo_page()});
  });
  builder.permissions([](std::string_view command, std::string_view window, std::string_view url) {
    return command == "greet" && window == "main" && is_app_url(url);
  });
  builder.invoke_handler([](const App&, Invocation& invocation) {
    // False declines the command without answering it; true claims it, so both paths that return
    // true answer the resolver first.
    if (invocation.command != "greet") return false;
    auto name = required_string_arg(invocation, "name");
    if (!name) {
      invocation.resolver.reject(name.error());
      return true;
    }
    JsonObject reply;
    reply.set("greeting", Json("hello " + *name));
    invocation.resolver.resolve(Json(std::move(reply)));
    return true;
  });
}

Result<WindowRef> open_demo_window(const App& app) {
  WindowOptions options;
  options.spec.label = "main";
  options.spec.url = app_url("index.html");
  options.spec.title = "demo";
  options.spec.width = 640;
  options.spec.height = 480;
  options.spec.background = Rgba{246, 248, 249, 255};
  return app.create_window(std::move(options));
}

}  // namespace velmora::framework::demo
