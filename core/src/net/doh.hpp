#pragma once
// IPv4 addresses of a host name through DNS over HTTPS (the resolvers' JSON interface),
// bypassing the system resolver. Never fails: nothing found is the empty list.
//
// The host is put into the query unescaped, so callers pass fixed host names only.
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/net/https_client.hpp"

namespace velmora::net {

struct DohOptions {
  /// The client of every lookup request (its trust, dialer and per-request limit).
  HttpsClientOptions client;
  /// Resolvers reached by IP address, asked one after the other.
  std::vector<std::string> resolvers = {"223.5.5.5", "8.8.8.8"};
  /// Limit of the whole exchange with one resolver, redirects included.
  Clock::duration per_resolver_limit = std::chrono::seconds(5);
};

class DohResolver {
 public:
  explicit DohResolver(DohOptions options = {});
  /// The addresses (port 443) of the first resolver that gives at least one A record, in
  /// answer order, repeats kept; empty when none does. Must outlive the coroutine.
  Task<std::vector<asio::ip::tcp::endpoint>> resolve(std::string host) const;

 private:
  DohOptions options_;
  HttpsClient client_;
};

/// The A-record addresses of a resolver's JSON answer, in order: elements of "Answer" whose
/// "type" is the unsigned integer 1 (not 1.0) and whose "data" is a dotted-quad address.
std::vector<asio::ip::address_v4> parse_doh_answer(std::string_view body);

/// The production lookup (the two public resolvers, built-in roots).
Task<std::vector<asio::ip::tcp::endpoint>> doh_resolve(std::string host);

}  // namespace velmora::net
