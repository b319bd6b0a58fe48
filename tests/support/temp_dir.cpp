/*
 * Creates a uniquely named folder and deletes its tree in the destructor, which ignores errors, so
 * a failed removal goes unreported.
 */
#include "tests/support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace velmora::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp replaces the six X characters in place, so the string must be writable and holds the
  // real path afterwards.
  std::string pattern = (fs::temp_directory_path() / "velmora-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // Tests take permissions away to inject failures; give them back so the removal succeeds.
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       !ignored && it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // `is_directory` follows links, so the symlink test keeps a target outside the tree from being
    // changed. Access is restored before `increment`, which has to open the folder to descend into
    // it.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

fs::path TempDir::write(const fs::path& relative, std::string_view bytes) const {
  const fs::path full = path_ / relative;
  fs::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + full.string());
  return full;
}

fs::path TempDir::make_dir(const fs::path& relative) const {
  const fs::path full = path_ / relative;
  fs::create_directories(full);
  return full;
}

}  // namespace velmora::testing
