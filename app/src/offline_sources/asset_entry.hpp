#pragma once
// The assets a source story install has found and not yet fetched, under their asset keys
// (`append_query`). The map is ordered by the bytes of the keys, which is the order in which
// the install takes them into batches.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/src/offline_sources/pin.hpp"
#include "base/web_url.hpp"

namespace velmora::offline {

struct AssetEntry {
  WebUrl url;              // as `resolve_asset_url` returned it
  std::optional<Pin> pin;  // for an asset the portable story pins

  friend bool operator==(const AssetEntry&, const AssetEntry&) = default;
};

using PendingAssets = std::map<std::string, AssetEntry, std::less<>>;

}  // namespace velmora::offline
