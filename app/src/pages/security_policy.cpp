/*
 * Writes the application-wide policy and derives a page's policy from it by parsing the text into
 * directives, extending the script directive and joining everything again. Directive order is kept
 * through that round trip, while blanks are normalised and empty directives vanish.
 */
#include "app/src/pages/security_policy.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace velmora::pages {
namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

// Runs of spaces and tabs count as one separator, so no empty word is returned; blank text gives
// an empty list.
std::vector<std::string> split_blanks(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = text.size();
    words.emplace_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

std::vector<Directive> parse_policy(std::string_view text) {
  std::vector<Directive> directives;
  std::size_t at = 0;
  // `at` may equal the size after a closing ";", where `substr` legally gives empty text that is
  // then skipped. For "a b;" the positions are 0, 4 and then 5, which ends the loop.
  while (at <= text.size()) {
    std::size_t end = text.find(';', at);
    if (end == std::string_view::npos) end = text.size();
    std::vector<std::string> words = split_blanks(text.substr(at, end - at));
    if (!words.empty()) {
      Directive directive{std::move(words.front()), {}};
      // Starts at the second word because the first has already been moved into the name.
      directive.sources.assign(std::make_move_iterator(words.begin() + 1),
                               std::make_move_iterator(words.end()));
      directives.push_back(std::move(directive));
    }
    at = end + 1;
  }
  return directives;
}

std::string write_policy(const std::vector<Directive>& directives) {
  std::string text;
  for (const Directive& directive : directives) {
    if (!text.empty()) text += "; ";
    text += directive.name;
    for (const std::string& source : directive.sources) {
      text += ' ';
      text += source;
    }
  }
  return text;
}

}  // namespace

std::string configured_security_policy(std::span<const std::string_view> origins) {
  std::string sites;
  for (std::string_view origin : origins) {
    // Each origin brings its own leading blank, so `sites` can be appended directly and an empty
    // list adds nothing.
    sites += ' ';
    sites += origin;
  }
  return "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost" + sites +
         "; img-src 'self' data: velmora-cover: http://velmora-cover.localhost" + sites +
         "; style-src 'self' 'unsafe-inline'";
}

std::string page_security_policy(std::string_view configured,
                                 std::span<const std::string_view> hashes) {
  std::vector<Directive> directives = parse_policy(configured);
  // Without hashes no script-src is created, so a configured policy lacking one keeps governing
  // scripts through default-src.
  if (!hashes.empty()) {
    auto script = std::find_if(directives.begin(), directives.end(),
                               [](const Directive& d) { return d.name == "script-src"; });
    if (script == directives.end()) {
      directives.push_back({"script-src", {}});
      // The iterator is taken anew because `push_back` invalidates the old end iterator and may
      // move the storage.
      script = directives.end() - 1;
    }
    // A script-src replaces default-src for scripts instead of adding to it, so 'self' has to be
    // named here or the page's own script files would be blocked. "default-src 'self'" with one
    // hash H becomes "default-src 'self'; script-src 'self' H".
    if (std::find(script->sources.begin(), script->sources.end(), "'self'") ==
        script->sources.end()) {
      script->sources.insert(script->sources.begin(), "'self'");
    }
    for (std::string_view hash : hashes) script->sources.emplace_back(hash);
  }
  return write_policy(directives);
}

}  // namespace velmora::pages
