#include "app/src/bridge/bridge_args.hpp"

namespace velmora::bridge {

std::optional<std::string> arg_str(const Json& args, std::string_view name) {
  const Json* member = args.find(name);
  if (member == nullptr) return std::nullopt;
  const std::string* text = member->if_string();
  if (text == nullptr || text->empty()) return std::nullopt;
  return *text;
}

Result<std::string> require_str(const Json& args, std::string_view name) {
  auto value = arg_str(args, name);
  if (!value) return fail(std::string(name));
  return std::move(*value);
}

std::optional<bool> arg_bool(const Json& args, std::string_view name) {
  const Json* member = args.find(name);
  if (member == nullptr) return std::nullopt;
  return member->if_bool();
}

std::optional<Release> arg_release(const Json& args) {
  auto text = arg_str(args, "release");
  if (!text) return std::nullopt;
  for (const ReleaseRow& row : kReleases) {
    if (*text == row.short_name) return row.release;
  }
  return release_from_package_id(*text);
}

}  // namespace velmora::bridge
