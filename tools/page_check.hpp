#pragma once
// Checks and script hashes of the local page files, shared by the page-table generator and
// its tests. Header-only because the generator runs before any application library exists.
//
// An HTML page is refused when it
// - carries an inline event-handler attribute (on...=): the page policy runs no inline code
//   except the one hashed module;
// - holds anything but exactly one script element, a module, either inline or by src;
// - holds an inline script that contains "<!--" or a NUL byte (the parsed text would differ
//   from the hashed text), or a src script with text.
#include <cctype>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/crypto.hpp"
#include "base/error.hpp"

namespace velmora::page_check {


struct Attribute {
  std::string name;
  std::string value;
};

struct ScriptElement {
  std::vector<Attribute> attributes;
  std::string text;

  [[nodiscard]] const Attribute* find(std::string_view name) const {
    for (const Attribute& a : attributes) {
      if (a.name == name) return &a;
    }
    return nullptr;
  }
};


inline std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

inline bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

/// CR LF and a lone CR become LF, as the engine normalises script text before hashing it.
inline std::string normalise_line_endings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

/// The CSP hash source of a script text: "'sha256-" + Base64 of the SHA-256 of the text with
/// its line endings normalised + "'", 53 characters.
inline std::string hash_source(std::string_view text) {
  const std::string normal = normalise_line_endings(text);
  const Sha256Digest digest = sha256(std::string_view(normal));
  std::string source = "'sha256-" + base64_encode(digest) + "'";
  if (source.size() != 53) throw std::runtime_error("hash source of unexpected length");
  return source;
}

/// Finds text case-insensitively from `from`; npos when absent.
inline std::size_t find_ci(std::string_view text, std::string_view needle, std::size_t from) {
  const std::string hay = lower(text), pin = lower(needle);
  return hay.find(pin, from);
}

// Parsing throws std::runtime_error with the reason; check_page turns it into a Result.

/// Parses the attributes of one start tag from `at` (just after the tag name) up to its ">".
/// Returns the position after ">".
inline std::size_t parse_attributes(std::string_view html, std::size_t at, std::vector<Attribute>& out) {
  while (at < html.size()) {
    while (at < html.size() && (is_space(html[at]) || html[at] == '/')) ++at;
    if (at >= html.size()) break;
    if (html[at] == '>') return at + 1;
    const std::size_t name_start = at;
    while (at < html.size() && !is_space(html[at]) && html[at] != '/' && html[at] != '>' &&
           html[at] != '=') {
      ++at;
    }
    Attribute attribute{lower(html.substr(name_start, at - name_start)), {}};
    while (at < html.size() && is_space(html[at])) ++at;
    if (at < html.size() && html[at] == '=') {
      ++at;
      while (at < html.size() && is_space(html[at])) ++at;
      if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
        const char quote = html[at++];
        const std::size_t end = html.find(quote, at);
        if (end == std::string_view::npos) throw std::runtime_error("unterminated attribute value");
        attribute.value = std::string(html.substr(at, end - at));
        at = end + 1;
      } else {
        const std::size_t start = at;
        while (at < html.size() && !is_space(html[at]) && html[at] != '>') ++at;
        attribute.value = std::string(html.substr(start, at - start));
      }
    }
    out.push_back(std::move(attribute));
  }
  throw std::runtime_error("unterminated tag");
}

/// Walks the tags of a page: refuses inline event handlers and collects script elements.
inline std::vector<ScriptElement> scan_html(std::string_view html) {
  std::vector<ScriptElement> scripts;
  std::size_t at = 0;
  while ((at = html.find('<', at)) != std::string_view::npos) {
    if (html.substr(at, 4) == "<!--") {
      const std::size_t end = html.find("-->", at + 4);
      if (end == std::string_view::npos) throw std::runtime_error("unterminated comment");
      at = end + 3;
      continue;
    }
    std::size_t name_at = at + 1;
    const bool closing = name_at < html.size() && html[name_at] == '/';
    if (closing) ++name_at;
    if (name_at >= html.size() || !std::isalpha(static_cast<unsigned char>(html[name_at]))) {
      ++at;
      continue;
    }
    std::size_t name_end = name_at;
    while (name_end < html.size() && (std::isalnum(static_cast<unsigned char>(html[name_end])) ||
                                      html[name_end] == '-')) {
      ++name_end;
    }
    const std::string tag = lower(html.substr(name_at, name_end - name_at));
    std::vector<Attribute> attributes;
    at = parse_attributes(html, name_end, attributes);
    if (closing) continue;
    for (const Attribute& a : attributes) {
      if (a.name.size() > 2 && a.name.starts_with("on")) {
        throw std::runtime_error("inline event-handler attribute " + a.name + " on <" + tag + ">");
      }
    }
    if (tag == "script") {
      const std::size_t end = find_ci(html, "</script", at);
      if (end == std::string_view::npos) throw std::runtime_error("unterminated script element");
      scripts.push_back({std::move(attributes), std::string(html.substr(at, end - at))});
      at = end;
    }
  }
  return scripts;
}

inline std::vector<std::string> check_page_or_throw(std::string_view html) {
  const std::vector<ScriptElement> scripts = scan_html(html);
  if (scripts.size() != 1) {
    throw std::runtime_error("a page holds exactly one script element, found " +
                             std::to_string(scripts.size()));
  }
  const ScriptElement& script = scripts.front();
  const Attribute* type = script.find("type");
  if (!type || lower(type->value) != "module") throw std::runtime_error("the script is not a module");
  if (script.find("src")) {
    if (!script.text.empty()) throw std::runtime_error("a script with src also holds text");
    return {};
  }
  if (script.text.find_first_not_of(" \t\r\n") == std::string::npos) {
    throw std::runtime_error("the inline script is empty");
  }
  if (script.text.find("<!--") != std::string::npos || script.text.find('\0') != std::string::npos) {
    throw std::runtime_error("the inline script holds \"<!--\" or NUL");
  }
  return {hash_source(script.text)};
}

/// The inline-script hash sources of one HTML page (one, or none when its module is a file),
/// or the reason the page is refused.
inline Result<std::vector<std::string>> check_page(std::string_view html) {
  try {
    return check_page_or_throw(html);
  } catch (const std::runtime_error& error) {
    return fail(error.what());
  }
}

}  // namespace velmora::page_check
