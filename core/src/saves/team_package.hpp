#pragma once
// The team package: the player's cards and items in a form the site's team builder reads.
//
// Text: "ONPKG1:" followed by standard Base64 (with padding) of the gzip stream of the
// compact JSON {"_memberCards": […], "_supportCards": […], "_characters": […],
// "_bandItems": […]}: the object elements of those four lists of the cache document's
// "_player", in save order and unchanged; a missing list gives [].
#include <string>
#include <string_view>

#include "core/src/saves/game_account.hpp"

namespace velmora {

inline constexpr std::string_view kTeamPackagePrefix = "ONPKG1:";

/// The inner JSON object of the package.
Json team_package_content(const DocumentMap& documents);

/// The package text.
std::string team_package(const DocumentMap& documents);

}  // namespace velmora
