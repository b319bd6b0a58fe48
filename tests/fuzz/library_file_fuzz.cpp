// The offline library document "library.json": its reader, and the load from the offline
// folder that keeps an unreadable file aside. A library that reads must write out and read
// back as the same library.
#include <cstddef>
#include <cstdint>

#include "app/src/offline/library_file.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using velmora::fuzz::check;
using namespace velmora::offline;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static velmora::fuzz::ScratchDir scratch;
  const auto text = velmora::fuzz::as_text(data, size);
  auto library = parse_library(text);
  if (library) {
    auto again = parse_library(library_document(*library));
    check(again.has_value() && *again == *library);
  }
  const auto root = scratch.fresh();
  velmora::fuzz::write_file(root / kLibraryFileName, text);
  const Library loaded = load_library(root);
  check(unreadable_library_holds_cleanup(root) == !library.has_value());
  if (library) check(loaded == *library);
  return 0;
}
