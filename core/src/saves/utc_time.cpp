/*
 * Converts between millisecond UTC instants and RFC 3339 text with the calendar types of chrono.
 * Parsing reads the date and time at fixed positions, then moves a cursor over the optional
 * fraction and the required zone, and accepts the text only when the cursor ends exactly at its
 * end. For years 0000 to 9999, formatted text parses back to the same instant.
 */
#include "core/src/saves/utc_time.hpp"

#include <cstdio>

namespace velmora {
namespace {

using namespace std::chrono;

// Reads exactly `count` ASCII digits at `at`.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::string format_utc(UtcTime time) {
  // Floor, not truncation, keeps the time of day non-negative before 1970: -1 ms gives
  // 1969-12-31T23:59:59.999Z.
  auto day = floor<days>(time);
  year_month_day date{day};
  hh_mm_ss<milliseconds> clock{time - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

std::optional<UtcTime> parse_utc(std::string_view text) {
  auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
  auto h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
  // Seconds found at 17 and 18 prove at least 19 characters, so the separator checks below stay in
  // range.
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') || text[13] != ':' ||
      text[16] != ':')
    return std::nullopt;
  year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  if (!date.ok() || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
  std::size_t at = 19;
  int millis = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    std::size_t first = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      if (at - first < 3) millis = millis * 10 + (text[at] - '0');
      ++at;
    }
    if (at == first) return std::nullopt;
    // Scales a short fraction to milliseconds: ".5" reads as 5, then becomes 50 and 500.
    for (std::size_t n = at - first; n < 3; ++n) millis *= 10;
  }
  minutes offset{0};
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    auto oh = digits(text, at + 1, 2), om = digits(text, at + 4, 2);
    if (!oh || !om || text[at + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    // The offset is subtracted at the end: 12:00+02:00 becomes 10:00 UTC.
    offset = hours{*oh} + minutes{*om};
    if (text[at] == '-') offset = -offset;
    at += 6;
  } else {
    return std::nullopt;
  }
  // Trailing characters, even a space, make the whole text invalid.
  if (at != text.size()) return std::nullopt;
  // A leap second (":60") is read as the first millisecond past ":59.999", which keeps
  // the order of times intact.
  return UtcTime{sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s} + milliseconds{millis} - offset};
}

}  // namespace velmora
