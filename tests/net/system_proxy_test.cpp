#include "core/src/net/system_proxy.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <ostream>
#include <thread>

#include "core/src/net/proxy_lookup.hpp"

namespace velmora::net {

// How a failed expectation shows an address.
void PrintTo(const ProxyAddress& address, std::ostream* out) { *out << address.host << " port " << address.port; }

namespace {

// GIO is pinned, before its first use in this process, to settings held in memory and to
// GNOME's resolver, so no test reads the desktop settings, or libproxy's sources, of the
// machine it runs on. The variables stay set for the rest of the process.
void pin_desktop_settings() {
  static const bool pinned = [] {
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("GIO_USE_PROXY_RESOLVER", "gnome", 1);
    setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    return true;
  }();
  (void)pinned;
}

constexpr const char* kSchemas[] = {"org.gnome.system.proxy", "org.gnome.system.proxy.https",
                                    "org.gnome.system.proxy.http", "org.gnome.system.proxy.socks"};

// Clears the proxy variables and the desktop's proxy settings for one test and restores the
// variables the process had before.
class ProxyEnvironment : public ::testing::Test {
 protected:
  static constexpr const char* kNames[] = {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"};
  void SetUp() override {
    pin_desktop_settings();
    for (const char* name : kNames) {
      if (const char* value = std::getenv(name)) saved_[name] = value;
      unsetenv(name);
    }
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    for (const char* id : kSchemas) {
      GSettingsSchema* schema = source == nullptr ? nullptr : g_settings_schema_source_lookup(source, id, TRUE);
      ASSERT_NE(schema, nullptr) << id << " is not installed (gsettings-desktop-schemas)";
      g_settings_schema_unref(schema);
      settings_.emplace(id, g_settings_new(id));
    }
    // Nothing is written before the settings are known to be the ones in memory.
    GSettingsBackend* backend = nullptr;
    g_object_get(settings_.at(kSchemas[0]), "backend", &backend, nullptr);
    const std::string backend_type = G_OBJECT_TYPE_NAME(backend);
    g_object_unref(backend);
    ASSERT_EQ(backend_type, "GMemorySettingsBackend") << "GIO was in use before the test pinned it";
    ASSERT_STREQ(G_OBJECT_TYPE_NAME(g_proxy_resolver_get_default()), "GProxyResolverGnome")
        << "glib-networking's GNOME proxy resolver is missing";
    in_memory_ = true;
    reset_desktop();
  }
  void TearDown() override {
    reset_desktop();
    for (auto& [id, settings] : settings_) g_object_unref(settings);
    for (const char* name : kNames) {
      unsetenv(name);
      if (auto it = saved_.find(name); it != saved_.end()) setenv(name, it->second.c_str(), 1);
    }
  }

  void reset_desktop() {
    if (!in_memory_) return;
    for (auto& [id, settings] : settings_) {
      GSettingsSchema* schema = nullptr;
      g_object_get(settings, "settings-schema", &schema, nullptr);
      gchar** keys = g_settings_schema_list_keys(schema);
      for (gchar** key = keys; *key != nullptr; ++key) g_settings_reset(settings, *key);
      g_strfreev(keys);
      g_settings_schema_unref(schema);
    }
  }
  // The settings of "org.gnome.system.proxy" or of its child "https", "http" or "socks".
  GSettings* desktop(const std::string& schema_suffix) {
    return settings_.at(schema_suffix.empty() ? "org.gnome.system.proxy" : "org.gnome.system.proxy." + schema_suffix);
  }

  std::map<std::string, std::string> saved_;
  std::map<std::string, GSettings*> settings_;
  bool in_memory_ = false;
};

TEST(ParseProxyValue, Table) {
  struct Row {
    const char* label;
    const char* value;
    std::optional<ProxyAddress> expected;
  };
  const Row rows[] = {
      {"scheme, user, path", "http://user:pw@10.0.0.2:3128/some/path", ProxyAddress{"10.0.0.2", 3128}},
      {"white space trimmed", " \t10.0.0.2:80\n", ProxyAddress{"10.0.0.2", 80}},
      {"no port", "proxy.example", std::nullopt},
      {"https scheme is not dropped", "https://proxy.example:8443", std::nullopt},
      {"bracketed v6", "[::1]:8080", ProxyAddress{"::1", 8080}},
      {"port 65536", "host:65536", std::nullopt},
      {"port with letter", "host:80a", std::nullopt},
      {"plus sign", "host:+81", ProxyAddress{"host", 81}},
      {"empty port", "host:", std::nullopt},
      {"sign alone", "host:+", std::nullopt},
      {"last colon splits", "http://a:b:3128", ProxyAddress{"a:b", 3128}},
      {"socks is just a host here", "socks5://h:1080", std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(parse_proxy_value(row.value), row.expected) << row.label;
  }
}

TEST_F(ProxyEnvironment, VariablesInOrder) {
  struct Row {
    const char* label;
    std::map<std::string, std::string> vars;
    std::optional<ProxyAddress> expected;
  };
  const Row rows[] = {
      {"none set", {}, std::nullopt},
      {"HTTPS_PROXY used", {{"HTTPS_PROXY", "http://10.0.0.2:3128"}, {"ALL_PROXY", "10.0.0.9:1"}}, ProxyAddress{"10.0.0.2", 3128}},
      {"portless HTTPS_PROXY passed over", {{"HTTPS_PROXY", "proxy.example"}, {"ALL_PROXY", "10.0.0.3:8080"}}, ProxyAddress{"10.0.0.3", 8080}},
      {"socks passed over", {{"HTTPS_PROXY", "socks5://10.0.0.4:1080"}, {"https_proxy", "10.0.0.5:3128"}}, ProxyAddress{"10.0.0.5", 3128}},
      {"socks only", {{"ALL_PROXY", "socks://10.0.0.4:1080"}}, std::nullopt},
      {"lower-case all_proxy last", {{"all_proxy", "10.0.0.6:1"}}, ProxyAddress{"10.0.0.6", 1}},
      {"invalid UTF-8 passed over", {{"HTTPS_PROXY", "\xff\xfe:80"}, {"all_proxy", "10.0.0.7:2"}}, ProxyAddress{"10.0.0.7", 2}},
  };
  for (const auto& row : rows) {
    for (const char* name : kNames) unsetenv(name);
    for (const auto& [name, value] : row.vars) setenv(name.c_str(), value.c_str(), 1);
    EXPECT_EQ(system_proxy(), row.expected) << row.label;
  }
}

// The desktop's settings, read through GIO's resolver, come after the environment and keep
// the meaning the environment's values have: SOCKS is passed over, user information dropped.
TEST_F(ProxyEnvironment, DesktopSettingsAfterTheEnvironment) {
  struct Proxy {
    const char* host;
    int port;
  };
  struct Row {
    const char* label;
    const char* mode;
    std::map<std::string, Proxy> proxies;  // "https", "http" or "socks"
    std::map<std::string, std::string> vars;
    std::optional<ProxyAddress> expected;
  };
  const Row rows[] = {
      {"manual HTTPS proxy", "manual", {{"https", {"10.0.0.2", 3128}}}, {}, ProxyAddress{"10.0.0.2", 3128}},
      {"mode none leaves the address unused", "none", {{"https", {"10.0.0.2", 3128}}}, {}, std::nullopt},
      {"the HTTP proxy serves https as well", "manual", {{"http", {"10.0.0.3", 8080}}}, {}, ProxyAddress{"10.0.0.3", 8080}},
      {"SOCKS only", "manual", {{"socks", {"10.0.0.4", 1080}}}, {}, std::nullopt},
      {"HTTPS proxy before SOCKS", "manual", {{"https", {"10.0.0.2", 3128}}, {"socks", {"10.0.0.4", 1080}}}, {},
       ProxyAddress{"10.0.0.2", 3128}},
      {"the environment wins", "manual", {{"https", {"10.0.0.2", 3128}}}, {{"HTTPS_PROXY", "10.0.0.9:1"}},
       ProxyAddress{"10.0.0.9", 1}},
      {"SOCKS in the environment, desktop used", "manual", {{"https", {"10.0.0.2", 3128}}},
       {{"ALL_PROXY", "socks5://10.0.0.4:1080"}}, ProxyAddress{"10.0.0.2", 3128}},
  };
  for (const auto& row : rows) {
    reset_desktop();
    for (const char* name : kNames) unsetenv(name);
    for (const auto& [name, value] : row.vars) setenv(name.c_str(), value.c_str(), 1);
    g_settings_set_string(desktop(""), "mode", row.mode);
    for (const auto& [kind, proxy] : row.proxies) {
      g_settings_set_string(desktop(kind), "host", proxy.host);
      g_settings_set_int(desktop(kind), "port", proxy.port);
    }
    EXPECT_EQ(system_proxy(), row.expected) << row.label;
  }
  // The desktop's HTTP proxy with its credentials: the address only.
  reset_desktop();
  for (const char* name : kNames) unsetenv(name);
  g_settings_set_string(desktop(""), "mode", "manual");
  g_settings_set_string(desktop("http"), "host", "10.0.0.3");
  g_settings_set_int(desktop("http"), "port", 8080);
  g_settings_set_boolean(desktop("http"), "use-authentication", TRUE);
  g_settings_set_string(desktop("http"), "authentication-user", "user");
  g_settings_set_string(desktop("http"), "authentication-password", "secret");
  EXPECT_EQ(system_proxy(), (ProxyAddress{"10.0.0.3", 8080}));
}

// A lookup that does not answer (an auto-config script still being fetched) costs its callers
// the limit, not the lookup's time, and holds one lookup, not one per call.
TEST(ProxyLookup, WaitsAreBoundedAndOneLookupRunsAtATime) {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  const ProxyLookup lookup(
      [&]() -> std::optional<ProxyAddress> {
        started.fetch_add(1);
        {
          std::unique_lock lock(mutex);
          released.wait(lock, [&] { return release; });
        }
        finished.fetch_add(1);
        return ProxyAddress{"10.0.0.8", 3128};
      },
      std::chrono::milliseconds(500));
  EXPECT_EQ(lookup(), std::nullopt);
  EXPECT_EQ(lookup(), std::nullopt);
  EXPECT_EQ(started.load(), 1);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (finished.load() < 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_EQ(finished.load(), 1);
  // The lookup has answered (this call may still have met it), and once a call has its answer
  // the next one runs a lookup of its own.
  EXPECT_EQ(lookup(), (ProxyAddress{"10.0.0.8", 3128}));
  const int before = started.load();
  EXPECT_EQ(lookup(), (ProxyAddress{"10.0.0.8", 3128}));
  EXPECT_EQ(started.load(), before + 1);
}

}  // namespace
}  // namespace velmora::net
