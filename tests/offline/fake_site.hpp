#pragma once
// A fake product site on a loopback TLS server: answers GETs from a table of paths with
// status, headers, body and timing, and records every request head it reads. The offline
// client reaches it as "https://site-a.test" (or the host it is made for, such as a product
// host "velmora.app") through its test-only host mapping and trusts the run's own test root.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/src/offline/offline_http_client.hpp"
#include "tests/support/test_certs.hpp"
#include "tests/support/tls_server.hpp"

namespace velmora::offline::testing_support {

inline constexpr std::string_view kSiteOrigin = "https://site-a.test";

struct FakeRoute {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  std::chrono::milliseconds head_delay{0};  // before the head is written
  std::size_t part_size = 0;                // 0: the body in one write
  std::chrono::milliseconds part_delay{0};  // before each part
  /// Runs on the server's thread once the request is read, before the head is written: a
  /// test changes there what the client has already looked at.
  std::function<void()> on_request;
};

class FakeSite {
 public:
  explicit FakeSite(std::string host = "site-a.test")
      : host_(std::move(host)),
        server_(ca_.issue({host_}, {}), [this](velmora::testing::TlsSession& session) { return serve(session); }) {}

  /// "https://" and the host the site answers for.
  [[nodiscard]] std::string origin() const { return "https://" + host_; }

  void route(const std::string& path, FakeRoute route) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
  }
  /// Request heads read so far, in order.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  /// The request paths read so far, in order.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const std::string& head : requests()) {
      const auto start = head.find(' ') + 1;
      out.push_back(head.substr(start, head.find(' ', start) - start));
    }
    return out;
  }

  /// Trusts the site's root, with no host mapping: the client finds the site by its name
  /// (through a proxy that maps it, for instance).
  [[nodiscard]] OfflineHttpOptions trusting_options() const {
    OfflineHttpOptions options;
    options.roots_pem = {ca_.certificate_pem()};
    return options;
  }
  /// Trusts the site's root and maps the site's host name, port 443, to the server.
  [[nodiscard]] OfflineHttpOptions client_options() const {
    OfflineHttpOptions options = trusting_options();
    options.connect_to = {host_ + ":443:127.0.0.1:" + std::to_string(server_.port())};
    return options;
  }
  [[nodiscard]] boost::asio::ip::tcp::endpoint endpoint() const { return server_.endpoint(); }
  [[nodiscard]] HttpClient client(OfflineHttpOptions options) const { return offline_http_client(std::move(options)).value(); }
  [[nodiscard]] HttpClient client() const { return client(client_options()); }

 private:
  Task<void> serve(velmora::testing::TlsSession& session) {
    const std::string head = co_await session.read_head();
    if (head.empty()) co_return;
    FakeRoute route{404, "Not Found", {}, "no such page"};
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(head);
      const auto start = head.find(' ') + 1;
      const auto found = routes_.find(head.substr(start, head.find(' ', start) - start));
      if (found != routes_.end()) route = found->second;
    }
    if (route.on_request) route.on_request();
    if (route.head_delay.count() > 0) co_await session.pause(route.head_delay);
    std::string reply = "HTTP/1.1 " + std::to_string(route.status) + " " + route.reason + "\r\n";
    for (const std::string& header : route.headers) reply += header + "\r\n";
    reply += "Content-Length: " + std::to_string(route.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (route.part_size == 0) {
      co_await session.write(reply + route.body);
    } else {
      co_await session.write(reply);
      for (std::size_t at = 0; at < route.body.size(); at += route.part_size) {
        if (route.part_delay.count() > 0) co_await session.pause(route.part_delay);
        co_await session.write(std::string_view(route.body).substr(at, route.part_size));
      }
    }
    co_await session.close();
  }

  std::string host_;
  velmora::testing::TestCa ca_;
  mutable std::mutex mutex_;
  std::map<std::string, FakeRoute> routes_;
  std::vector<std::string> requests_;
  velmora::testing::TlsServer server_;  // last: its thread stops before the table goes
};

}  // namespace velmora::offline::testing_support
