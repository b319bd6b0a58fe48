#include "core/src/net/doh.hpp"

#include <gtest/gtest.h>

#include "tests/support/loopback_dialer.hpp"
#include "tests/support/run_task.hpp"
#include "tests/support/test_certs.hpp"
#include "tests/support/tls_server.hpp"

namespace velmora::net {
namespace {

using testing::TlsServer;

std::string json_reply(const std::string& body) { return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" + body; }

TEST(ParseDohAnswer, Table) {
  struct Row {
    const char* label;
    std::string body;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"two A records in order", R"({"Status":0,"Answer":[{"type":1,"data":"1.2.3.4"},{"type":1,"data":"5.6.7.8"}]})", {"1.2.3.4", "5.6.7.8"}},
      {"alias skipped", R"({"Answer":[{"type":5,"data":"alias.test."},{"type":1,"data":"9.9.9.9"}]})", {"9.9.9.9"}},
      {"type written as fraction", R"({"Answer":[{"type":1.0,"data":"1.2.3.4"}]})", {}},
      {"type as text", R"({"Answer":[{"type":"1","data":"1.2.3.4"}]})", {}},
      {"data not IPv4", R"({"Answer":[{"type":1,"data":"::1"},{"type":1,"data":"1.2.3"},{"type":1,"data":7}]})", {}},
      {"duplicates kept", R"({"Answer":[{"type":1,"data":"1.1.1.1"},{"type":1,"data":"1.1.1.1"}]})", {"1.1.1.1", "1.1.1.1"}},
      {"no Answer", R"({"Status":3})", {}},
      {"Answer not an array", R"({"Answer":{}})", {}},
      {"not JSON", "<html>", {}},
  };
  for (const auto& row : rows) {
    std::vector<std::string> got;
    for (const auto& a : parse_doh_answer(row.body)) got.push_back(a.to_string());
    EXPECT_EQ(got, row.expected) << row.label;
  }
}

class DohTest : public ::testing::Test {
 protected:
  DohTest() : dialer_(std::make_shared<testing::LoopbackDialer>()) {}

  std::unique_ptr<TlsServer> resolver(const std::string& ip, TlsServer::Handler handler) {
    auto server = std::make_unique<TlsServer>(ca_.issue({}, {ip}), std::move(handler));
    dialer_->map(ip, 443, server->endpoint());
    return server;
  }
  std::vector<std::string> resolve(const std::string& host) {
    DohResolver doh({.client = {.tls = make_tls_config({ca_.certificate_pem()}, {}), .dialer = dialer_},
                     .per_resolver_limit = std::chrono::milliseconds(300)});
    std::vector<std::string> out;
    for (const auto& endpoint : testing::run_task(doh.resolve(host))) {
      out.push_back(endpoint.address().to_string() + ":" + std::to_string(endpoint.port()));
    }
    return out;
  }

  testing::TestCa ca_;
  std::shared_ptr<testing::LoopbackDialer> dialer_;
};

TEST_F(DohTest, FirstResolverAnswersAndSecondIsNotAsked) {
  auto first = resolver("223.5.5.5", TlsServer::scripted(json_reply(
                                         R"({"Answer":[{"type":1,"data":"10.1.1.1"},{"type":1,"data":"10.2.2.2"}]})")));
  auto second = resolver("8.8.8.8", TlsServer::scripted(json_reply(R"({"Answer":[{"type":1,"data":"10.9.9.9"}]})")));
  EXPECT_EQ(resolve("site.velmora.test"), (std::vector<std::string>{"10.1.1.1:443", "10.2.2.2:443"}));
  ASSERT_TRUE(first->wait_for(1));
  EXPECT_TRUE(first->connections()[0].request.starts_with("GET /resolve?name=site.velmora.test&type=A HTTP/1.1\r\nHost: 223.5.5.5\r\n"));
  EXPECT_TRUE(second->connections().empty());
}

TEST_F(DohTest, FallsOverToTheSecondResolver) {
  const std::string good = json_reply(R"({"Answer":[{"type":1,"data":"10.3.3.3"}]})");
  struct Row {
    const char* label;
    TlsServer::Handler first;
  };
  const Row rows[] = {
      {"alias only", TlsServer::scripted(json_reply(R"({"Answer":[{"type":5,"data":"a.test."}]})"))},
      {"status 503", TlsServer::scripted("HTTP/1.1 503 Busy\r\n\r\n")},
      {"not JSON", TlsServer::scripted(json_reply("nope"))},
      {"too slow", [](testing::TlsSession& s) -> Task<void> {
         co_await s.read_head();
         co_await s.pause(std::chrono::seconds(20));
       }},
  };
  for (const auto& row : rows) {
    auto first = resolver("223.5.5.5", row.first);
    auto second = resolver("8.8.8.8", TlsServer::scripted(good));
    EXPECT_EQ(resolve("site.velmora.test"), std::vector<std::string>{"10.3.3.3:443"}) << row.label;
    EXPECT_EQ(second->connections().size(), 1u) << row.label;
  }
}

TEST_F(DohTest, BothDownGivesEmpty) {
  EXPECT_TRUE(resolve("site.velmora.test").empty());
  EXPECT_EQ(dialer_->attempts().size(), 2u);
}

}  // namespace
}  // namespace velmora::net
