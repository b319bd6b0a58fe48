/*
 * Answers custom-scheme requests through `SchemeResponder`, gathers streamed bodies into one
 * string, and builds and recognises the URLs pages see. A responder that still holds its sink when
 * destroyed or assigned over sends an empty 404, so the request does not stay open. The URL
 * builders and `is_under` use the same host constants, so the two sides must change together.
 */
#include "framework/src/core/scheme.hpp"

#include "base/text.hpp"
#include "base/url.hpp"

namespace velmora::framework {
namespace {

constexpr std::string_view kAppScheme = "velmora-app";
constexpr std::string_view kAppHost = "app.invalid";
constexpr std::string_view kSchemeHost = "localhost";

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Scheme and host exactly, and no port: the only form the backend serves.
bool is_under(std::string_view url, std::string_view scheme, std::string_view host) {
  auto parsed = parse_url(url);
  if (!parsed) return false;
  return ascii_lower(parsed->scheme()) == scheme && parsed->has_authority() &&
         ascii_lower(parsed->encoded_host()) == host && !parsed->has_port() && !parsed->has_userinfo();
}

}  // namespace

// The first match wins when a header repeats. The pointer refers into `headers`, so it lasts only
// as long as that list is unchanged.
const std::string* SchemeRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ascii_nocase(key, name)) return &value;
  }
  return nullptr;
}

SchemeResponder::SchemeResponder(Sink sink) : sink_(std::move(sink)) {}

SchemeResponder::SchemeResponder(SchemeResponder&& other) noexcept : sink_(std::move(other.sink_)) {
  other.sink_ = nullptr;
}

SchemeResponder& SchemeResponder::operator=(SchemeResponder&& other) noexcept {
  if (this != &other) {
    if (sink_) respond(SchemeResponse{404, {{"Content-Type", "text/plain"}}, {}});
    sink_ = std::move(other.sink_);
    other.sink_ = nullptr;
  }
  return *this;
}

SchemeResponder::~SchemeResponder() {
  if (sink_) respond(SchemeResponse{404, {{"Content-Type", "text/plain"}}, {}});
}

void SchemeResponder::respond(SchemeResponse response) {
  if (!sink_) return;
  // Emptied before the call, so a sink that destroys or re-enters this responder finds nothing
  // left to send.
  Sink sink = std::move(sink_);
  sink_ = nullptr;
  try {
    sink(std::move(response));
  } catch (...) {
    // The engine's request is gone; nothing to tell.
  }
}

Result<std::string> read_body(const SchemeResponse& response) {
  // When a stream is set, `body` is ignored.
  if (!response.stream) return response.body;
  std::string body;
  body.reserve(static_cast<std::size_t>(response.stream->size()));
  std::string piece(kSchemeBodyPiece, '\0');
  for (;;) {
    auto got = response.stream->read(piece);
    if (!got) return fail(got.error());
    // A read of zero bytes ends the body; the size reserved above only saves reallocations and is
    // not checked against what arrives.
    if (*got == 0) return body;
    body.append(piece.data(), *got);
  }
}

std::string scheme_base_url(std::string_view name) {
  return std::string(name) + "://" + std::string(kSchemeHost) + "/";
}

bool is_scheme_url(std::string_view name, std::string_view url) { return is_under(url, ascii_lower(name), kSchemeHost); }

std::string_view app_scheme_name() { return kAppScheme; }

std::string app_base_url() { return std::string(kAppScheme) + "://" + std::string(kAppHost) + "/"; }

std::string app_url(std::string_view path) { return app_base_url() + std::string(path); }

bool is_app_url(std::string_view url) { return is_under(url, kAppScheme, kAppHost); }

}  // namespace velmora::framework
