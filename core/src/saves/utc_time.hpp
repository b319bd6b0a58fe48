#pragma once
// UTC date-times as the save documents store them: RFC 3339 text with exactly three
// fraction digits and "Z" ("2024-05-01T12:34:56.789Z").
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

/// A UTC date-time with millisecond precision, the precision every save source offers.
using UtcTime = std::chrono::sys_time<std::chrono::milliseconds>;

/// "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string format_utc(UtcTime time);

/// Reads RFC 3339 text: "T" or "t" between date and time, an optional fraction (digits past
/// the third are dropped), and "Z" or a numeric offset. None for anything else, out-of-range
/// fields included.
std::optional<UtcTime> parse_utc(std::string_view text);

/// Milliseconds since 1970-01-01T00:00:00Z.
inline std::int64_t epoch_ms(UtcTime time) { return time.time_since_epoch().count(); }

}  // namespace velmora
