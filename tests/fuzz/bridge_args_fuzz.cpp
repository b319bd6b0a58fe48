// A bridge call's "args" as a page sends them: the argument readers, and the offline
// request's items read into download targets.
#include <cstddef>
#include <cstdint>

#include "app/src/bridge/bridge_args.hpp"
#include "app/src/bridge/save_target.hpp"
#include "app/src/offline_queue/offline_targets.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using velmora::fuzz::check;
using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto args = parse_json(fuzz::as_text(data, size));
  if (!args) return 0;
  for (std::string_view name : {"key", "serial", "path", "name", "password", "origin"}) {
    auto text = bridge::arg_str(*args, name);
    auto required = bridge::require_str(*args, name);
    // The optional and the required reader must agree on what counts as present, and a present
    // string is never empty.
    check(text.has_value() == required.has_value());
    if (text) check(!text->empty() && *text == *required);
    if (text) {
      const std::string file = bridge::suggested_file_name(*text);
      // The suggested name must be a single path component, whatever text the page sent.
      check(!file.empty() && file != "." && file != "..");
      // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and
      // wrongly fail the control character test.
      for (char c : file) check(c != '/' && c != '\\' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
    }
    (void)bridge::arg_bool(*args, name);
  }
  (void)bridge::arg_release(*args);
  auto targets = offline::parse_offline_targets(*args);
  // A list that is accepted must respect the limit.
  if (targets) check(targets->size() <= offline::kMaxOfflineTargets);
  return 0;
}
