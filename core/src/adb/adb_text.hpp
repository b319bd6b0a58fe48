#pragma once
// Reading the tool's and the phone shell's output, and quoting words for that shell.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// One line of "devices -l".
struct AdbDevice {
  std::string serial;
  std::string state;
  std::optional<std::string> model;
};

/// Lines of `text`, split at "\n" with a "\r" before it dropped.
std::vector<std::string_view> output_lines(std::string_view text);

/// serial, state and the rest of the first later word that begins with "model:" and is at
/// least 6 bytes long; none for a line of fewer than two words.
std::optional<AdbDevice> parse_adb_device_line(std::string_view line);
/// Every device line after the header line, in order.
std::vector<AdbDevice> parse_adb_devices(const std::vector<std::string_view>& lines);

/// The text as one single-quoted word of the phone's shell ("'" becomes '\'').
std::string shell_quote(std::string_view text);

/// The package ids of "pm list packages" (lines trimmed, "package:" prefixes removed).
std::vector<std::string> parse_package_list(std::string_view output);

/// A save folder of the game's files folder: 16 to 128 hexadecimal digits and a "/".
bool is_save_folder_line(std::string_view line) noexcept;

/// What "stat -c "%s %Y"" says of a file worth copying: its size (1 to 16,777,216) and its
/// modification time in seconds since 1970 when given; none for a size outside that range.
struct AdbFileStat {
  std::uint64_t size = 0;
  std::optional<std::int64_t> modified_seconds;
};
std::optional<AdbFileStat> parse_file_stat(std::string_view output);

}  // namespace velmora
