#include "core/src/net/https_client.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <limits>

#include "base/timeout.hpp"

namespace velmora::net {
namespace {

// Bytes allowed for the response head on top of the body limit.
constexpr std::size_t kHeadAllowance = 16'384;

bool has_line_break_or_nul(std::string_view text) noexcept {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string build_head(const HttpRequest& request, std::string_view host, std::string_view path) {
  std::string head;
  head.reserve(256);
  head.append(request.method).append(" ").append(path).append(" HTTP/1.1\r\nHost: ").append(host);
  head.append("\r\nUser-Agent: velmora-app\r\nAccept: application/json\r\nConnection: close\r\n");
  for (const auto& header : request.headers) head.append(header.name).append(": ").append(header.value).append("\r\n");
  if (request.body) head.append("Content-Length: ").append(std::to_string(request.body->size())).append("\r\n");
  head.append("\r\n");
  return head;
}

std::vector<std::string> http11_alpn() { return {"http/1.1"}; }

}  // namespace

HttpsClient::HttpsClient(HttpsClientOptions options) : options_(std::move(options)) {
  if (!options_.tls) options_.tls = https_tls_config();
  if (!options_.dialer) options_.dialer = system_dialer();
  if (options_.clock == nullptr) options_.clock = &system_clock();
}

Task<Result<HttpOutcome>> HttpsClient::request(HttpRequest request) const {
  std::string_view url = request.url;
  if (url.size() < 8 || !url.starts_with("https://")) co_return fail("url");
  std::string_view rest = url.substr(8);
  auto slash = rest.find('/');
  std::string host(rest.substr(0, slash));
  std::string path = slash == std::string_view::npos ? std::string("/") : std::string(rest.substr(slash));
  // A line break in any part of the head would let the text start a header or a request of
  // its own; such requests are refused before anything is sent.
  if (has_line_break_or_nul(path)) co_return fail("url");
  if (has_line_break_or_nul(request.method)) co_return fail("header");
  for (const auto& header : request.headers) {
    if (has_line_break_or_nul(header.name) || has_line_break_or_nul(header.value)) co_return fail("header");
  }

  auto socket = co_await options_.dialer->connect(host, 443);
  if (!socket) co_return fail("connect");
  auto stream = co_await tls_connect(std::move(*socket), *options_.tls, host, http11_alpn());
  if (!stream) co_return fail(stream.error());

  std::string head = build_head(request, host, path);
  auto [head_error, head_written] =
      co_await asio::async_write(*stream, asio::buffer(head), asio::as_tuple(asio::use_awaitable));
  (void)head_written;
  if (head_error) co_return fail("write");
  if (request.body) {
    auto [body_error, body_written] =
        co_await asio::async_write(*stream, asio::buffer(*request.body), asio::as_tuple(asio::use_awaitable));
    (void)body_written;
    if (body_error) co_return fail("write");
  }

  // Read until the server closes, keeping at most limit + the head allowance; what lies
  // beyond is left unread (the body is then too long anyway).
  const std::size_t keep = request.limit > std::numeric_limits<std::size_t>::max() - kHeadAllowance
                               ? std::numeric_limits<std::size_t>::max()
                               : request.limit + kHeadAllowance;
  std::string raw;
  std::string chunk(16'384, '\0');  // not a C array: GCC 12 cannot keep those in coroutine frames
  while (raw.size() < keep) {
    std::size_t want = std::min(chunk.size(), keep - raw.size());
    auto [error, n] = co_await stream->async_read_some(asio::buffer(chunk.data(), want), asio::as_tuple(asio::use_awaitable));
    raw.append(chunk.data(), n);
    // Asio reports a TCP close without TLS close_notify as "stream truncated" whatever the
    // context's options say. The body is framed by the close here, and many servers drop
    // TCP without close_notify, so that counts as the end of the stream too.
    if (error == asio::error::eof || error == asio::ssl::error::stream_truncated) break;
    if (error) co_return fail("read");
  }
  co_return interpret_response(raw, host, request.limit);
}

Task<std::optional<Result<HttpOutcome>>> HttpsClient::request_with_timeout(HttpRequest request) const {
  co_return co_await with_timeout(this->request(std::move(request)), options_.request_limit, *options_.clock);
}

Task<Result<std::string>> HttpsClient::get(std::string url, std::size_t limit) const {
  for (int attempt = 0; attempt < 6; ++attempt) {
    // A named request: GCC 12 destroys aggregate temporaries inside co_await twice.
    HttpRequest request{"GET", url, {}, std::nullopt, limit};
    auto outcome = co_await request_with_timeout(std::move(request));
    if (!outcome) co_return fail("timeout");
    if (!*outcome) co_return fail(outcome->error());
    if (auto* redirect = std::get_if<HttpRedirect>(&**outcome)) {
      url = std::move(redirect->location);
      continue;
    }
    auto& response = std::get<HttpResponse>(**outcome);
    if (response.status != 200) co_return fail("status");
    co_return std::move(response.body);
  }
  co_return fail("redirects");
}

const HttpsClient& default_https_client() {
  static const HttpsClient client;
  return client;
}

Task<Result<HttpOutcome>> https_request(HttpRequest request) {
  co_return co_await default_https_client().request(std::move(request));
}

Task<std::optional<Result<HttpOutcome>>> with_http_timeout(HttpRequest request) {
  co_return co_await default_https_client().request_with_timeout(std::move(request));
}

Task<Result<std::string>> https_get(std::string url, std::size_t limit) {
  co_return co_await default_https_client().get(std::move(url), limit);
}

}  // namespace velmora::net
