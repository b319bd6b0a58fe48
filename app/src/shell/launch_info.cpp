/*
 * Answers one IPC invocation in a straight line: application state, then arguments, then the
 * stored origin, then the path, then the reply. `launch_path` comes after each rejection because
 * it may empty the pending slot in `AppState`, which a failed call must not use up. `LaunchInfo`
 * carries the gathered values to `launch_info_json`, which touches neither state nor disk.
 */
#include "app/src/shell/launch_info.hpp"

#include <array>

#include "app/src/shell/app_state.hpp"
#include "app/src/shell/site_origin.hpp"

namespace velmora::shell {
namespace {

constexpr std::string_view kCommand = "launch_info";

// "/jp/ja/" and "/" pass; "" and "jp/ja/" fail the first test. "//host/x" fails the second, since
// a URL reference that begins with two slashes names another host instead of a path.
bool is_usable_path(const std::string& path) {
  return path.starts_with('/') && (path == "/" || !path.starts_with("//"));
}

// The match is exact, so "ja" gives "/jp/ja/", "ko" gives "/intl/ko/", and both "fr" and "zh-cn"
// fall back to "/intl/en/".
std::string default_path(std::string_view locale) {
  static constexpr std::array<std::string_view, 5> kLanguages = {"zh-CN", "zh-TW", "ja", "ko", "en"};
  std::string_view lang = "en";
  for (std::string_view known : kLanguages) {
    if (locale == known) lang = known;
  }
  std::string_view region = lang == "ja" ? "jp" : "intl";
  // Appended piece by piece: GCC 12 reports a false -Wrestrict for a chained operator+ at -O3.
  std::string path(1, '/');
  path.append(region).append(1, '/').append(lang).append(1, '/');
  return path;
}

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

}  // namespace

std::string launch_path(AppState& state, const std::optional<std::string>& path, std::string_view locale) {
  // An unusable argument is no error, it just falls through to the next rule. A usable one returns
  // before the slot is touched, so the pending path stays for a later call.
  if (path && is_usable_path(*path)) return *path;
  std::optional<std::string> pending;
  {
    auto slot = state.pending_path.lock();
    // Read and cleared under one lock, so two calls cannot both get the same pending path.
    pending = std::exchange(*slot, std::nullopt);
  }
  if (pending) return std::move(*pending);
  return default_path(locale);
}

Json launch_info_json(const LaunchInfo& info) {
  JsonObject reply;
  reply.set("chosen", optional_text(info.chosen));
  reply.set("origins", info.origins);
  reply.set("remembered", optional_text(info.remembered));
  reply.set("path", Json(info.path));
  return Json(std::move(reply));
}

void answer_launch_info(const framework::App& app, framework::Invocation& invocation) {
  auto state = try_app_state(app);
  if (!state) return invocation.resolver.reject(framework::not_managed_error(kCommand, "state"));
  auto locale = framework::required_string_arg(invocation, "locale");
  if (!locale) return invocation.resolver.reject(locale.error());
  auto path = framework::optional_string_arg(invocation, "path");
  // Fails only for a value of the wrong kind. A missing key is a success holding an empty
  // optional, which `launch_path` accepts.
  if (!path) return invocation.resolver.reject(path.error());

  LaunchInfo info;
  info.origins = origins_json();
  // Two reads, as the page expects two fields; they differ only when the file changed
  // between them.
  info.chosen = remembered_origin(state->data_dir);
  info.remembered = remembered_origin(state->data_dir);
  info.path = launch_path(*state, *path, *locale);
  invocation.resolver.resolve(launch_info_json(info));
}

}  // namespace velmora::shell
