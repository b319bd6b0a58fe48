/*
 * Turns the script template into runnable text by plain text substitution, one placeholder after
 * another over the whole string.
 */
#include "app/src/shell/page_script.hpp"

#include "app/src/config/app_context.hpp"
#include "app/src/offline/local_url.hpp"
#include "app/src/shell/site_methods.hpp"
#include "app/src/shell/site_origin.hpp"

namespace velmora::shell {
namespace {

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// expanded again. `from` must not be empty, or the loop would never end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string fill_page_script(std::string_view script) {
  std::string text(script);
  // Goes in as a bare JavaScript array literal. The other three land between single quotes in the
  // script, so their values must hold no single quote, backslash or line break.
  replace_all(text, "__ORIGINS__", write_json(origins_json()));
  replace_all(text, "__VERSION__", config::kVersion);
  replace_all(text, "__PLATFORM__", kPlatform);
  replace_all(text, "__LOCAL__", offline::local_url(""));
  return text;
}

}  // namespace velmora::shell
