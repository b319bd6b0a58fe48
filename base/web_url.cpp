#include "base/web_url.hpp"

#include <algorithm>
#include <array>
#include <boost/url/grammar/lut_chars.hpp>
#include <cstddef>

#include "base/utf8.hpp"
#include "base/web_host.hpp"

namespace velmora {

namespace {

namespace grammar = boost::urls::grammar;

// The standard's percent-encode sets, written as the characters each one leaves alone.
// Every set encodes the C0 controls, space and every byte above "~"; working byte by byte
// on UTF-8 gives the same text as the standard's encoding of whole code points.
struct IsPrintableAscii {
  constexpr bool operator()(char c) const noexcept { return c > 0x20 && c < 0x7F; }
};
constexpr grammar::lut_chars kPrintable{IsPrintableAscii{}};
constexpr grammar::lut_chars kFragmentSafe = kPrintable - "\"<>`";
constexpr grammar::lut_chars kQuerySafe = kPrintable - "\"#<>";
constexpr grammar::lut_chars kSpecialQuerySafe = kQuerySafe - "'";
constexpr grammar::lut_chars kPathSafe = kQuerySafe - "?`{}";
constexpr grammar::lut_chars kUserinfoSafe = kPathSafe - "/:;=@[\\]^|";

// Boost.URL's own encoder always escapes "%", which the standard leaves as it stands (an
// escape already in the input is kept, and so is a stray "%").
std::string percent_encode(std::string_view text, const grammar::lut_chars& safe) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (safe(c)) {
      out.push_back(c);
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    out.push_back('%');
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xF]);
  }
  return out;
}

struct Scheme {
  std::string_view name;
  std::uint16_t default_port;
};
constexpr std::array<Scheme, 5> kSpecialSchemes = {
    {{"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}}};

const Scheme* find_special_scheme(std::string_view name) noexcept {
  for (const auto& scheme : kSpecialSchemes) {
    if (scheme.name == name) return &scheme;
  }
  return nullptr;
}

bool is_ascii_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }
char to_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view text, std::string_view lower) noexcept {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (to_lower(text[i]) != lower[i]) return false;
  }
  return true;
}

bool is_single_dot(std::string_view segment) noexcept {
  return segment == "." || equals_ignoring_case(segment, "%2e");
}

bool is_double_dot(std::string_view segment) noexcept {
  return segment == ".." || equals_ignoring_case(segment, ".%2e") || equals_ignoring_case(segment, "%2e.") ||
         equals_ignoring_case(segment, "%2e%2e");
}

// The input after the standard's preprocessing: C0 controls and spaces trimmed at both ends
// (only when parsing a whole URL), tabs and newlines removed everywhere.
std::string preprocess(std::string_view input, bool trim_ends) {
  if (trim_ends) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  }
  std::string out;
  out.reserve(input.size());
  for (const char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

}  // namespace

// The standard's basic URL parser, state by state, restricted to special schemes (which
// never have an opaque path or a null host). Byte positions stand for code points: every
// decision is taken on an ASCII byte, and non-ASCII bytes are only ever copied or encoded.
class WebUrlParser {
 public:
  WebUrlParser(std::string input, const WebUrl* base) : input_(std::move(input)), base_(base) {}

