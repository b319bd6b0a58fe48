// The name a page may suggest for a file it hands over: never more than a plain file name.
#include "app/src/bridge/save_target.hpp"

#include <gtest/gtest.h>

namespace velmora::bridge {
namespace {

TEST(SuggestedFileNameTest, OnlyAPlainNameReachesTheDialog) {
  struct Row {
    const char* label;
    std::string name;
    const char* expected;
  };
  const Row rows[] = {
      {"plain name", "report.pdf", "report.pdf"},
      {"unicode and spaces stay", "セーブ data.json", "セーブ data.json"},
      {"leading dot stays", ".hidden", ".hidden"},
      {"parent folders", "../../.profile", ".profile"},
      {"absolute path", "/etc/cron.d/job", "job"},
      {"backslashes", "..\\..\\start.bat", "start.bat"},
      {"trailing separator", "folder/", "download"},
      {"parent folder alone", "..", "download"},
      {"current folder alone", ".", "download"},
      {"line break and tab", "a\r\nb\tc.txt", "abc.txt"},
      {"NUL and DEL", std::string("x\0y\x7f.bin", 8), "xy.bin"},
      {"only control characters", "\x01\x02", "download"},
      {"empty", "", "download"},
  };
  for (const Row& row : rows) EXPECT_EQ(suggested_file_name(row.name), row.expected) << row.label;
}

}  // namespace
}  // namespace velmora::bridge
