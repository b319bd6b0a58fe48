#include "app/src/offline/offline_http_client.hpp"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <algorithm>

#include "app/src/offline/fetch_document.hpp"
#include "app/src/offline/object_download.hpp"
#include "base/crypto.hpp"
#include "base/files.hpp"
#include "core/src/net/route_state.hpp"
#include "tests/offline/fake_site.hpp"
#include "tests/support/loopback_dialer.hpp"
#include "tests/support/run_task.hpp"
#include "tests/support/running_proxy.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_certs.hpp"
#include "tests/support/tls_server.hpp"

namespace velmora::offline {
namespace {

using namespace testing_support;
using velmora::testing::run_task;
using velmora::testing::ScopedEnv;

// The program's own local proxy in front of the fake site: its tunnels to "site-a.test:443"
// lead to the site's loopback server, and nothing else is reachable.
net::RouteState proxy_route(std::shared_ptr<const net::Dialer> dialer) {
  net::RouteSettings settings;
  settings.product_hosts = {"site.velmora.test", "www.velmora.test"};
  settings.candidates = {};
  settings.dialer = std::move(dialer);
  settings.tls = net::make_tls_config({}, {});
  settings.lookup = [](std::string) -> Task<std::vector<net::tcp::endpoint>> { co_return std::vector<net::tcp::endpoint>{}; };
  return net::RouteState(std::move(settings), std::nullopt);
}

std::shared_ptr<velmora::testing::LoopbackDialer> dialer_to(const FakeSite& site) {
  auto dialer = std::make_shared<velmora::testing::LoopbackDialer>();
  dialer->map("site-a.test", 443, site.endpoint());
  return dialer;
}

// A result as text, so a failure shows the error code.
std::string outcome(const Result<std::string>& result) { return result ? "ok " + *result : "error " + result.error(); }
std::string outcome(const Result<bool>& result) {
  return result ? std::string(*result ? "ok true" : "ok false") : "error " + result.error();
}

std::string header_value(const HttpHead& head, std::string_view name) {
  const auto found = std::find_if(head.headers.begin(), head.headers.end(), [&](const auto& h) { return h.first == name; });
  return found == head.headers.end() ? "(none)" : found->second;
}

// libcurl takes the proxy from the environment, as a user's shell sets it. Every other
// variable curl reads for proxies is cleared, so the test's outcome cannot come from the
// machine it runs on.
class OfflineClientThroughProxy : public ::testing::Test {
 protected:
  FakeSite site;
  std::shared_ptr<velmora::testing::LoopbackDialer> dialer = dialer_to(site);
  velmora::testing::RunningProxy proxy{proxy_route(dialer)};
  ScopedEnv https_proxy{"HTTPS_PROXY", "http://" + proxy.authority()};
  ScopedEnv https_proxy_lower{"https_proxy", std::nullopt};
  ScopedEnv all_proxy{"ALL_PROXY", std::nullopt};
  ScopedEnv all_proxy_lower{"all_proxy", std::nullopt};
  ScopedEnv no_proxy{"NO_PROXY", std::nullopt};
  ScopedEnv no_proxy_lower{"no_proxy", std::nullopt};
  HttpClient client = site.client(site.trusting_options());

  static std::string url(std::string_view path) { return std::string(kSiteOrigin) + std::string(path); }
};

// The head handed to the caller is the site's, not the proxy's "200 Connection established":
// its status, its headers, and with them what the callers decide on that head.
TEST_F(OfflineClientThroughProxy, CallersSeeTheSitesHead) {
  const std::string object = "object bytes through the tunnel";
  site.route("/objects/a", FakeRoute{.headers = {"Content-Type: application/octet-stream"}, .body = object});
  site.route("/doc.json", FakeRoute{.headers = {"X-Site: a"}, .body = R"({"ok":true})"});

  HttpHead seen;
  auto got = run_task(client->get(
      {url("/doc.json"), {}, nullptr},
      [&](const HttpHead& head) -> Result<void> {
        seen = head;
        return {};
      },
      [](std::string_view) -> Result<void> { return {}; }));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(seen.status, 200);
  EXPECT_EQ(header_value(seen, "X-Site"), "a");

  velmora::testing::TempDir dir;
  auto downloaded = run_task(download_object(client, std::make_shared<Transfer>(), url("/objects/a"), dir / "object",
                                             sha256_hex(object), object.size(), false));
  EXPECT_EQ(outcome(downloaded), "ok true");
  EXPECT_EQ(outcome(read_file(dir / "object")), "ok " + object);

  EXPECT_EQ(outcome(run_task(fetch_document(client, url("/doc.json"), std::nullopt))), R"(ok {"ok":true})");
  // The fake site's missing page: a 404 with a body, which is no document.
  EXPECT_EQ(outcome(run_task(fetch_document(client, url("/missing.json"), std::nullopt))), "error HTTP status 404");

  // Each request came through a tunnel of the proxy: the client has no other way to the site.
  EXPECT_EQ(site.paths(), (std::vector<std::string>{"/doc.json", "/objects/a", "/doc.json", "/missing.json"}));
  EXPECT_EQ(dialer->attempts().size(), site.requests().size());
}

// The client's own handshake rules, whatever the system's OpenSSL configuration allows: the
// host must be among the certificate's subject alternative names (a common name alone does
// not count), and nothing below TLS 1.2 is offered, so a server of TLS 1.1 only is refused.
TEST(OfflineClientTls, NamesAndVersions) {
  velmora::testing::TestCa ca;
  velmora::testing::TlsServerOptions tls11;
  tls11.min_version = TLS1_1_VERSION;
  tls11.max_version = TLS1_1_VERSION;
  tls11.security_level = 0;
  struct Row {
    const char* label;
    velmora::testing::TestCertificate certificate;
    velmora::testing::TlsServerOptions options;
    std::string expected;  // outcome; "error" alone for any failure
  };
  const Row rows[] = {
      {"host among the alternative names", ca.issue({"site-a.test"}), {}, "ok ok"},
      {"host only in the common name", ca.issue_common_name_only("site-a.test"), {},
       "error SSL: no alternative certificate subject name matches target host name 'site-a.test'"},
      {"server of TLS 1.1 only", ca.issue({"site-a.test"}), tls11, "error"},
  };
  for (const auto& row : rows) {
    velmora::testing::TlsServer server(
        row.certificate, velmora::testing::TlsServer::scripted("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"),
        row.options);
    OfflineHttpOptions options;
    options.roots_pem = {ca.certificate_pem()};
    options.connect_to = {"site-a.test:443:127.0.0.1:" + std::to_string(server.port())};
    const std::string got =
        outcome(run_task(fetch_document(offline_http_client(options).value(), "https://site-a.test/doc", std::nullopt)));
    if (row.expected == "error") {
      EXPECT_TRUE(got.starts_with("error ")) << row.label << ": " << got;
    } else {
      EXPECT_EQ(got, row.expected) << row.label;
    }
    ASSERT_TRUE(server.wait_for(1)) << row.label;
    const auto seen = server.connections().at(0);
    EXPECT_EQ(seen.offered_versions, (std::vector<int>{TLS1_3_VERSION, TLS1_2_VERSION})) << row.label;
    // A refused server never sees the request.
    EXPECT_EQ(seen.request.empty(), row.expected != "ok ok") << row.label;
  }
}

}  // namespace
}  // namespace velmora::offline
