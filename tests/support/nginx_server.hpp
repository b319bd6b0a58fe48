#pragma once
// nginx from Debian on a loopback port, serving a folder of static files over TLS (HTTP/2 and
// HTTP/1.1) with a certificate of the run's test root. It is a real server that no one here
// wrote: its ETag, Range, If-Range and If-None-Match answers are the ones clients meet in the
// field. Each instance runs its own nginx process from a temporary prefix with its own
// configuration, as the user running the test; nothing is installed or left behind.
//
//   velmora::testing::TestCa ca;
//   velmora::testing::NginxServer nginx(ca, {"site-a.test"});
//   nginx.put("assets/a.png", bytes);
//   ... point the client at "site-a.test:443:127.0.0.1:<nginx.port()>", trusting the root ...
//   for (const NginxRequest& r : nginx.requests()) ...
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_certs.hpp"

namespace velmora::testing {

/// One request as nginx logged it: what the client asked and what nginx answered.
struct NginxRequest {
  std::string uri;            // path and query as sent
  int status = 0;
  std::string range;          // the request headers, empty when absent
  std::string if_range;
  std::string if_none_match;
  std::uint64_t body_bytes = 0;  // body bytes sent
  std::string protocol;          // "HTTP/2.0", "HTTP/1.1"
  std::uint64_t connection = 0;  // nginx's serial number of the connection it came on
};

struct NginxOptions {
  /// Lines added inside the server block ("location /x { ... }").
  std::string server_config;
  /// Log every request (read back with `requests`); benchmarks turn it off.
  bool access_log = true;
  /// Offer HTTP/2 in ALPN; off, every client speaks HTTP/1.1.
  bool http2 = true;
};

class NginxServer {
 public:
  /// Starts nginx on 127.0.0.1 and a free port with a leaf of `ca` for `names`, and waits
  /// until it accepts connections. Throws when nginx cannot be found or does not start (its
  /// error log is in the message).
  NginxServer(const TestCa& ca, std::vector<std::string> names, NginxOptions options = {});
  /// Stops nginx (fast shutdown) and waits for it; the prefix is removed.
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  [[nodiscard]] std::uint16_t port() const noexcept;
  /// The served folder; files may be added, changed and removed while nginx runs.
  [[nodiscard]] const std::filesystem::path& root() const noexcept;
  /// Writes `bytes` to `relative` under the served folder (parents created); gives its path.
  std::filesystem::path put(const std::filesystem::path& relative, std::string_view bytes) const;
  /// The requests logged so far, oldest first (each is logged once its answer is sent).
  [[nodiscard]] std::vector<NginxRequest> requests() const;
  /// Waits until at least `count` requests are logged (nginx writes a line once the answer
  /// is out, which may be just after the client has read it) or a generous deadline passed.
  [[nodiscard]] std::vector<NginxRequest> wait_for_requests(std::size_t count) const;

  /// The nginx program this fixture runs.
  static std::filesystem::path program();

 private:
  struct Process;
  std::unique_ptr<Process> process_;
};

}  // namespace velmora::testing
