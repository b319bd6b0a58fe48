#pragma once
// A small HTTPS/1.1 client for short JSON exchanges: one request per fresh connection to
// port 443, the whole response read into memory until the server closes, no reuse, no proxy,
// no compression. `get` follows redirects and wants status 200.
//
// Failure words: "url", "header", "connect", "host", "tls", "write", "read", "response",
// "redirect", "chunked", "size"; from `get` also "timeout", "redirects", "status".
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "core/src/net/dialer.hpp"
#include "core/src/net/http_response.hpp"
#include "core/src/net/tls_config.hpp"

namespace velmora::net {

/// Largest bodies of the program's callers.
inline constexpr std::size_t kDocumentBodyLimit = 65'536;
inline constexpr std::size_t kAccountBodyLimit = 1'048'576;

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method;                 // sent unchanged
  std::string url;                    // must begin with "https://"; always port 443
  std::vector<HttpHeader> headers;    // sent in order after the fixed ones
  std::optional<std::string> body;    // absent sends no Content-Length; empty sends 0
  std::size_t limit = kDocumentBodyLimit;  // largest accepted body
};

struct HttpsClientOptions {
  /// Trust and protocol settings; none means `https_tls_config()`.
  TlsConfigPtr tls;
  /// How TCP connections are opened; none means `system_dialer()`.
  std::shared_ptr<const Dialer> dialer;
  /// Clock of the per-request limit; none means `system_clock()`.
  Clock* clock = nullptr;
  /// Limit of one request under `request_with_timeout` (and each request of `get`).
  Clock::duration request_limit = std::chrono::seconds(20);
};

/// Stateless apart from its settings; any number of requests may run at once. The client
/// must outlive the coroutines it returns.
class HttpsClient {
 public:
  explicit HttpsClient(HttpsClientOptions options = {});

  /// Exactly one exchange; never follows a redirect. The outcome is a response (any status
  /// outside 300-399), a redirect target, or a failure word. Request method, path, header
  /// names and values holding CR, LF or NUL are refused before connecting ("url" for the
  /// path, "header" otherwise). Dropping the coroutine closes the connection.
  Task<Result<HttpOutcome>> request(HttpRequest request) const;

  /// `request` under the per-request limit; none when the time ran out first (the request is
  /// then cancelled and its connection closed). Callers turn none into "timeout".
  Task<std::optional<Result<HttpOutcome>>> request_with_timeout(HttpRequest request) const;

  /// GET following up to 5 redirects (6 requests), each under the per-request limit. The
  /// body of the final status-200 response, or a failure word.
  Task<Result<std::string>> get(std::string url, std::size_t limit) const;

  [[nodiscard]] const HttpsClientOptions& options() const { return options_; }

 private:
  HttpsClientOptions options_;
};

/// The production client (built-in roots, system resolver, real clock).
const HttpsClient& default_https_client();

/// `default_https_client().request(...)`.
Task<Result<HttpOutcome>> https_request(HttpRequest request);
/// `default_https_client().request_with_timeout(...)`: the 20-second limit.
Task<std::optional<Result<HttpOutcome>>> with_http_timeout(HttpRequest request);
/// `default_https_client().get(...)`.
Task<Result<std::string>> https_get(std::string url, std::size_t limit);

}  // namespace velmora::net
