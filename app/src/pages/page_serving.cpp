/*
 * Turns a request URL into a table name, finds the embedded file for it, decompresses that file
 * and wraps it in a response. The name is reduced in a fixed order: query and fragment, origin,
 * one trailing slash, percent escapes, leading slash. The requested name decides the content type,
 * while the key of the entry found decides whether a security policy is attached.
 */
#include "app/src/pages/page_serving.hpp"

#include <brotli/decode.h>

#include <optional>
#include <string>
#include <vector>

#include "app/src/pages/security_policy.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "base/utf8.hpp"

namespace velmora::pages {
namespace {

/// The path part of an absolute URL or of a path reference; query and fragment dropped.
std::string_view url_path(std::string_view url) {
  const std::size_t end = url.find_first_of("?#");
  if (end != std::string_view::npos) url = url.substr(0, end);
  if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    // Skips the three characters of "://" so the search finds the slash after the host. A URL with
    // a host and no path gives an empty view, which the caller turns into "index.html".
    const std::size_t path = url.find('/', scheme + 3);
    return path == std::string_view::npos ? std::string_view{} : url.substr(path);
  }
  return url;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Table keys begin with "/" and `name` does not. For "saves" the keys tried are "/saves",
// "/saves.html", "/saves/index.html" and "/index.html"; the start page must stay last or it would
// hide the others.
const EmbeddedPage* look_up(const PageTable& table, const std::string& name) {
  for (const std::string& key :
       {"/" + name, "/" + name + ".html", "/" + name + "/index.html", std::string("/index.html")}) {
    if (const EmbeddedPage* page = table.find(key)) return page;
  }
  return nullptr;
}

std::optional<std::string> decompress(const EmbeddedPage& page) {
  std::string plain(page.plain_size, '\0');
  // Goes in as the buffer's capacity and comes back as the number of bytes written. A stream
  // longer than `plain_size` fails in the decoder, a shorter one fails the size comparison.
  std::size_t size = plain.size();
  const BrotliDecoderResult result = BrotliDecoderDecompress(
      page.data.size(), reinterpret_cast<const std::uint8_t*>(page.data.data()), &size,
      reinterpret_cast<std::uint8_t*>(plain.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != page.plain_size) return std::nullopt;
  return plain;
}

}  // namespace

std::string_view page_content_type(std::string_view name) noexcept {
  // Searches the whole name, folders included: "a.b/c" has the extension "b/c", which matches
  // nothing and ends as "text/html".
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "text/html";
  const std::string extension = ascii_lower(name.substr(dot + 1));
  if (extension == "html" || extension == "htm") return "text/html";
  if (extension == "js" || extension == "mjs") return "text/javascript";
  if (extension == "css") return "text/css";
  if (extension == "svg") return "image/svg+xml";
  if (extension == "json") return "application/json";
  if (extension == "png") return "image/png";
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  if (extension == "webp") return "image/webp";
  if (extension == "ico") return "image/x-icon";
  if (extension == "txt") return "text/plain";
  if (extension == "woff2") return "font/woff2";
  return "text/html";
}

framework::SchemeResponse answer_page_request(const PageTable& table,
                                              std::string_view configured_policy,
                                              std::string_view url) {
  std::string_view path = url_path(url);
  // Removed before decoding, so an encoded "%2F" at the end is kept. "/saves/" becomes "/saves"
  // and later "saves"; "/" becomes empty and is served as "index.html".
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::string decoded = utf8_lossy(percent_decode_lenient(path));
  std::string name = decoded.empty() ? std::string("index.html") : decoded;
  if (!decoded.empty() && name.front() == '/') name.erase(0, 1);

  const EmbeddedPage* page = look_up(table, name);
  std::optional<std::string> body = page ? decompress(*page) : std::nullopt;
  if (!body) {
    // Only a broken build gets here: the table holds index.html and was checked when built.
    return {500, {{"Content-Type", "text/plain"}}, {}};
  }
  framework::SchemeResponse response;
  response.status = 200;
  response.headers.emplace_back("Content-Type", std::string(page_content_type(name)));
  // Tests the key, not the requested name, so a request for "saves" answered by "/saves.html"
  // still gets its policy.
  if (ends_with(page->key, ".html")) {
    std::vector<std::string_view> hashes(table.script_file_hashes.begin(),
                                         table.script_file_hashes.end());
    for (std::string_view hash : table.script_hashes_of(page->key)) hashes.push_back(hash);
    response.headers.emplace_back("Content-Security-Policy",
                                  page_security_policy(configured_policy, hashes));
  }
  response.body = std::move(*body);
  return response;
}

}  // namespace velmora::pages
