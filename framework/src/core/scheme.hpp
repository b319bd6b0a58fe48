#pragma once
// Custom URI schemes. A handler gets a copy of the request on the blocking pool and answers
// through a one-shot responder, from any thread. Scheme pages are secure contexts and
// CORS-enabled.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "framework/src/core/scheme_body.hpp"

namespace velmora::framework {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct SchemeRequest {
  std::string method;  // "GET", "POST", ...
  std::string uri;     // the full URL as the web view requested it
  HeaderList headers;  // names as sent
  std::string body;    // empty when the request had none

  /// First header of that name, compared without regard to ASCII case; nullptr when absent.
  [[nodiscard]] const std::string* header(std::string_view name) const;
};

struct SchemeResponse {
  int status = 200;
  HeaderList headers;  // written in this order; "Content-Type" among them
  std::string body;
  /// When set, the body is what this stream gives, read as the web view consumes it, and
  /// `body` stays empty. A stream that fails part-way fails the load in the web view.
  std::shared_ptr<SchemeBodyStream> stream;
};

/// The whole body of `response`: `body`, or all its stream gives, read in pieces of
/// `kSchemeBodyPiece`. For tests and drivers that need the bytes in memory. Errors: the
/// stream's.
Result<std::string> read_body(const SchemeResponse& response);

/// Answers one scheme request exactly once. Movable, thread-safe to use from any thread. One
/// destroyed unanswered sends an empty "text/plain" 404.
class SchemeResponder {
 public:
  using Sink = std::function<void(SchemeResponse)>;
  SchemeResponder() = default;
  explicit SchemeResponder(Sink sink);
  SchemeResponder(SchemeResponder&&) noexcept;
  SchemeResponder& operator=(SchemeResponder&&) noexcept;
  SchemeResponder(const SchemeResponder&) = delete;
  SchemeResponder& operator=(const SchemeResponder&) = delete;
  ~SchemeResponder();

  void respond(SchemeResponse response);
  [[nodiscard]] bool answered() const noexcept { return !sink_; }

 private:
  Sink sink_;
};

/// Called on the blocking pool for every request of the scheme.
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

/// The base URL under which pages see the custom scheme `name`, ending in "/". On the
/// WebKitGTK backend this is "NAME://localhost/" (WebKitGTK cannot serve http hosts from a
/// handler). The one place that spells a scheme URL.
std::string scheme_base_url(std::string_view name);

/// True when `url` lies under `scheme_base_url(name)` (scheme and host compared exactly).
bool is_scheme_url(std::string_view name, std::string_view url);

/// The framework's own scheme for the application's local pages. Its host is a name under
/// the reserved ".invalid" domain, so no server, "localhost" included, can share the origin.
std::string_view app_scheme_name();
/// The base URL of the local pages, ending in "/": "velmora-app://app.invalid/".
std::string app_base_url();
/// `app_base_url()` followed by `path` (a relative name such as "index.html?choose").
std::string app_url(std::string_view path);
/// True when `url` is on the app origin: scheme, host and port compared exactly (never a
/// WHATWG origin comparison, which calls every opaque origin "null").
bool is_app_url(std::string_view url);

}  // namespace velmora::framework
