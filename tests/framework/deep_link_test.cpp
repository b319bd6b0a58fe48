/*
 * Follows a deep link from the command line, or from a later start of the program, to the
 * application's state and its event listeners. Arguments are first checked against the configured
 * schemes; an accepted link becomes the current one and is emitted as a JSON array holding that
 * link. The tests with an application build it by hand, as they need their own arguments and
 * plugins, and then store it in the fixture. The desktop entry that registers a scheme is checked
 * separately, in a temporary folder.
 */
#include "framework/src/services/deep_link.hpp"

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "framework/src/services/plugins.hpp"
#include "framework/src/services/single_instance.hpp"
#include "tests/framework/headless_app.hpp"

namespace velmora::framework::testing {
namespace {

class DeepLinkTest : public HeadlessApp {};

// Scheme "velmora" configured, system integration off, no usable folders.
AppConfig deep_link_config(std::vector<std::string> args) {
  AppConfig config;
  config.identifier = "org.example.demo";
  config.args = std::move(args);
  config.system_integration = false;
  // The schemes are read from the plugin's settings, so this JSON is what makes "velmora" links
  // acceptable in the tests that build an application.
  config.plugin_settings = parse_json(R"({"deep-link":{"desktop":{"schemes":["velmora"]}}})").value();
  config.env = [](std::string_view) -> std::optional<std::string> { return "/nonexistent"; };
  return config;
}

TEST(DeepLinkArgs, OnlyOneLinkOfARegisteredScheme) {
  const std::vector<std::string> schemes = {"velmora"};
  struct Row {
    const char* label;
    std::vector<std::string> args;
    std::optional<std::string> expected;
  };
  const Row rows[] = {
      {"one link", {"/usr/bin/v", "velmora://saves"}, "velmora://saves"},
      {"scheme case folded", {"/usr/bin/v", "VELMORA://auth?code=1"}, "VELMORA://auth?code=1"},
      {"no arguments", {"/usr/bin/v"}, std::nullopt},
      {"two arguments", {"/usr/bin/v", "velmora://saves", "x"}, std::nullopt},
      {"other scheme", {"/usr/bin/v", "https://site.example/"}, std::nullopt},
      {"a file path", {"/usr/bin/v", "/home/u/save.json"}, std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(deep_link_from_args(row.args, schemes), row.expected) << row.label;
}

TEST(DeepLinkRegistration, DesktopEntryUnderTheGivenRootWithAQuotedProgram) {
  // The process id keeps parallel runs out of each other's folder. It can be reused, so anything
  // left from an earlier run is removed first.
  auto root = std::filesystem::temp_directory_path() / ("velmora-dl-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  ASSERT_TRUE(register_deep_link_schemes(root, "org.example.demo", "demo", "/opt/my apps/de\"mo%1", {"velmora"},
                                         /*run_tools=*/false)
                  .has_value());
  auto text = read_file(root / "applications/org.example.demo.desktop");
  ASSERT_TRUE(text.has_value());
  // The program path is escaped twice: quoting turns the inner quote into \", and the file's
  // string rules then double that backslash. A percent sign starts a field code in Exec, so %1 is
  // written as %%1, while the single %u stays as the place where the link is inserted.
  EXPECT_EQ(*text,
            "[Desktop Entry]\nType=Application\nName=demo\nExec=\"/opt/my apps/de\\\\\"mo%%1\" %u\n"
            "Terminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/velmora;\n");
  std::filesystem::remove_all(root);
}

TEST_F(DeepLinkTest, ConfiguredSchemesTakeLinks) {
  std::vector<std::string> heard;
  auto owned = std::make_unique<HeadlessBackend>();
  // The Builder takes over the backend in the next step, so the plain pointer has to be saved
  // before the move.
  backend = owned.get();
  Builder builder(std::move(owned));
  builder.plugin(deep_link_plugin());
  auto built = builder.build(deep_link_config({"/usr/bin/demo", "velmora://saves"}));
  ASSERT_TRUE(built.has_value()) << built.error();
  app.emplace(*built);
  auto& state = app->state<DeepLinkState>();
  // The link among the starting arguments is already current once the build is done, before any
  // listener could have been added.
  EXPECT_EQ(state.current(), std::vector<std::string>{"velmora://saves"});
  EXPECT_TRUE(state.register_all(*app).has_value());  // switched off: touches nothing
  app->events().listen(std::string(kDeepLinkEvent), [&](const std::string& payload) { heard.push_back(payload); });
  // A refused start reports false, emits nothing and leaves the current link alone.
  EXPECT_FALSE(state.handle_args(*app, {"/usr/bin/demo", "https://x.example/"}));
  EXPECT_TRUE(state.handle_args(*app, {"/usr/bin/demo", "velmora://gacha-history?server=jp"}));
  EXPECT_EQ(heard, std::vector<std::string>{R"(["velmora://gacha-history?server=jp"])"});
  // The new link replaces the one from the start; current() does not collect them.
  EXPECT_EQ(state.current(), std::vector<std::string>{"velmora://gacha-history?server=jp"});
}

// The driver's later start goes through the single-instance plugin's callback, with the
// activation token kept for the next focus; its deep-link event reaches the listeners.
TEST_F(DeepLinkTest, DriverHandsOverLaterStartsAndDeliversDeepLinkEvents) {
  struct HandOffSeen {
    std::vector<std::string> args;
    std::string cwd;
  };
  std::vector<HandOffSeen> hand_offs;
  std::vector<std::string> heard;
  auto owned = std::make_unique<HeadlessBackend>();
  backend = owned.get();
  Builder builder(std::move(owned));
  EXPECT_FALSE(backend->second_instance({"/usr/bin/demo"}, "/"));  // not started: no application
  // Stands in for what an application does on a later start: record it, pass the link on, then
  // bring the window forward. The callback uses the "main" window without checking for it, so that
  // window must exist before the first hand-off.
  builder.plugin(single_instance_plugin([&](App& app, std::vector<std::string> args, std::string cwd) {
    hand_offs.push_back({args, cwd});
    app.state<DeepLinkState>().handle_args(app, args);
    (void)app.window("main")->focus_now();
  }));
  builder.plugin(deep_link_plugin());
  auto built = builder.build(deep_link_config({"/usr/bin/demo"}));
  ASSERT_TRUE(built.has_value()) << built.error();
  app.emplace(*built);
  WindowOptions window;
  window.spec.label = "main";
  window.spec.url = app_url("index.html");
  ASSERT_TRUE(app->create_window(std::move(window)).has_value());
  app->events().listen(std::string(kDeepLinkEvent), [&](const std::string& payload) { heard.push_back(payload); });

  ASSERT_TRUE(backend->second_instance({"/usr/bin/demo", "velmora://auth?code=1"}, "/home/u", "token-7"));
  ASSERT_EQ(hand_offs.size(), 1u);
  EXPECT_EQ(hand_offs[0].args, (std::vector<std::string>{"/usr/bin/demo", "velmora://auth?code=1"}));
  EXPECT_EQ(hand_offs[0].cwd, "/home/u");
  // focus_now() in the callback takes no token itself; "token-7" gets here because the hand-off
  // kept it for the next focus.
  EXPECT_EQ(backend->view("main")->focus_tokens, std::vector<std::string>{"token-7"});
  EXPECT_EQ(app->state<DeepLinkState>().current(), std::vector<std::string>{"velmora://auth?code=1"});

  // The payload is already a JSON array and is passed on unchanged, so listeners see the same form
  // from both routes.
  backend->deep_link_event(R"(["velmora://saves"])");
  EXPECT_EQ(heard, (std::vector<std::string>{R"(["velmora://auth?code=1"])", R"(["velmora://saves"])"}));
}

TEST(PagePlugins, ScriptsNameTheInjectedObject) {
  // at(0) throws if a plugin has no script, so a missing one fails the test instead of reading
  // past the end.
  EXPECT_NE(dialog_plugin().page_scripts.at(0).find("window.__VELMORA_IPC__"), std::string::npos);
  EXPECT_NE(opener_plugin().page_scripts.at(0).find("plugin:opener|open_url"), std::string::npos);
  EXPECT_EQ(fs_plugin().name, "fs");
  EXPECT_TRUE(fs_plugin().page_scripts.empty());
}

}  // namespace
}  // namespace velmora::framework::testing
