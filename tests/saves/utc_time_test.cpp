// UTC date-time text.
#include <gtest/gtest.h>

#include "core/src/saves/utc_time.hpp"

namespace velmora {
namespace {

// The fraction is written with three digits even when it is zero, and the last row shows that the
// final second of year 9999 still fits the four-digit year.
TEST(UtcTime, FormatsWithThreeFractionDigits) {
  EXPECT_EQ(format_utc(UtcTime{}), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(format_utc(UtcTime{std::chrono::milliseconds{1}}), "1970-01-01T00:00:00.001Z");
  EXPECT_EQ(format_utc(UtcTime{std::chrono::milliseconds{1714566896789}}), "2024-05-01T12:34:56.789Z");
  EXPECT_EQ(format_utc(UtcTime{std::chrono::seconds{253402300799}}), "9999-12-31T23:59:59.000Z");
}

// An offset is taken off to reach UTC, so 14:34:56.789+02:00 and 10:04:56.789-02:30 both give
// 12:34:56.789. Digits past the third are cut, not rounded: .789999 stays 789 ms, while .7 means
// 700 ms.
TEST(UtcTime, ParsesRfc3339) {
  struct Row {
    const char* text;
    std::optional<std::int64_t> ms;
  };
  const Row rows[] = {
      {"2024-05-01T12:34:56.789Z", 1714566896789},
      {"2024-05-01t12:34:56z", 1714566896000},
      {"2024-05-01T12:34:56.7Z", 1714566896700},
      {"2024-05-01T12:34:56.789999Z", 1714566896789},
      {"2024-05-01T14:34:56.789+02:00", 1714566896789},
      {"2024-05-01T10:04:56.789-02:30", 1714566896789},
      {"1969-12-31T23:59:59.999Z", -1},
      {"2024-02-30T00:00:00Z", std::nullopt},
      {"2024-05-01T24:00:00Z", std::nullopt},
      {"2024-05-01T12:34:56", std::nullopt},
      {"2024-05-01T12:34:56.Z", std::nullopt},
      {"2024-05-01 12:34:56Z", std::nullopt},
      {"2024-05-01T12:34:56Zx", std::nullopt},
      {"2024-05-01T12:34:56+0200", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto time = parse_utc(row.text);
    // A mismatch leaves the test here, so below this line a parsed time guarantees that row.ms
    // holds a value.
    ASSERT_EQ(time.has_value(), row.ms.has_value());
    if (time) {
      EXPECT_EQ(epoch_ms(*time), *row.ms);
    }
  }
}

}  // namespace
}  // namespace velmora
