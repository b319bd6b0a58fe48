#include "core/src/net/system_proxy.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace velmora::net {
namespace {

// Sets the proxy variables for one test and restores what the process had before.
class ProxyEnvironment : public ::testing::Test {
 protected:
  static constexpr const char* kNames[] = {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"};
  void SetUp() override {
    for (const char* name : kNames) {
      if (const char* value = std::getenv(name)) saved_[name] = value;
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const char* name : kNames) {
      unsetenv(name);
      if (auto it = saved_.find(name); it != saved_.end()) setenv(name, it->second.c_str(), 1);
    }
  }
  std::map<std::string, std::string> saved_;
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

}  // namespace
}  // namespace velmora::net
