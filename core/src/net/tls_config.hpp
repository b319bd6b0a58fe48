#pragma once
// The two TLS client configurations of the program's own network clients. Both trust only
// the built-in roots (generated at build time from the Mozilla set shipped by Debian's
// ca-certificates), allow TLS 1.2 and 1.3 only, verify the chain and the server name, and
// send SNI for DNS names. They differ in the ALPN list: `grpc_tls_config` offers "h2",
// `https_tls_config` offers nothing of its own and each user sets its list per connection.
//
// There is deliberately no switch (environment, file, flag) that adds a root. Tests build
// their own configuration with `make_tls_config` and pass it to the client's constructor.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/runtime.hpp"

namespace velmora::net {

using TlsStream = asio::ssl::stream<asio::ip::tcp::socket>;

/// One client configuration: an OpenSSL context plus the ALPN list its connections offer
/// unless the caller names another. Immutable after construction; share it freely.
class TlsConfig {
 public:
  /// Builds a context trusting exactly `roots_pem` (PEM certificates, several per text
  /// allowed). Error "tls_roots" when a text holds no certificate or one that does not parse.
  static Result<std::shared_ptr<const TlsConfig>> make(std::span<const std::string_view> roots_pem,
                                                       std::vector<std::string> alpn);

  [[nodiscard]] asio::ssl::context& context() const { return *context_; }
  [[nodiscard]] const std::vector<std::string>& alpn() const { return alpn_; }
  /// Number of trusted roots.
  [[nodiscard]] std::size_t root_count() const { return root_count_; }

 private:
  TlsConfig() = default;
  std::unique_ptr<asio::ssl::context> context_;
  std::vector<std::string> alpn_;
  std::size_t root_count_ = 0;
};

using TlsConfigPtr = std::shared_ptr<const TlsConfig>;

/// Test and tool entry: a configuration trusting `roots_pem`; aborts on unusable roots.
TlsConfigPtr make_tls_config(const std::vector<std::string>& roots_pem, std::vector<std::string> alpn);

/// The shared configuration for the game connection, ALPN "h2". Built on first call.
TlsConfigPtr grpc_tls_config();
/// The shared configuration for the HTTPS/1.1 client and the address probe, no ALPN list.
TlsConfigPtr https_tls_config();

/// True when `host` can be a TLS server name: an IP literal or a DNS name (labels of 1 to 63
/// letters, digits, '-' or '_', not starting or ending with '-', 253 bytes at most, one
/// trailing dot allowed).
bool is_valid_server_name(std::string_view host);

/// The TLS handshake as a client over `socket`, verifying the chain against `config`'s roots
/// and the certificate against `host` (a DNS name, or an IP address matched to IP names).
/// SNI is sent for DNS names only. `alpn`, when given, replaces the configuration's ALPN list
/// for this connection only (the shared configuration is not touched). Errors: "host" (not a
/// valid server name), "tls" (handshake failed). Cancelling the coroutine drops the socket.
Task<Result<TlsStream>> tls_connect(asio::ip::tcp::socket socket, const TlsConfig& config, std::string host,
                                    std::optional<std::vector<std::string>> alpn = std::nullopt);

}  // namespace velmora::net
