/*
 * Follows the command permissions from the resolved tables, through the decision for one command,
 * window and URL, to the check that stands before invocations in a running application. A command
 * without an entry in the grant table is refused even for the local pages. The last test pins the
 * application context: identity, content security policy and plugin settings.
 */
#include "app/src/config/app_context.hpp"
#include "app/src/config/permissions.hpp"
#include "framework/src/core/scheme.hpp"
#include "tests/shell/shell_app.hpp"

namespace velmora::shell::testing {
namespace {

TEST(Permissions, ResolvedGrantsAreThoseOfTheTwoCapabilities) {
  config::PermissionTables tables = config::permission_tables();
  EXPECT_EQ(tables.manifests.size(), 17u);
  EXPECT_EQ(tables.manifests.at(std::string(config::kAppManifest)).permissions.size(), 6u);
  EXPECT_TRUE(tables.manifests.at("velmora-device").permissions.empty());
  // The counts fit together: bridge and the four event commands have four grants each, 20 in all,
  // which leaves 89 of the 109 grants for the other 89 commands. Adding a command or a grant moves
  // these numbers.
  EXPECT_EQ(tables.grants.size(), 94u);
  std::size_t grants = 0;
  for (const auto& [command, list] : tables.grants) grants += list.size();
  EXPECT_EQ(grants, 109u);

  // A grant is either local with an empty pattern or bound to a URL pattern, and it names its
  // windows. The vectors are compared whole, so the order and the repeated local entry count too.
  const std::vector<config::CommandGrant> site_and_local = {
      {true, "", {"main"}}, {true, "", {"main"}}, {false, kSite1 + "/*", {"main"}}, {false, kSite2 + "/*", {"main"}}};
  EXPECT_EQ(tables.grants.at("bridge"), site_and_local);
  for (const char* event : {"plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten"}) {
    EXPECT_EQ(tables.grants.at(event), site_and_local) << event;
  }
  EXPECT_EQ(tables.grants.at("launch_info"), (std::vector<config::CommandGrant>{{true, "", {"main"}}}));
  EXPECT_EQ(tables.grants.at("plugin:window|title"), (std::vector<config::CommandGrant>{{true, "", {"main"}}}));
  // These three have no entry at all, which the decision table below turns into a refusal for the
  // local page.
  EXPECT_FALSE(tables.grants.contains("remember_origin"));
  EXPECT_FALSE(tables.grants.contains("plugin:dialog|message"));
  EXPECT_FALSE(tables.grants.contains("plugin:opener|open_url"));
}

TEST(Permissions, DecisionTable) {
  const config::GrantTable grants = config::permission_tables().grants;
  const std::string local = framework::app_url("index.html");
  // A page of another of the application's own schemes counts as local, so it gets launch_info,
  // which the site pages do not.
  const std::string story = framework::scheme_base_url("velmora-story") + "index.html";
  struct Case {
    const char* label;
    const char* command;
    const char* window;
    std::string url;
    bool allowed;
  };
  // Sites are matched by origin, not by the start of the text. Port 443 is the default of https
  // and so the same origin as no port, while port 8443, plain http and velmora.app.example are
  // other origins. A text without a usable origin, such as "null" or a data: URL, matches no
  // grant, and a local page in a window other than main is refused too.
  const Case cases[] = {
      {"bridge, local page", "bridge", "main", local, true},
      {"bridge, first site", "bridge", "main", kSite1 + "/jp/ja/", true},
      {"bridge, second site", "bridge", "main", kSite2 + "/intl/en/?x=1", true},
      {"bridge, site on its default port", "bridge", "main", kSite1 + ":443/", true},
      {"bridge, site on another port", "bridge", "main", kSite1 + ":8443/", false},
      {"bridge, site over http", "bridge", "main", "http://velmora.app/", false},
      {"bridge, third origin", "bridge", "main", "https://other.example/", false},
      {"bridge, look-alike host", "bridge", "main", "https://velmora.app.example/", false},
      {"bridge, opaque origin", "bridge", "main", "data:text/html,<p>x</p>", false},
      {"bridge, not a URL", "bridge", "main", "null", false},
      {"bridge, other window", "bridge", "second", local, false},
      {"launch_info, local page", "launch_info", "main", local, true},
      {"launch_info, site page", "launch_info", "main", kSite1 + "/", false},
      {"launch_info, story player page", "launch_info", "main", story, true},
      {"bridge, story player page", "bridge", "main", story, true},
      {"remember_origin, local page", "remember_origin", "main", local, false},
      {"event listen, site page", "plugin:event|listen", "main", kSite2 + "/jp/", true},
      {"window title, site page", "plugin:window|title", "main", kSite1 + "/", false},
      {"window title, local page", "plugin:window|title", "main", local, true},
      {"dialog message, local page", "plugin:dialog|message", "main", local, false},
      {"opener, local page", "plugin:opener|open_url", "main", local, false},
      {"unknown command", "nope", "main", local, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(config::is_invocation_allowed(grants, c.command, c.window, c.url), c.allowed) << c.label;
  }
}

TEST_F(ShellApp, ThePermissionCheckGuardsEveryInvocation) {
  start();
  const std::string local = framework::app_url("index.html");
  // Let through: the bridge answers (appInfo from both kinds of page).
  EXPECT_TRUE(bridge(local, "appInfo").has_value());
  EXPECT_TRUE(bridge(kSite2 + "/jp/", "appInfo").has_value());
  struct Case {
    const char* label;
    std::string url;
    const char* window;
  };
  const Case refused[] = {
      {"another port", kSite1 + ":8443/jp/", "main"},
      {"a third origin", "https://other.example/", "main"},
      {"an opaque origin", "about:blank", "main"},
      {"another window", local, "other"},
  };
  for (const Case& c : refused) {
    // appInfo has just answered both a local and a site page, so a refusal here is due to the URL
    // or the window and not to the method or its arguments.
    auto reply = invoke(c.url, "bridge", object({{"method", Json("appInfo")}, {"args", Json::object()}}), c.window);
    ASSERT_FALSE(reply.has_value()) << c.label;
    EXPECT_EQ(reply.error(), "Command bridge not allowed by ACL") << c.label;
  }
}

TEST(AppContext, HoldsTheFixedIdentityPolicyAndPluginSettings) {
  config::AppContext context = config::build_app_context(pages::embedded_page_table());
  EXPECT_EQ(context.config.identifier, "org.velmora.velmora");
  EXPECT_EQ(context.config.version, "0.4.3");
  EXPECT_EQ(context.package.version.major, 0u);
  EXPECT_EQ(context.package.version.minor, 4u);
  EXPECT_EQ(context.package.version.patch, 3u);
  const std::string& policy = context.config.security_policy;
  // The policy is compared as one text, so the order of the directives counts. Both site origins
  // have to stand in connect-src and in img-src, and the ipc and velmora-cover schemes each appear
  // in two forms, as a scheme and as an http host under localhost.
  EXPECT_EQ(policy, "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost " + kSite1 + " " + kSite2 +
                        "; img-src 'self' data: velmora-cover: http://velmora-cover.localhost " + kSite1 + " " +
                        kSite2 + "; style-src 'self' 'unsafe-inline'");
  const Json& settings = context.config.plugin_settings;
  EXPECT_EQ(write_json(*settings.find("deep-link")->find("desktop")), R"({"schemes":["velmora"]})");
  const JsonArray& mobile = settings.find("deep-link")->find("mobile")->as_array();
  ASSERT_EQ(mobile.size(), 5u);
  // Comparing the written text pins the order of the keys as well as their values.
  EXPECT_EQ(write_json(mobile[3]), R"({"appLink":true,"host":"velmora.app","pathPrefix":["/jp/","/intl/"],"scheme":["https"]})");
  const Json& updater = *settings.find("updater");
  EXPECT_EQ(updater.find("endpoints")->as_array()[0], Json(kSite1 + "/downloads/app/latest/updater.json"));
  EXPECT_EQ(updater.find("pubkey")->as_string().size(), 152u);
  EXPECT_EQ(write_json(*updater.find("windows")), R"({"installMode":"passive"})");
  // Two assemblies give the same content.
  EXPECT_EQ(config::build_app_context(pages::embedded_page_table()).config.plugin_settings, settings);
}

}  // namespace
}  // namespace velmora::shell::testing
