#pragma once
// The local page files compiled into the program. The table and both hash collections are
// generated at build time by tools/page_table_gen from app/pages/, so a page and the hashes
// that admit its scripts can never drift apart.
#include <cstddef>
#include <span>
#include <string_view>

namespace velmora::pages {

/// One stored file: key "/" + file name, data one whole Brotli stream.
struct EmbeddedPage {
  std::string_view key;
  std::string_view data;     // Brotli-compressed bytes
  std::size_t plain_size;    // size of the decompressed file
};

/// The inline-script hash sources of one HTML page ('sha256-<base64>', 53 characters each).
struct PageScriptHashes {
  std::string_view key;
  std::span<const std::string_view> hashes;
};

struct PageTable {
  std::span<const EmbeddedPage> pages;
  /// One entry per HTML page; an empty list for a page whose script is a file.
  std::span<const PageScriptHashes> page_script_hashes;
  /// One hash source per JavaScript file of the table; the order carries no meaning.
  std::span<const std::string_view> script_file_hashes;

  /// The entry with exactly this key, or nullptr.
  [[nodiscard]] const EmbeddedPage* find(std::string_view key) const noexcept;
  /// The inline-script hashes of the page with this key; empty when it has no entry.
  [[nodiscard]] std::span<const std::string_view> script_hashes_of(std::string_view key) const noexcept;
};

/// The generated table of the sixteen page files. Constant; any thread may read it.
const PageTable& embedded_page_table() noexcept;

}  // namespace velmora::pages
