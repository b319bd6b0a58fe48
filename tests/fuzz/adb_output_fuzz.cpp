// What the adb tool and the phone's shell print: device lists, package lists, folder
// listings and file stats.
#include <cstddef>
#include <cstdint>

#include "core/src/adb/adb_text.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using velmora::fuzz::check;
using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto output = fuzz::as_text(data, size);
  const auto lines = output_lines(output);
  for (const auto& device : parse_adb_devices(lines)) check(!device.serial.empty());
  for (std::string_view line : lines) {
    (void)is_save_folder_line(line);
    const std::string quoted = shell_quote(line);
    check(quoted.size() >= line.size() + 2 && quoted.front() == '\'' && quoted.back() == '\'');
  }
  (void)parse_package_list(output);
  if (auto stat = parse_file_stat(output)) check(stat->size >= 1 && stat->size <= 16'777'216);
  return 0;
}
