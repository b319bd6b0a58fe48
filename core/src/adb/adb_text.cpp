#include "core/src/adb/adb_text.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "core/src/saves/save_decoder.hpp"

namespace velmora {

std::vector<std::string_view> output_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<AdbDevice> parse_adb_device_line(std::string_view line) {
  const auto words = split_white_space(line);
  if (words.size() < 2) return std::nullopt;
  AdbDevice device{std::string(words[0]), std::string(words[1]), std::nullopt};
  for (std::size_t i = 2; i < words.size(); ++i) {
    if (words[i].size() >= 6 && words[i].starts_with("model:")) {
      device.model = std::string(words[i].substr(6));
      break;
    }
  }
  return device;
}

std::vector<AdbDevice> parse_adb_devices(const std::vector<std::string_view>& lines) {
  std::vector<AdbDevice> devices;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (auto device = parse_adb_device_line(lines[i])) devices.push_back(std::move(*device));
  }
  return devices;
}

std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::vector<std::string> parse_package_list(std::string_view output) {
  std::vector<std::string> packages;
  for (auto line : output_lines(output)) {
    line = trim(line);
    while (line.starts_with("package:")) line.remove_prefix(8);
    packages.emplace_back(line);
  }
  return packages;
}

bool is_save_folder_line(std::string_view line) noexcept {
  if (line.size() < 17 || line.size() > 129 || !line.ends_with('/')) return false;
  for (const char c : line.substr(0, line.size() - 1)) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

std::optional<AdbFileStat> parse_file_stat(std::string_view output) {
  const auto words = split_white_space(output);
  if (words.empty()) return std::nullopt;
  const auto size = parse_u64(words[0]);
  if (!size || *size < 1 || *size > kMaxSaveBytes) return std::nullopt;
  AdbFileStat stat{*size, std::nullopt};
  if (words.size() > 1) {
    if (const auto seconds = parse_i64(words[1])) stat.modified_seconds = *seconds;
  }
  return stat;
}

}  // namespace velmora