  Result<WebUrl> run() {
    State state = State::scheme_start;
    std::string buffer;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    const auto size = static_cast<std::ptrdiff_t>(input_.size());
    constexpr int kEof = -1;
    for (std::ptrdiff_t p = 0;; ++p) {
      const int c = p < size ? static_cast<unsigned char>(input_[static_cast<std::size_t>(p)]) : kEof;
      const auto remaining_starts_with = [&](char next) {
        return p + 1 < size && input_[static_cast<std::size_t>(p + 1)] == next;
      };
      const bool ends_authority = c == kEof || c == '/' || c == '?' || c == '#' || c == '\\';
      switch (state) {
        case State::scheme_start:
          if (c != kEof && is_ascii_alpha(static_cast<char>(c))) {
            buffer.push_back(to_lower(static_cast<char>(c)));
            state = State::scheme;
          } else {
            state = State::no_scheme;
            --p;
          }
          break;
        case State::scheme:
          if (c != kEof && (is_ascii_alpha(static_cast<char>(c)) || is_ascii_digit(static_cast<char>(c)) ||
                            c == '+' || c == '-' || c == '.')) {
            buffer.push_back(to_lower(static_cast<char>(c)));
          } else if (c == ':') {
            scheme_ = find_special_scheme(buffer);
            if (scheme_ == nullptr) return fail("url_unsupported");
            url_.scheme_ = buffer;
            buffer.clear();
            if (base_ != nullptr && base_->scheme_ == url_.scheme_) {
              state = State::special_relative_or_authority;
            } else {
              state = State::special_authority_slashes;
            }
          } else {
            // Not a scheme after all ("a.png", "x y:z"): read the input again as a reference.
            buffer.clear();
            state = State::no_scheme;
            p = -1;
          }
          break;
        case State::no_scheme:
          // A base is always special here, so it has a path to resolve against.
          if (base_ == nullptr) return fail("url");
          scheme_ = find_special_scheme(base_->scheme_);
          state = State::relative;
          --p;
          break;
        case State::special_relative_or_authority:
          if (c == '/' && remaining_starts_with('/')) {
            state = State::special_authority_ignore_slashes;
            ++p;
          } else {
            state = State::relative;
            --p;
          }
          break;
        case State::relative:
          url_.scheme_ = base_->scheme_;
          if (c == '/' || c == '\\') {
            state = State::relative_slash;
          } else {
            copy_authority_from_base();
            url_.segments_ = base_->segments_;
            url_.query_ = base_->query_;
            if (c == '?' || c == '#') {
              open_query_or_fragment(c, state);
            } else if (c != kEof) {
              url_.query_.reset();
              shorten_path();
              state = State::path;
              --p;
            }
          }
          break;
        case State::relative_slash:
          if (c == '/' || c == '\\') {
            state = State::special_authority_ignore_slashes;
          } else {
            copy_authority_from_base();
            state = State::path;
            --p;
          }
          break;
        case State::special_authority_slashes:
          state = State::special_authority_ignore_slashes;
          if (c == '/' && remaining_starts_with('/')) {
            ++p;
          } else {
            --p;
          }
          break;
        case State::special_authority_ignore_slashes:
          if (c != '/' && c != '\\') {
            state = State::authority;
            --p;
          }
          break;
        case State::authority:
          if (c == '@') {
            // Only the last "@" ends the user info; earlier ones belong to it.
            if (at_sign_seen) buffer.insert(0, "%40");
            at_sign_seen = true;
            for (const char b : buffer) {
              if (b == ':' && !password_token_seen) {
                password_token_seen = true;
                continue;
              }
              (password_token_seen ? url_.password_ : url_.username_) +=
                  percent_encode(std::string_view(&b, 1), kUserinfoSafe);
            }
            buffer.clear();
          } else if (ends_authority) {
            if (at_sign_seen && buffer.empty()) return fail("url");
            p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
            buffer.clear();
            state = State::host;
          } else {
            buffer.push_back(static_cast<char>(c));
          }
          break;
        case State::host:
          if (c == ':' && !inside_brackets) {
            if (buffer.empty()) return fail("url");
            auto host = parse_web_host(buffer);
            if (!host) return fail(host.error());
            url_.host_ = std::move(*host);
            buffer.clear();
            state = State::port;
          } else if (ends_authority) {
            --p;
            if (buffer.empty()) return fail("url");
            auto host = parse_web_host(buffer);
            if (!host) return fail(host.error());
            url_.host_ = std::move(*host);
            buffer.clear();
            state = State::path_start;
          } else {
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
            buffer.push_back(static_cast<char>(c));
          }
          break;
        case State::port:
          if (c != kEof && is_ascii_digit(static_cast<char>(c))) {
            // Leading zeros are allowed ("0443"); the value is capped, so a long run of
            // digits cannot overflow before it is refused.
            port_value_ =
                std::min<std::uint32_t>(port_value_ * 10 + static_cast<std::uint32_t>(c - '0'), 65536);
            port_digits_ = true;
          } else if (ends_authority) {
            if (port_digits_) {
              if (port_value_ > 65535) return fail("url");
              if (port_value_ != scheme_->default_port) url_.port_ = static_cast<std::uint16_t>(port_value_);
            }
            state = State::path_start;
            --p;
          } else {
            return fail("url");
          }
          break;
        case State::path_start:
          state = State::path;
          if (c != '/' && c != '\\') --p;
          break;
        case State::path:
          if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
            const bool slash = c == '/' || c == '\\';
            if (is_double_dot(buffer)) {
              shorten_path();
              if (!slash) url_.segments_.emplace_back();
            } else if (is_single_dot(buffer)) {
              if (!slash) url_.segments_.emplace_back();
            } else {
              url_.segments_.push_back(percent_encode(buffer, kPathSafe));
            }
            buffer.clear();
            open_query_or_fragment(c, state);
          } else {
            buffer.push_back(static_cast<char>(c));
          }
          break;
        case State::query:
          if (c == kEof || c == '#') {
            *url_.query_ += percent_encode(buffer, kSpecialQuerySafe);
            buffer.clear();
            open_query_or_fragment(c, state);
          } else {
            buffer.push_back(static_cast<char>(c));
          }
          break;
        case State::fragment:
          if (c != kEof) {
            const char byte = static_cast<char>(c);
            *url_.fragment_ += percent_encode(std::string_view(&byte, 1), kFragmentSafe);
          }
          break;
      }
      if (p >= size) break;
    }
    url_.serialise();
    return std::move(url_);
  }

 private:
  enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    path_start,
    path,
    query,
    fragment,
  };

  // "?" starts the query and "#" the fragment, each present from then on even if empty.
  void open_query_or_fragment(int c, State& state) {
    if (c == '?') {
      url_.query_.emplace();
      state = State::query;
    } else if (c == '#') {
      url_.fragment_.emplace();
      state = State::fragment;
    }
  }

  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  void shorten_path() {
    if (!url_.segments_.empty()) url_.segments_.pop_back();
  }

  std::string input_;
  const WebUrl* base_;
  const Scheme* scheme_ = nullptr;
  std::uint32_t port_value_ = 0;
  bool port_digits_ = false;
  WebUrl url_;
};

