#pragma once
// A `net::Dialer` for tests: connects only to the (host, port) pairs it was told about, each
// mapped to a loopback endpoint; everything else is refused, so code under test cannot reach
// the internet even when it names public hosts (DNS resolvers, the product site).
//
//   auto dialer = std::make_shared<LoopbackDialer>();
//   dialer->map("223.5.5.5", 443, resolver_server.endpoint());
//   HttpsClient client({.tls = tls, .dialer = dialer});
#include <boost/asio/ip/tcp.hpp>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/src/net/dialer.hpp"

namespace velmora::testing {

class LoopbackDialer final : public net::Dialer {
 public:
  /// Connections to (host, port) go to `target`. Host text is compared exactly.
  void map(std::string host, std::uint16_t port, boost::asio::ip::tcp::endpoint target);
  /// When on, a host that is a loopback IP literal ("127.0.0.5", "::1") and not mapped is
  /// connected to as it stands: for servers the test itself runs on 127/8.
  void pass_loopback_literals(bool on);
  /// Connections to (host, port) are refused again.
  void unmap(const std::string& host, std::uint16_t port);

  Task<net::ConnectResult> connect(std::string host, std::uint16_t port) const override;

  /// Every (host, port) asked for, in order, mapped or not. Thread-safe.
  [[nodiscard]] std::vector<std::pair<std::string, std::uint16_t>> attempts() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::uint16_t>, boost::asio::ip::tcp::endpoint> targets_;
  mutable std::vector<std::pair<std::string, std::uint16_t>> attempts_;
  bool pass_loopback_ = false;
};

}  // namespace velmora::testing
