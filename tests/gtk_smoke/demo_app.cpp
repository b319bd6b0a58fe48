#include "tests/gtk_smoke/demo_app.hpp"

#include <memory>
#include <utility>

#include "framework/src/core/scheme.hpp"
#include "tests/gtk_smoke/demo_page.hpp"

namespace velmora::testing {

namespace fw = velmora::framework;

namespace {


// Path of a scheme URL without its query or fragment, relative to the base ("index.html").
std::string relative_path(std::string_view base, std::string_view uri) {
  if (uri.substr(0, base.size()) != base) return {};
  auto rest = uri.substr(base.size());
  return std::string(rest.substr(0, rest.find_first_of("?#")));
}

}  // namespace

fw::SchemeResponse serve(const ServedFile* file) {
  fw::SchemeResponse response;
  if (!file) {
    response.status = 404;
    response.headers.emplace_back("Content-Type", "text/plain");
    return response;
  }
  response.headers.emplace_back("Content-Type", file->content_type);
  for (const auto& header : file->extra_headers) response.headers.push_back(header);
  response.body = file->body;
  return response;
}

Result<fw::App> build_demo(DemoOptions options) {
  auto pages = std::make_shared<std::map<std::string, ServedFile>>(std::move(options.app_pages));
  pages->emplace("index.html", ServedFile{"text/html; charset=utf-8", std::string(kDemoIndexPage), {}});

  fw::Builder builder(std::make_unique<fw::GtkBackend>());
  builder.app_pages([pages](fw::SchemeRequest request, fw::SchemeResponder responder) {
    auto found = pages->find(relative_path(fw::app_base_url(), request.uri));
    responder.respond(serve(found == pages->end() ? nullptr : &found->second));
  });
  if (options.test_scheme) builder.scheme(std::string(kTestScheme), std::move(options.test_scheme));
  builder.invoke_handler([commands = std::move(options.commands)](const fw::App& app, fw::Invocation& call) {
    if (call.command == "greet") {
      auto name = fw::required_string_arg(call, "name");
      if (!name) {
        call.resolver.reject(name.error());
      } else {
        call.resolver.resolve(Json("hello " + *name));
      }
      return true;
    }
    return commands && commands(app, call);
  });
  builder.permissions([](std::string_view command, std::string_view, std::string_view page_url) {
    const bool local = fw::is_app_url(page_url) || fw::is_scheme_url(kTestScheme, page_url);
    return local && command != "secret";
  });

  const auto root = options.root;
  fw::AppConfig config;
  config.identifier = "org.velmora.velmora.demo";
  config.version = "0.4.3";
  config.args = {"velmora-demo"};
  config.cwd = root;
  config.system_integration = false;
  config.env = [root](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_STATE_HOME") return (root / "state").string();
    if (name == "XDG_DATA_HOME") return (root / "data").string();
    if (name == "HOME") return root.string();
    return std::nullopt;
  };
  auto app = builder.build(std::move(config));
  if (!app) return app;

  fw::WindowOptions window;
  window.spec.label = "main";
  window.spec.url = options.start_url.value_or(fw::app_url("index.html"));
  window.spec.title = "velmora";
  window.spec.width = 1280;
  window.spec.height = 860;
  window.spec.min_width = 360;
  window.spec.min_height = 480;
  window.spec.background = fw::Rgba{246, 248, 249, 255};
  window.spec.proxy = options.proxy;
  window.spec.icons = std::move(options.icons);
  window.on_page_load = std::move(options.on_page_load);
  window.on_navigation = std::move(options.on_navigation);
  if (auto created = app->create_window(std::move(window)); !created) return fail(created.error());
  return app;
}

fw::GtkBackend& gtk_backend(const fw::App& app) { return dynamic_cast<fw::GtkBackend&>(app.backend()); }

}  // namespace velmora::testing
