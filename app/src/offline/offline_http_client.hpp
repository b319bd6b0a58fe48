#pragma once
// The HTTP client of every offline download, on libcurl (HTTP/1.1 and HTTP/2): https only,
// no redirects followed (a 3xx comes back as it is), a connect time-out covering TCP and TLS,
// and an idle time-out that restarts with every piece of the reply received, but no limit on
// a whole request. Requests carry "VelmoraApp offline stories" as their user agent.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/offline/transfer.hpp"
#include "base/error.hpp"
#include "base/runtime.hpp"
#include "framework/src/core/scheme.hpp"

namespace velmora::offline {

inline constexpr std::string_view kOfflineUserAgent = "VelmoraApp offline stories";

/// Settings of an offline client. Production uses the defaults; tests shrink the times, trust
/// their own root and map the site's host names to a loopback server.
struct OfflineHttpOptions {
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds idle_timeout{25'000};
  /// PEM roots to trust instead of the built-in set (tests only).
  std::vector<std::string> roots_pem;
  /// curl "connect to" mappings, "site-a.test:443:127.0.0.1:40123" (tests only). A mapped
  /// client never uses a proxy.
  std::vector<std::string> connect_to;
};

/// The head of a reply: its final (non-1xx) status and header lines as received.
struct HttpHead {
  long status = 0;
  framework::HeaderList headers;
};

class OfflineHttpClient {
 public:
  /// Called on the request's thread once the head has arrived; an error ends the request
  /// with that error and nothing of the body is read.
  using HeadHandler = std::function<Result<void>(const HttpHead&)>;
  /// Called on the request's thread for each piece of the body, in order; an error ends the
  /// request with that error.
  using BodyHandler = std::function<Result<void>(std::string_view)>;

  struct Request {
    std::string url;
    framework::HeaderList headers;  // added to the client's own
    /// When given, a set `cancelled` or `abandoned` ends the request with "paused".
    std::shared_ptr<const Transfer> transfer;
    /// When set, a body that breaks off before the length its head declared ends the request
    /// without an error, so a caller that checks the length itself can tell a short body from
    /// a transport failure and keep what arrived.
    bool short_body_ends = false;
  };

  virtual ~OfflineHttpClient() = default;

  /// Sends one GET and streams the reply through the handlers; every status is handed to
  /// `on_head` (judging it is the caller's business). Errors: the handlers' errors, "paused",
  /// "read timed out" (idle limit), or curl's display text of any other failure (an https-
  /// only refusal, connect, TLS and connect time-out). Runs the transfer on the blocking pool
  /// and resumes on the caller's executor.
  virtual Task<Result<void>> get(Request request, HeadHandler on_head, BodyHandler on_body) const = 0;
};

/// A shared handle; copies share the connection cache.
using HttpClient = std::shared_ptr<const OfflineHttpClient>;

/// Builds a client. Errors: curl's text when the library cannot be set up.
Result<HttpClient> offline_http_client(OfflineHttpOptions options = {});

/// The display text of a failed status: "HTTP status 404".
std::string http_status_error(long status);

/// The value of the first header named `name` (letter case ignored, as HTTP/2 sends names in
/// lower case), or nullptr.
const std::string* find_header(const framework::HeaderList& headers, std::string_view name);

/// True when every byte is a tab or visible ASCII (0x20 to 0x7E), the form a header value
/// must have before it is compared or stored.
bool is_visible_ascii(std::string_view text);

}  // namespace velmora::offline
