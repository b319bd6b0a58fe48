#pragma once
// Names of the outside story sources: source server ids ("community", "gbp.jp", "sekai.en"),
// their sections and story ids, and the site path of each source.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::offline {

enum class Provider : std::uint8_t { gbp = 0, sekai = 1, community = 2 };

struct ProviderServer {
  Provider provider = Provider::community;
  std::string region;  // two letters; empty for `community`

  friend bool operator==(const ProviderServer&, const ProviderServer&) = default;
};

/// "community"; or "gbp" or "sekai", ".", and one of "jp", "en", "tw", "cn", "kr". Anything
/// else (the own servers "jp" and "intl" included) is none.
std::optional<ProviderServer> parse_provider_server(std::string_view server);

/// True when `section` names a list of the provider (only "" for `community`).
bool is_valid_section(Provider provider, std::string_view section) noexcept;

/// 1 to 240 bytes of ASCII letters, digits, ".", "_" and "-"; for `community` a UUID in text
/// form (either case); for `gbp` and `sekai` "<section>.<rest>" with a non-empty rest.
bool is_valid_story_id(Provider provider, std::string_view id) noexcept;

/// "/api/v1/garupa/bestdori/<region>", "/api/v1/sekai/<region>" or "/api/v1/community/stories".
std::string source_api_path(const ProviderServer& server);

}  // namespace velmora::offline
