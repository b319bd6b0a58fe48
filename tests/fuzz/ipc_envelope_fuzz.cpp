// The IPC message a page sends ({"cmd", "payload", "key"}) into the framework's invoke
// pipeline on the headless backend. The text "@key@" in the input stands for this process's
// invoke key, so messages get past the key check too. Every message is answered exactly
// once, with an envelope that reads as JSON.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "framework/src/core/app.hpp"
#include "framework/src/core/app_shared.hpp"
#include "framework/src/core/invoke.hpp"
#include "framework/src/core/scheme.hpp"
#include "framework/src/headless/headless_backend.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using velmora::fuzz::check;
using namespace velmora;
using namespace velmora::framework;

namespace {

struct Harness {
  fuzz::ScratchDir home;
  HeadlessBackend* backend = nullptr;
  std::optional<App> app;

  Harness() {
    auto owned = std::make_unique<HeadlessBackend>();
    backend = owned.get();
    Builder builder(std::move(owned));
    builder
        .invoke_handler([](const App&, Invocation& invocation) {
          if (invocation.command != "echo") return false;
          invocation.resolver.resolve(invocation.payload);
          return true;
        })
        .permissions([](std::string_view, std::string_view window, std::string_view url) {
          return window == "main" && is_app_url(url);
        });
    AppConfig config;
    config.identifier = "org.example.fuzz";
    config.version = "1.0.0";
    config.args = {"/usr/bin/fuzz"};
    config.system_integration = false;
    config.env = [home = home.fresh().string()](std::string_view name) -> std::optional<std::string> {
      if (name == "HOME") return home;
      return std::nullopt;
    };
    auto built = builder.build(std::move(config));
    if (!built) std::fprintf(stderr, "the application does not build: %s\n", built.error().c_str());
    check(built.has_value());
    app.emplace(*built);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness harness;
  std::string body(fuzz::as_text(data, size));
  for (auto at = body.find("@key@"); at != std::string::npos; at = body.find("@key@", at + 1)) {
    body.replace(at, 5, harness.app->invoke_key());
  }
  int replies = 0;
  std::string envelope;
  harness.app->weak().lock()->on_ipc_message({"main", "main", app_url("index.html"), std::move(body)},
                                             [&](std::string text) {
                                               ++replies;
                                               envelope = std::move(text);
                                             });
  harness.backend->pump();
  check(replies == 1);
  auto parsed = parse_json(envelope);
  check(parsed.has_value() && parsed->find("ok") != nullptr);
  return 0;
}
