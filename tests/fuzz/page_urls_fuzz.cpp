// Page URLs that decide what a page may do: who may call the bridge and which method, the
// framework's permission check for every IPC command, and the sign-in callback's state.
// Parts: the page URL, a command name, a sign-in state.
#include <cstddef>
#include <cstdint>

#include "app/src/bridge/caller_check.hpp"
#include "app/src/bridge/sign_in.hpp"
#include "app/src/config/permissions.hpp"
#include "app/src/pages/site_origins.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using velmora::fuzz::check;
using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const config::GrantTable grants = config::permission_tables().grants;
  const auto parts = fuzz::split_parts(fuzz::as_text(data, size), 3);
  const std::string_view url = parts[0];
  const std::string_view command = parts[1];

  const auto origin = bridge::allowed_site_origin(url);
  if (origin) {
    bool listed = false;
    for (std::string_view site : SITE_ORIGINS) listed = listed || site == *origin;
    check(listed);
  }
  const bool app_page = bridge::is_app_page_url(url);
  auto caller = bridge::classify_caller(url);
  check(caller.has_value() == (origin.has_value() || app_page));
  if (caller) (void)bridge::check_method_caller(*caller, command);

  (void)config::is_local_page(url);
  // The permission check and the bridge's caller check read the same origin.
  for (std::string_view site : SITE_ORIGINS) {
    check(config::matches_url_pattern(std::string(site) + "/*", url) == (origin == site));
  }
  for (std::string_view window : {"main", "other"}) (void)config::is_invocation_allowed(grants, command, window, url);

  (void)bridge::sign_in_callback_matches(url, parts[2]);
  return 0;
}
