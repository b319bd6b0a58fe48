#include "app/src/offline_sources/document_assets.hpp"

#include <array>
#include <string>
#include <string_view>

namespace velmora::offline {
namespace {

constexpr std::array<std::string_view, 4> kSourceDataMembers = {"raw", "sourceDiagnostics", "sourcePath",
                                                                "provenance"};

bool is_source_data_member(std::string_view name) {
  for (const auto member : kSourceDataMembers) {
    if (member == name) return true;
  }
  return false;
}

// A file has an extension (possibly empty, "a."; but ".hidden" has none) or is one of the
// object store's files, which are named by digest alone.
bool names_file(std::string_view path) {
  if (path.starts_with("/objects/")) return true;
  const std::string_view last = path.substr(path.rfind('/') + 1);
  const auto dot = last.find('.', 1);
  return dot != std::string_view::npos;
}

void collect_string(std::string& text, const WebUrl& base, PendingAssets& pending, RelativeUrls relative) {
  auto url = resolve_asset_url(base, text, relative);
  if (!url || !names_file(url->path())) return;
  auto key = append_query(*url);
  if (!key) return;
  if (text.starts_with("https://")) {
    text = url->path();
    if (const auto query = url->query()) {
      text += '?';
      text += *query;
    }
  }
  pending.try_emplace(std::move(*key), AssetEntry{std::move(*url), std::nullopt});
}

}  // namespace

// The depth of the recursion is that of the value, which the JSON reader caps.
void collect_document_assets(Json& value, const WebUrl& base, PendingAssets& pending, RelativeUrls relative) {
  switch (value.kind()) {
    case Json::Kind::string:
      collect_string(value.as_string(), base, pending, relative);
      break;
    case Json::Kind::array:
      for (auto& element : value.as_array()) collect_document_assets(element, base, pending, relative);
      break;
    case Json::Kind::object:
      for (auto& [name, member] : value.as_object()) {
        if (!is_source_data_member(name)) collect_document_assets(member, base, pending, relative);
      }
      break;
    case Json::Kind::null:
    case Json::Kind::boolean:
    case Json::Kind::number:
      break;
  }
}

}  // namespace velmora::offline
