#include "app/src/offline/offline_http_client.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <boost/asio/ip/address.hpp>
#include <mutex>
#include <optional>

#include "core/src/net/built_in_roots.hpp"

namespace velmora::offline {
namespace {

using Clock = std::chrono::steady_clock;

// Longest wait in curl's poll, so a cancel flag is seen promptly even on a silent transfer.
constexpr std::chrono::milliseconds kPollSlice{50};

// Idle connections kept for reuse; more than the concurrent downloads of one job.
constexpr long kCachedConnections = 16;

// Receive buffer of a transfer, as curl's own command-line tool uses: with libcurl's default
// of 16 KiB, a body arrives in six times as many reads and handler calls.
constexpr long kReceiveBuffer = 102400;

struct CurlSlist {
  curl_slist* list = nullptr;
  ~CurlSlist() { curl_slist_free_all(list); }
  void append(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

// Connections (and TLS sessions, DNS answers) shared by all requests of one client.
class CurlShare {
 public:
  CurlShare() : share_(curl_share_init()) {
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlShare::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlShare::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  ~CurlShare() { curl_share_cleanup(share_); }
  CurlShare(const CurlShare&) = delete;
  CurlShare& operator=(const CurlShare&) = delete;
  [[nodiscard]] CURLSH* get() const noexcept { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<CurlShare*>(self)->mutexes_.at(static_cast<std::size_t>(data)).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<CurlShare*>(self)->mutexes_.at(static_cast<std::size_t>(data)).unlock();
  }

  CURLSH* share_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

// The state of one transfer, reached from curl's callbacks on the request's thread.
struct Exchange {
  const OfflineHttpClient::HeadHandler* on_head = nullptr;
  const OfflineHttpClient::BodyHandler* on_body = nullptr;
  const Transfer* transfer = nullptr;
  CURL* easy = nullptr;
  std::string host;  // the URL's host, as the certificate must name it
  HttpHead head;
  bool head_done = false;
  std::optional<Error> error;  // set by a handler or by the loop; ends the transfer
  // The idle limit starts once the connection stands: connecting (TCP and TLS) has its own
  // time-out, and the wait for the head counts from the moment the request goes out.
  bool connected = false;
  Clock::time_point last_activity = Clock::now();

  [[nodiscard]] bool cancelled() const { return transfer != nullptr && transfer->stopping(); }
};

std::string_view trim_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

// The URL's host without the brackets of an IPv6 literal; empty when the URL does not parse
// (curl then fails the request before connecting).
std::string url_host(const std::string& url) {
  std::string host;
  CURLU* parsed = curl_url();
  char* part = nullptr;
  if (parsed != nullptr && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    host = part;
  }
  curl_free(part);
  curl_url_cleanup(parsed);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host;
}

// Web-PKI rules: the host must be one of the certificate's subject alternative names. curl
// falls back to the subject's common name when a certificate has no such names; that
// fallback is what this check refuses.
bool certificate_names_host(CURL* easy, const std::string& host) {
  curl_tlssessioninfo* session = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || session == nullptr ||
      session->backend != CURLSSLBACKEND_OPENSSL || session->internals == nullptr) {
    return false;
  }
  X509* certificate = SSL_get0_peer_certificate(static_cast<SSL*>(session->internals));
  if (certificate == nullptr || host.empty()) return false;
  boost::system::error_code not_ip;
  (void)boost::asio::ip::make_address(host, not_ip);
  if (!not_ip) return X509_check_ip_asc(certificate, host.c_str(), 0) == 1;
  return X509_check_host(certificate, host.data(), host.size(), X509_CHECK_FLAG_NEVER_CHECK_SUBJECT, nullptr) == 1;
}

// Runs once the connection stands (TCP, any proxy tunnel and TLS, curl's own checks passed)
// or a cached one is taken, before the request is sent.
int on_connected(void* user, char*, char*, int, int) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (!certificate_names_host(exchange.easy, exchange.host)) {
    // curl's own wording for a certificate that does not name the host.
    exchange.error = "SSL: no alternative certificate subject name matches target host name '" + exchange.host + "'";
    return CURL_PREREQFUNC_ABORT;
  }
  exchange.connected = true;
  exchange.last_activity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::string_view line = trim_line(std::string_view(data, size * count));
  exchange.last_activity = Clock::now();
  if (exchange.head_done) return size * count;  // trailers
  if (line.starts_with("HTTP/")) {
    exchange.head.headers.clear();  // a new head: an interim 1xx answer came before
    return size * count;
  }
  if (!line.empty()) {
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      exchange.head.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return size * count;
  }
  // Only a final answer of the server is the reply's head: an interim 1xx head is passed
  // over, and so would be a proxy's answer to CONNECT (curl reads its status as 0), should
  // one ever reach this callback although it is suppressed below.
  long status = 0;
  curl_easy_getinfo(exchange.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return size * count;
  exchange.head.status = status;
  exchange.head_done = true;
  if (*exchange.on_head) {
    if (auto accepted = (*exchange.on_head)(exchange.head); !accepted) {
      exchange.error = accepted.error();
      return 0;
    }
  }
  return size * count;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  exchange.last_activity = Clock::now();
  if (exchange.cancelled()) {
    exchange.error = "paused";
    return 0;
  }
  if (*exchange.on_body) {
    if (auto taken = (*exchange.on_body)(std::string_view(data, size * count)); !taken) {
      exchange.error = taken.error();
      return 0;
    }
  }
  return size * count;
}

class CurlClient final : public OfflineHttpClient {
 public:
  explicit CurlClient(OfflineHttpOptions options) : options_(std::move(options)) {
    if (options_.roots_pem.empty()) {
      for (std::string_view pem : net::built_in_roots()) roots_.append(pem).append("\n");
    } else {
      for (const std::string& pem : options_.roots_pem) roots_.append(pem).append("\n");
    }
  }

  Task<Result<void>> get(Request request, HeadHandler on_head, BodyHandler on_body) const override {
    // Named, not written inside the co_await (see run_blocking's contract).
    auto job = [this, request = std::move(request), on_head = std::move(on_head), on_body = std::move(on_body)] {
      return perform(request, on_head, on_body);
    };
    co_return co_await run_blocking(std::move(job));
  }

 private:
  Result<void> perform(const Request& request, const HeadHandler& on_head, const BodyHandler& on_body) const {
    CURL* easy = curl_easy_init();
    if (easy == nullptr) return fail("curl_easy_init failed");
    CURLM* multi = curl_multi_init();
    if (multi == nullptr) {
      curl_easy_cleanup(easy);
      return fail("curl_multi_init failed");
    }
    Exchange exchange;
    exchange.on_head = &on_head;
    exchange.on_body = &on_body;
    exchange.transfer = request.transfer.get();
    exchange.easy = easy;
    exchange.host = url_host(request.url);
    std::array<char, CURL_ERROR_SIZE> error_text{};
    CurlSlist headers;
    for (const auto& [name, value] : request.headers) headers.append(name + ": " + value);
    CurlSlist connect_to;
    for (const std::string& mapping : options_.connect_to) connect_to.append(mapping);

    curl_blob roots{const_cast<char*>(roots_.data()), roots_.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, std::string(kOfflineUserAgent).c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &roots);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);  // trust exactly these roots
    // TLS 1.2 at the least, whatever the system's OpenSSL configuration allows.
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    curl_easy_setopt(easy, CURLOPT_SHARE, share_.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text.data());
    // Through a proxy (curl takes it from the environment) the proxy's "200 Connection
    // established" head would come first; the callbacks see only the server's reply.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &on_connected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &exchange);
    if (headers.list != nullptr) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
    if (connect_to.list != nullptr) {
      curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect_to.list);
      curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    }
    // A multi handle keeps at most four connections per easy handle in the cache it uses,
    // which here is the client's shared one: with one easy per multi, every request that
    // ends while several run would close an idle connection, and the next one would open a
    // new TCP and TLS connection. Keep enough for the downloads that run side by side.
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kCachedConnections);
    curl_multi_add_handle(multi, easy);

    CURLcode outcome = CURLE_OK;
    while (true) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        exchange.error = "curl_multi_perform failed";
        break;
      }
      int queued = 0;
      if (CURLMsg* message = curl_multi_info_read(multi, &queued); message != nullptr && message->msg == CURLMSG_DONE) {
        outcome = message->data.result;
        break;
      }
      if (exchange.error) break;
      if (exchange.cancelled()) {
        exchange.error = "paused";
        break;
      }
      const auto idle = exchange.connected ? Clock::now() - exchange.last_activity : Clock::duration::zero();
      if (idle >= options_.idle_timeout) {
        exchange.error = "read timed out";
        break;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(options_.idle_timeout - idle);
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::min(left, kPollSlice).count()) + 1, nullptr);
    }
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);

    if (exchange.error) return fail(*exchange.error);
    if (outcome == CURLE_PARTIAL_FILE && request.short_body_ends) return {};
    if (outcome != CURLE_OK) {
      return fail(error_text[0] != '\0' ? std::string(error_text.data()) : std::string(curl_easy_strerror(outcome)));
    }
    return {};
  }

  OfflineHttpOptions options_;
  std::string roots_;
  CurlShare share_;
};

}  // namespace

std::string http_status_error(long status) { return "HTTP status " + std::to_string(status); }

const std::string* find_header(const framework::HeaderList& headers, std::string_view name) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const auto& [key, value] : headers) {
    if (std::ranges::equal(key, name, {}, lower, lower)) return &value;
  }
  return nullptr;
}

bool is_visible_ascii(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (!(byte == '\t' || (byte >= 0x20 && byte <= 0x7E))) return false;
  }
  return true;
}

Result<HttpClient> offline_http_client(OfflineHttpOptions options) {
  // curl's process-wide set-up (and OpenSSL's with it) runs once; later calls reuse it.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return fail(curl_easy_strerror(global));
  return HttpClient(std::make_shared<CurlClient>(std::move(options)));
}

}  // namespace velmora::offline
