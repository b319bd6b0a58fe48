// The save-folder scan over a folder tree built from the input: each part is one file,
// "<relative path>\n<content>". Path components are cut to plain names, so the tree stays
// inside the scratch folder; skipped folder names and deep levels come through.
#include <cctype>
#include <cstddef>
#include <cstdint>

#include "core/src/saves/save_scan.hpp"
#include "core/src/saves/scan_result.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using velmora::fuzz::check;
using namespace velmora;

namespace {

std::filesystem::path plain_relative(std::string_view text) {
  std::filesystem::path path;
  while (!text.empty()) {
    const auto slash = text.find('/');
    std::string name;
    for (char c : text.substr(0, slash)) {
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-') name += c;
    }
    if (!name.empty() && name != "." && name != ".." && name.size() <= 64) path /= name;
    if (slash == std::string_view::npos) break;
    text.remove_prefix(slash + 1);
  }
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchDir scratch;
  const auto root = scratch.fresh() / "picked";
  std::filesystem::create_directories(root);
  for (std::string_view part : fuzz::split_parts(fuzz::as_text(data, size), 8)) {
    const auto newline = part.find('\n');
    if (newline == std::string_view::npos) continue;
    const auto relative = plain_relative(part.substr(0, newline));
    if (relative.empty()) continue;
    const auto path = root / relative;
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) continue;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) continue;  // a file of an earlier part stands where a folder would go
    fuzz::write_file(path, part.substr(newline + 1));
  }
  ScanResult scan = new_scan_result();
  scan_save_folder(scan, std::nullopt, root, 0);
  return 0;
}
