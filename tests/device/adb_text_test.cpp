/*
 * Checks the pure text functions behind the adb operations, with no tool or process involved:
 * parsing device lines, package lists and stat output, recognising save folders and quoting for
 * the shell. Most tests are tables in which an empty optional stands for input the parser must
 * refuse or a value it must report as absent.
 */
#include "core/src/adb/adb_text.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(AdbText, DeviceLines) {
  struct Row {
    const char* label;
    const char* line;
    std::optional<AdbDevice> expected;
  };
  const Row rows[] = {
      {"usb device with model", "R58M123 device usb:1-1 product:a model:SM_G960F device:b",
       AdbDevice{"R58M123", "device", "SM_G960F"}},
      {"no model word", "emulator-5554 offline", AdbDevice{"emulator-5554", "offline", std::nullopt}},
      {"empty model", "X unauthorized model: transport_id:2", AdbDevice{"X", "unauthorized", ""}},
      {"model word as serial does not count", "model:A device", AdbDevice{"model:A", "device", std::nullopt}},
      {"one word", "lonely", std::nullopt},
      {"blank", "   ", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const auto got = parse_adb_device_line(row.line);
    ASSERT_EQ(got.has_value(), row.expected.has_value());
    // Both sides are empty here, so there are no fields to compare, and reading them would be
    // undefined.
    if (!got) continue;
    EXPECT_EQ(got->serial, row.expected->serial);
    EXPECT_EQ(got->state, row.expected->state);
    EXPECT_EQ(got->model, row.expected->model);
  }
  // "A device" would parse as a device, yet it is dropped for its position. The blank line is
  // skipped, which leaves B and C.
  const auto devices = parse_adb_devices(output_lines("A device\r\nB offline\r\n\r\nC device model:P\n"));
  ASSERT_EQ(devices.size(), 2u);  // the first line is the header, whatever it says
  EXPECT_EQ(devices[0].serial, "B");
  EXPECT_EQ(devices[1].model, "P");
}

TEST(AdbText, ShellQuote) {
  EXPECT_EQ(shell_quote("plain"), "'plain'");
  EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
  // Inside single quotes the shell expands nothing, so $, backticks and double quotes need no
  // escape.
  EXPECT_EQ(shell_quote("$(rm -rf /); `x` \"y\""), "'$(rm -rf /); `x` \"y\"'");
  // Empty text still has to be quoted, or the argument would vanish from the command.
  EXPECT_EQ(shell_quote(""), "''");
}

TEST(AdbText, SaveFolderLines) {
  struct Row {
    std::string line;
    bool expected;
  };
  // The rows fix both ends of the range: 16 to 128 hex digits of either case pass, 15 and 129 do
  // not. The trailing slash is required, since that is how ls -p marks a folder.
  const Row rows[] = {
      {"0123456789abcdef/", true},           {"0123456789ABCDEF/", true},
      {"0123456789abcde/", false},           {"0123456789abcdeg/", false},
      {"0123456789abcdef", false},           {std::string(128, 'a') + "/", true},
      {std::string(129, 'a') + "/", false},  {"/", false},
  };
  for (const auto& row : rows) EXPECT_EQ(is_save_folder_line(row.line), row.expected) << row.line;
}

TEST(AdbText, FileStat) {
  struct Row {
    const char* label;
    const char* output;
    // No size means the whole output is refused. A size without seconds is a usable file whose
    // time is unknown, as with "42 soon".
    std::optional<std::uint64_t> size;
    std::optional<std::int64_t> seconds;
  };
  // Sizes from 1 to 16777216 are accepted, so an empty file is refused just like one that is too
  // large.
  const Row rows[] = {
      {"size and time", "120 1700000000\n", 120, 1700000000},
      {"plus sign", "+5 -3", 5, -3},
      {"no time", "42\n", 42, std::nullopt},
      {"time not a number", "42 soon", 42, std::nullopt},
      {"zero size", "0 1", std::nullopt, std::nullopt},
      {"largest", "16777216 1", 16777216, 1},
      {"too large", "16777217 1", std::nullopt, std::nullopt},
      {"error text", "stat: No such file", std::nullopt, std::nullopt},
      {"empty", "", std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const auto stat = parse_file_stat(row.output);
    ASSERT_EQ(stat.has_value(), row.size.has_value());
    if (!stat) continue;
    EXPECT_EQ(stat->size, *row.size);
    EXPECT_EQ(stat->modified_seconds, row.seconds);
  }
}

TEST(AdbText, PackageList) {
  // The prefix is stripped repeatedly, so "package:package:b" gives b, and a line without it is
  // kept as it is. Surrounding spaces and \r are trimmed.
  EXPECT_EQ(parse_package_list("package:a\r\n  package:package:b  \nc\n"),
            (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace velmora
