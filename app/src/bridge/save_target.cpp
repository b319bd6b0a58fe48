#include "app/src/bridge/save_target.hpp"

#include <filesystem>
#include <optional>

#include "base/files.hpp"

namespace velmora::bridge {

std::string suggested_file_name(std::string_view name) {
  if (auto cut = name.find_last_of("/\\"); cut != std::string_view::npos) name.remove_prefix(cut + 1);
  std::string plain;
  plain.reserve(name.size());
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) plain.push_back(c);
  }
  if (plain.empty() || plain == "." || plain == "..") return "download";
  return plain;
}

Task<Result<bool>> save_to_chosen_file(framework::App app, framework::FileDialogOptions options, std::string bytes) {
  options.file_name = suggested_file_name(options.file_name);
  std::optional<std::filesystem::path> target = co_await framework::save_file(app, options);
  if (!target) co_return false;
  auto job = [path = std::move(*target), bytes = std::move(bytes)] { return write_file_atomic(path, bytes); };
  auto written = co_await run_blocking(std::move(job));
  if (!written) co_return fail(written.error());
  co_return true;
}

}  // namespace velmora::bridge
