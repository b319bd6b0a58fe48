/*
 * Checks the ids of outside story sources against fixed lists and builds their site paths.
 * `parse_provider_server` yields the provider, which then selects the section list that
 * `is_valid_story_id` applies to the part before the first dot. No state is kept.
 */
#include "app/src/offline/story_source_ids.hpp"

#include <array>
#include <span>

namespace velmora::offline {
namespace {

constexpr std::array<std::string_view, 5> kRegions = {"jp", "en", "tw", "cn", "kr"};
constexpr std::array<std::string_view, 5> kGbpSections = {"event", "band", "main", "card", "afterlive"};
constexpr std::array<std::string_view, 8> kSekaiSections = {"event", "unit",    "card",    "area",
                                                            "live",  "special", "mysekai", "character"};

bool contains(std::span<const std::string_view> list, std::string_view value) {
  for (std::string_view item : list) {
    if (item == value) return true;
  }
  return false;
}

bool is_id_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Groups of 8-4-4-4-12 hex digits; the version and variant digits are not looked at.
bool is_uuid(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? id[i] != '-' : !is_hex(id[i])) return false;
  }
  return true;
}

}  // namespace

// Splits at the first dot, so "gbp.jp.x" has the region "jp.x" and is none.
std::optional<ProviderServer> parse_provider_server(std::string_view server) {
  if (server == "community") return ProviderServer{Provider::community, {}};
  const auto dot = server.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view name = server.substr(0, dot);
  const std::string_view region = server.substr(dot + 1);
  if (!contains(kRegions, region)) return std::nullopt;
  if (name == "gbp") return ProviderServer{Provider::gbp, std::string(region)};
  if (name == "sekai") return ProviderServer{Provider::sekai, std::string(region)};
  return std::nullopt;
}

bool is_valid_section(Provider provider, std::string_view section) noexcept {
  switch (provider) {
    case Provider::gbp:
      return contains(kGbpSections, section);
    case Provider::sekai:
      return contains(kSekaiSections, section);
    case Provider::community:
      return section.empty();
  }
  return false;
}

// "event.1.2" splits at index 5 into the section "event" and the rest "1.2". "event." fails for
// its empty rest, and ".1" because no list holds an empty section.
bool is_valid_story_id(Provider provider, std::string_view id) noexcept {
  if (id.empty() || id.size() > 240) return false;
  for (char c : id) {
    if (!is_id_byte(c)) return false;
  }
  // A UUID has no dot, so `community` must be settled before the split.
  if (provider == Provider::community) return is_uuid(id);
  const auto dot = id.find('.');
  if (dot == std::string_view::npos || dot + 1 == id.size()) return false;
  return is_valid_section(provider, id.substr(0, dot));
}

// The region is appended unchecked; a `ProviderServer` from `parse_provider_server` has a listed
// one.
std::string source_api_path(const ProviderServer& server) {
  switch (server.provider) {
    case Provider::gbp:
      return "/api/v1/garupa/bestdori/" + server.region;
    case Provider::sekai:
      return "/api/v1/sekai/" + server.region;
    case Provider::community:
      break;
  }
  return "/api/v1/community/stories";
}

}  // namespace velmora::offline