Result<WebUrl> parse_web_url(std::string_view input, const WebUrl* base) {
  if (!is_valid_utf8(input)) return fail("url");
  return WebUrlParser(preprocess(input, true), base).run();
}

std::optional<std::string_view> WebUrl::query() const noexcept {
  if (!query_) return std::nullopt;
  return std::string_view(*query_);
}

std::optional<std::string_view> WebUrl::fragment() const noexcept {
  if (!fragment_) return std::nullopt;
  return std::string_view(*fragment_);
}

Result<void> WebUrl::set_hostname(std::string_view text) {
  const std::string cleaned = preprocess(text, false);
  std::string_view host = cleaned;
  host = host.substr(0, host.find_first_of("/?#\\"));
  bool inside_brackets = false;
  for (const char c : host) {
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
    if (c == ':' && !inside_brackets) return fail("url");
  }
  auto parsed = parse_web_host(host);
  if (!parsed) return fail(parsed.error());
  host_ = std::move(*parsed);
  serialise();
  return {};
}

void WebUrl::remove_fragment() {
  fragment_.reset();
  serialise();
}

void WebUrl::serialise() {
  path_.clear();
  for (const auto& segment : segments_) {
    path_ += '/';
    path_ += segment;
  }
  href_ = scheme_;
  href_ += "://";
  if (!username_.empty() || !password_.empty()) {
    href_ += username_;
    if (!password_.empty()) {
      href_ += ':';
      href_ += password_;
    }
    href_ += '@';
  }
  href_ += host_;
  if (port_) {
    href_ += ':';
    href_ += std::to_string(*port_);
  }
  href_ += path_;
  if (query_) {
    href_ += '?';
    href_ += *query_;
  }
  if (fragment_) {
    href_ += '#';
    href_ += *fragment_;
  }
}

}  // namespace velmora
