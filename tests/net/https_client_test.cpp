#include "core/src/net/https_client.hpp"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/loopback_dialer.hpp"
#include "tests/support/run_task.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_certs.hpp"
#include "tests/support/tls_server.hpp"

namespace velmora::net {
namespace {

using testing::LoopbackDialer;
using testing::run_task;
using testing::ScopedEnv;
using testing::TestCa;
using testing::TlsServer;
using testing::TlsServerOptions;

constexpr const char* kHost = "site.velmora.test";

class HttpsClientTest : public ::testing::Test {
 protected:
  HttpsClientTest() : tls_(make_tls_config({ca_.certificate_pem()}, {})), dialer_(std::make_shared<LoopbackDialer>()) {}

  HttpsClient client(Clock::duration limit = std::chrono::seconds(20)) const {
    return HttpsClient({.tls = tls_, .dialer = dialer_, .request_limit = limit});
  }
  void serve(const TlsServer& server, const std::string& host = kHost) { dialer_->map(host, 443, server.endpoint()); }
  Result<HttpOutcome> request(HttpRequest r) {
    auto c = client();
    return run_task(c.request(std::move(r)));
  }

  TestCa ca_;
  TlsConfigPtr tls_;
  std::shared_ptr<LoopbackDialer> dialer_;
};

std::string status_of(const Result<HttpOutcome>& outcome) {
  if (!outcome) return "failure " + outcome.error();
  if (auto* r = std::get_if<HttpResponse>(&*outcome)) return std::to_string(r->status) + " " + r->body;
  return "redirect " + std::get<HttpRedirect>(*outcome).location;
}

TEST_F(HttpsClientTest, RequestHeadAndOutcomeTable) {
  struct Row {
    const char* label;
    HttpRequest request;
    std::string reply;
    std::string expected;      // status_of
    std::string request_head;  // what the server read (head only)
  };
  const std::string fixed = "User-Agent: velmora-app\r\nAccept: application/json\r\nConnection: close\r\n";
  const Row rows[] = {
      {"no path", {"GET", "https://site.velmora.test", {}, std::nullopt, 100}, "HTTP/1.1 200 OK\r\n\r\nok", "200 ok",
       "GET / HTTP/1.1\r\nHost: site.velmora.test\r\n" + fixed + "\r\n"},
      {"query kept, headers in order",
       {"DELETE", "https://site.velmora.test/a/b?c=1&d", {{"Cookie", "k=v"}, {"Origin", "https://x"}}, std::nullopt, 100},
       "HTTP/1.1 204 No Content\r\n\r\n", "204 ",
       "DELETE /a/b?c=1&d HTTP/1.1\r\nHost: site.velmora.test\r\n" + fixed + "Cookie: k=v\r\nOrigin: https://x\r\n\r\n"},
      {"empty body sends length 0", {"PUT", "https://site.velmora.test/p", {}, std::string(), 100},
       "HTTP/1.1 200 OK\r\n\r\n", "200 ", "PUT /p HTTP/1.1\r\nHost: site.velmora.test\r\n" + fixed + "Content-Length: 0\r\n\r\n"},
      {"chunked body", {"GET", "https://site.velmora.test/", {}, std::nullopt, 100},
       "HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n3\r\nabc\r\n2;x=y\r\nde\r\n0\r\n\r\n", "200 abcde", ""},
      {"chunked without end", {"GET", "https://site.velmora.test/", {}, std::nullopt, 100},
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", "failure chunked", ""},
      {"body at limit", {"GET", "https://site.velmora.test/", {}, std::nullopt, 4}, "HTTP/1.1 200 OK\r\n\r\nabcd", "200 abcd", ""},
      {"body over limit", {"GET", "https://site.velmora.test/", {}, std::nullopt, 4}, "HTTP/1.1 200 OK\r\n\r\nabcde", "failure size", ""},
      {"relative redirect", {"GET", "https://site.velmora.test/", {}, std::nullopt, 100},
       "HTTP/1.1 302 Found\r\nLocation: /next\r\n\r\nignored", "redirect https://site.velmora.test/next", ""},
      {"redirect without location", {"GET", "https://site.velmora.test/", {}, std::nullopt, 100},
       "HTTP/1.1 301 Moved\r\n\r\n", "failure redirect", ""},
      {"404 is a response", {"GET", "https://site.velmora.test/", {}, std::nullopt, 100}, "HTTP/1.1 404 Nope\r\n\r\nnf", "404 nf", ""},
      {"head without end", {"GET", "https://site.velmora.test/", {}, std::nullopt, 100}, "HTTP/1.1 200 OK\r\n", "failure response", ""},
  };
  for (const auto& row : rows) {
    TlsServer server(ca_.issue({kHost}), TlsServer::scripted(row.reply));
    serve(server);
    auto outcome = request(row.request);
    EXPECT_EQ(status_of(outcome), row.expected) << row.label;
    ASSERT_TRUE(server.wait_for(1)) << row.label;
    auto seen = server.connections().at(0);
    if (!row.request_head.empty()) {
      EXPECT_EQ(seen.request, row.request_head) << row.label;
    }
    EXPECT_EQ(seen.offered_alpn, std::vector<std::string>{"http/1.1"}) << row.label;
    EXPECT_EQ(seen.server_name, kHost) << row.label;
  }
}

TEST_F(HttpsClientTest, BodyFollowsHeadAsSecondWrite) {
  TlsServer server(ca_.issue({kHost}), [](testing::TlsSession& s) -> Task<void> {
    co_await s.read_head();
    co_await s.read_bytes(7);
    co_await s.write("HTTP/1.1 200 OK\r\n\r\n");
    co_await s.close();
  });
  serve(server);
  auto outcome = request({"PUT", "https://site.velmora.test/x", {{"Content-Type", "application/json"}}, "{\"a\":1}", 100});
  EXPECT_EQ(status_of(outcome), "200 ");
  ASSERT_TRUE(server.wait_for(1));
  EXPECT_TRUE(server.connections()[0].request.ends_with("Content-Length: 7\r\n\r\n{\"a\":1}"));
}

TEST_F(HttpsClientTest, RefusedBeforeConnecting) {
  struct Row {
    const char* label;
    HttpRequest request;
    const char* word;
  };
  const Row rows[] = {
      {"http scheme", {"GET", "http://site.velmora.test/", {}, std::nullopt, 100}, "url"},
      {"too short", {"GET", "https:/", {}, std::nullopt, 100}, "url"},
      {"CR LF in header value", {"GET", "https://site.velmora.test/", {{"Cookie", "a\r\nX-Evil: 1"}}, std::nullopt, 100}, "header"},
      {"LF in header name", {"GET", "https://site.velmora.test/", {{"A\nB", "v"}}, std::nullopt, 100}, "header"},
      {"NUL in header value", {"GET", "https://site.velmora.test/", {{"A", std::string("x\0y", 3)}}, std::nullopt, 100}, "header"},
      {"line break in path", {"GET", "https://site.velmora.test/a\r\nHost: x", {}, std::nullopt, 100}, "url"},
  };
  for (const auto& row : rows) {
    auto outcome = request(row.request);
    ASSERT_FALSE(outcome) << row.label;
    EXPECT_EQ(outcome.error(), row.word) << row.label;
  }
  EXPECT_TRUE(dialer_->attempts().empty());
}

TEST_F(HttpsClientTest, ConnectionAndNameFailures) {
  // Nothing mapped: the dialer refuses.
  EXPECT_EQ(status_of(request({"GET", "https://site.velmora.test/", {}, std::nullopt, 100})), "failure connect");
  // A port in the URL is part of the host, which then is no server name.
  TlsServer server(ca_.issue({kHost}), TlsServer::scripted("HTTP/1.1 200 OK\r\n\r\n"));
  serve(server, "site.velmora.test:8443");
  EXPECT_EQ(status_of(request({"GET", "https://site.velmora.test:8443/", {}, std::nullopt, 100})), "failure host");
}

TEST_F(HttpsClientTest, HandshakeFailures) {
  TestCa other("Other Root");
  struct Row {
    const char* label;
    testing::TestCertificate certificate;
    TlsServerOptions options;
  };
  TlsServerOptions tls11;
  tls11.min_version = TLS1_1_VERSION;
  tls11.max_version = TLS1_1_VERSION;
  tls11.security_level = 0;
  const Row rows[] = {
      {"untrusted root", other.issue({kHost}), {}},
      {"wrong name", ca_.issue({"other.velmora.test"}), {}},
      {"TLS 1.1 only", ca_.issue({kHost}), tls11},
      {"name only in the common name", ca_.issue_common_name_only(kHost), {}},
  };
  for (const auto& row : rows) {
    TlsServer server(row.certificate, TlsServer::scripted("HTTP/1.1 200 OK\r\n\r\n"), row.options);
    serve(server);
    EXPECT_EQ(status_of(request({"GET", "https://site.velmora.test/", {}, std::nullopt, 100})), "failure tls") << row.label;
  }
}

// The file name OpenSSL looks up in a certificate folder: the subject hash, ".0".
std::string hashed_name(const std::string& certificate_pem) {
  BIO* bio = BIO_new_mem_buf(certificate_pem.data(), static_cast<int>(certificate_pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  char name[16];
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert));
  X509_free(cert);
  BIO_free(bio);
  return name;
}

// The production configurations trust the built-in roots only: OpenSSL's own places for
// extra roots (the variables SSL_CERT_FILE and SSL_CERT_DIR) are never read.
TEST_F(HttpsClientTest, BuiltInRootsDoNotTrustTheTestRoot) {
  EXPECT_GT(https_tls_config()->root_count(), 0u);
  EXPECT_TRUE(https_tls_config()->alpn().empty());
  EXPECT_EQ(grpc_tls_config()->alpn(), std::vector<std::string>{"h2"});
  testing::TempDir folder;
  auto file = folder.write("roots.pem", ca_.certificate_pem());
  folder.write("certs/" + hashed_name(ca_.certificate_pem()), ca_.certificate_pem());
  ScopedEnv cert_file("SSL_CERT_FILE", file.string());
  ScopedEnv cert_dir("SSL_CERT_DIR", (folder / "certs").string());
  TlsServer server(ca_.issue({kHost}), TlsServer::scripted("HTTP/1.1 200 OK\r\n\r\n"));
  serve(server);
  for (const auto& config : {https_tls_config(), grpc_tls_config()}) {
    HttpsClient production_roots({.tls = config, .dialer = dialer_});
    auto outcome = run_task(production_roots.request({"GET", "https://site.velmora.test/", {}, std::nullopt, 100}));
    EXPECT_EQ(status_of(outcome), "failure tls");
  }
}

// A connection that sets its own ALPN list leaves the shared configuration without one; the
// game configuration offers "h2". The handshakes fail (the built-in roots do not know the
// test root), after the list was offered.
TEST_F(HttpsClientTest, SharedConfigurationKeepsNoAlpnList) {
  TlsServer server(ca_.issue({kHost}), TlsServer::scripted(""));
  serve(server);
  using Alpn = std::optional<std::vector<std::string>>;
  const std::pair<TlsConfigPtr, Alpn> attempts[] = {
      {https_tls_config(), Alpn{{"http/1.1"}}}, {https_tls_config(), Alpn{}}, {grpc_tls_config(), Alpn{}}};
  run_task([&]() -> Task<void> {
    for (const auto& [config, alpn] : attempts) {
      auto socket = co_await dialer_->connect(kHost, 443);
      auto stream = co_await tls_connect(std::move(*socket), *config, kHost, alpn);
      EXPECT_EQ(stream ? "" : stream.error(), "tls");
    }
  }());
  ASSERT_TRUE(server.wait_for(3));
  auto seen = server.connections();
  EXPECT_EQ(seen[0].offered_alpn, std::vector<std::string>{"http/1.1"});
  EXPECT_EQ(seen[1].offered_alpn, std::vector<std::string>{});
  EXPECT_EQ(seen[2].offered_alpn, std::vector<std::string>{"h2"});
  EXPECT_TRUE(https_tls_config()->alpn().empty());
}

// Both configurations, the game's ("h2") and the HTTPS client's, take a DNS name only from
// the certificate's subject alternative names, never from its common name, and offer TLS 1.3
// and 1.2 only.
TEST_F(HttpsClientTest, NamesComeOnlyFromAlternativeNames) {
  struct Row {
    const char* label;
    testing::TestCertificate certificate;
    std::string host;
    std::string expected;
  };
  const Row rows[] = {
      {"DNS name among the alternative names", ca_.issue({kHost}), kHost, "ok"},
      {"DNS name only in the common name", ca_.issue_common_name_only(kHost), kHost, "tls"},
      {"IP address only in the common name", ca_.issue_common_name_only("127.0.0.1"), "127.0.0.1", "tls"},
  };
  for (const auto& alpn : {std::vector<std::string>{}, std::vector<std::string>{"h2"}}) {
    const auto config = make_tls_config({ca_.certificate_pem()}, alpn);
    for (const auto& row : rows) {
      TlsServer server(row.certificate, TlsServer::scripted(""), {.alpn_accept = alpn});
      dialer_->map(row.host, 443, server.endpoint());
      const auto got = run_task([&]() -> Task<std::string> {
        auto socket = co_await dialer_->connect(row.host, 443);
        auto stream = co_await tls_connect(std::move(*socket), *config, row.host);
        co_return stream ? "ok" : stream.error();
      }());
      EXPECT_EQ(got, row.expected) << row.label << (alpn.empty() ? "" : " (h2)");
      ASSERT_TRUE(server.wait_for(1));
      EXPECT_EQ(server.connections().at(0).offered_versions, (std::vector<int>{TLS1_3_VERSION, TLS1_2_VERSION}));
    }
  }
}

// The body is everything up to the server's close, whatever Content-Length says, and a
// close without TLS close_notify still ends it.
TEST_F(HttpsClientTest, ReadsUntilTheServerCloses) {
  struct Row {
    const char* label;
    TlsServer::Handler handler;
    std::string expected;
  };
  const Row rows[] = {
      {"body over several records", [](testing::TlsSession& s) -> Task<void> {
         co_await s.read_head();
         co_await s.write("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na");
         co_await s.pause(std::chrono::milliseconds(50));
         co_await s.write("bc");
         co_await s.close();
       }, "200 abc"},
      {"TCP closed without close_notify", [](testing::TlsSession& s) -> Task<void> {
         co_await s.read_head();
         co_await s.write("HTTP/1.1 200 OK\r\n\r\nbye");
         s.stream().next_layer().close();
       }, "200 bye"},
  };
  for (const auto& row : rows) {
    TlsServer server(ca_.issue({kHost}), row.handler);
    serve(server);
    EXPECT_EQ(status_of(request({"GET", "https://site.velmora.test/", {}, std::nullopt, 100})), row.expected) << row.label;
  }
}

// What lies beyond the limit and the head allowance is not waited for: a server that sends
// more and keeps the connection open gets "size" at once, not at the request's time limit.
TEST_F(HttpsClientTest, StopsReadingAtTheLimitAndTheHeadAllowance) {
  constexpr std::size_t kLimit = 100;
  TlsServer server(ca_.issue({kHost}), [](testing::TlsSession& s) -> Task<void> {
    co_await s.read_head();
    co_await s.write("HTTP/1.1 200 OK\r\n\r\n" + std::string(kLimit + 16'384, 'x'));
    co_await s.pause(std::chrono::seconds(60));
  });
  serve(server);
  auto c = client(std::chrono::seconds(30));
  auto outcome = run_task(c.request_with_timeout({"GET", "https://site.velmora.test/", {}, std::nullopt, kLimit}));
  ASSERT_TRUE(outcome.has_value()) << "waited for the server to close";
  EXPECT_EQ(status_of(*outcome), "failure size");
}

TEST_F(HttpsClientTest, IpHostsMatchIpNamesAndSendNoServerName) {
  TlsServer server(ca_.issue({}, {"127.0.0.1"}), TlsServer::scripted("HTTP/1.1 200 OK\r\n\r\nip"));
  serve(server, "127.0.0.1");
  EXPECT_EQ(status_of(request({"GET", "https://127.0.0.1/", {}, std::nullopt, 100})), "200 ip");
  ASSERT_TRUE(server.wait_for(1));
  EXPECT_EQ(server.connections()[0].server_name, std::nullopt);
}

TEST_F(HttpsClientTest, PerConnectionAlpnLeavesSharedConfigurationAlone) {
  auto grpc_like = make_tls_config({ca_.certificate_pem()}, {"h2"});
  TlsServer server(ca_.issue({kHost}), [](testing::TlsSession& s) -> Task<void> { co_await s.close(); });
  serve(server);
  run_task([&]() -> Task<void> {
    for (auto alpn : {std::optional<std::vector<std::string>>{{"http/1.1"}}, std::optional<std::vector<std::string>>{}}) {
      auto socket = co_await dialer_->connect(kHost, 443);
      auto stream = co_await tls_connect(std::move(*socket), *grpc_like, kHost, alpn);
      EXPECT_TRUE(stream.has_value());
    }
  }());
  ASSERT_TRUE(server.wait_for(2));
  auto seen = server.connections();
  EXPECT_EQ(seen[0].offered_alpn, std::vector<std::string>{"http/1.1"});
  EXPECT_EQ(seen[1].offered_alpn, std::vector<std::string>{"h2"});
  EXPECT_EQ(grpc_like->alpn(), std::vector<std::string>{"h2"});
}

// Serves "/r0", "/r1", ...: each redirects to the next until `redirects` were given.
TlsServer::Handler redirect_chain(int redirects) {
  return [redirects](testing::TlsSession& s) -> Task<void> {
    std::string head = co_await s.read_head();
    int n = std::stoi(head.substr(head.find("/r") + 2));
    if (n < redirects) {
      co_await s.write("HTTP/1.1 302 Found\r\nLocation: /r" + std::to_string(n + 1) + "\r\n\r\n");
    } else {
      co_await s.write("HTTP/1.1 200 OK\r\n\r\ndone after " + std::to_string(n));
    }
    co_await s.close();
  };
}

TEST_F(HttpsClientTest, GetFollowsFiveRedirectsAndRefusesTheSixth) {
  struct Row {
    int redirects;
    Result<std::string> expected;
  };
  const Row rows[] = {{0, "done after 0"}, {5, "done after 5"}, {6, fail("redirects")}};
  for (const auto& row : rows) {
    TlsServer server(ca_.issue({kHost}), redirect_chain(row.redirects));
    serve(server);
    auto c = client();
    EXPECT_EQ(run_task(c.get("https://site.velmora.test/r0", 100)), row.expected) << row.redirects << " redirects";
  }
}

TEST_F(HttpsClientTest, GetWantsStatus200AndTimesOut) {
  {
    TlsServer server(ca_.issue({kHost}), TlsServer::scripted("HTTP/1.1 404 Not Found\r\n\r\nx"));
    serve(server);
    auto c = client();
    EXPECT_EQ(run_task(c.get("https://site.velmora.test/", 100)), fail("status"));
  }
  TlsServer silent(ca_.issue({kHost}), [](testing::TlsSession& s) -> Task<void> {
    co_await s.read_head();
    co_await s.pause(std::chrono::seconds(30));
  });
  serve(silent);
  auto c = client(std::chrono::milliseconds(200));
  EXPECT_EQ(run_task(c.get("https://site.velmora.test/", 100)), fail("timeout"));
}

}  // namespace
}  // namespace velmora::net
