/*
 * Both lookups scan linearly and compare whole keys, so the first match wins and the tables need
 * no particular order.
 */
#include "app/src/pages/page_table.hpp"

namespace velmora::pages {

const EmbeddedPage* PageTable::find(std::string_view key) const noexcept {
  for (const EmbeddedPage& page : pages) {
    if (page.key == key) return &page;
  }
  return nullptr;
}

std::span<const std::string_view> PageTable::script_hashes_of(std::string_view key) const noexcept {
  for (const PageScriptHashes& entry : page_script_hashes) {
    if (entry.key == key) return entry.hashes;
  }
  return {};
}

}  // namespace velmora::pages
