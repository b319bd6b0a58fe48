// Account files: the documents in the accounts folder, the older folders the migration
// copies from, and the export document. Each part of the input is one file,
// "<folder><name>\n<content>", where the folder digit picks 0 the accounts folder, 1 and 2
// the two older "files/accounts" folders, 3 the older "APPDATA" one. After the migration
// the store loads the folder; every account it lists must write out and read back the same.
#include <cctype>
#include <cstddef>
#include <cstdint>

#include "base/json.hpp"
#include "core/src/accounts/account_migration.hpp"
#include "core/src/accounts/account_store.hpp"
#include "core/src/saves/account_document.hpp"
#include "core/src/saves/account_keys.hpp"
#include "core/src/saves/export_document.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using velmora::fuzz::check;
using namespace velmora;
namespace fs = std::filesystem;

namespace {

std::string plain_name(std::string_view text) {
  std::string name;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-') name += c;
  }
  if (name == "." || name == ".." || name.size() > 64) return {};
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchDir scratch;
  const fs::path root = scratch.fresh();
  const fs::path data_dir = root / "user" / "data";
  const fs::path appdata = root / "appdata";
  const fs::path folders[] = {data_dir / "accounts", data_dir / "files" / "accounts",
                              data_dir.parent_path() / "files" / "accounts",
                              appdata / "org.velmora" / "velmora" / "accounts"};
  for (std::string_view part : fuzz::split_parts(fuzz::as_text(data, size), 6)) {
    const auto newline = part.find('\n');
    if (part.empty() || newline == std::string_view::npos) continue;
    const std::string name = plain_name(part.substr(1, newline - 1));
    if (name.empty()) continue;
    const fs::path& folder = folders[static_cast<unsigned char>(part[0]) % 4];
    const std::string_view content = part.substr(newline + 1);
    std::error_code error;
    if (fs::is_directory(folder / name, error)) continue;
    fuzz::write_file(folder / name, content);
    if (auto value = parse_json(content)) {
      (void)parse_export_document(*value);
      (void)parse_account_document(*value);
    }
  }
  (void)migrate_accounts(data_dir, appdata);
  AccountStore store(data_dir / "accounts");
  auto accounts = store.accounts();
  if (!accounts) return 0;
  for (const GameAccount& account : *accounts) {
    auto again = parse_account_document(parse_json(write_json(account_document(account))).value());
    check(again.has_value() && account_key(*again) == account_key(account));
    auto found = store.find(account_key(account));
    check(found.has_value() && found->has_value());
  }
  return 0;
}
