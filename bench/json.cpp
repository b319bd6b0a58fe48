// Parses and writes two large documents with our JSON and with nlohmann::ordered_json (the
// reference: also order-keeping) in the same run, and prints the times and ratios.
// A ratio above 1 means ours is faster. Build in Release to get meaningful figures.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "base/json.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Best of `runs`: the least disturbed measurement.
double best_ms(int runs, const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

std::string digits(unsigned long value, int width) {
  std::string s = std::to_string(value);
  return std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(s.size()))), '0') + s;
}

// {"member00000":{"id":0,"name":"Member 0","score":12.25,"tags":["a","b"],"active":true},...}
std::string large_object(int members) {
  std::string out = "{";
  for (int i = 0; i < members; ++i) {
    if (i) out += ',';
    out += "\"member" + digits(static_cast<unsigned long>(i), 5) + "\":{\"id\":" + std::to_string(i) +
           ",\"name\":\"Member " + std::to_string(i) + "\",\"score\":" + std::to_string(i % 100) +
           ".25,\"tags\":[\"a\",\"b\"],\"active\":" + (i % 2 ? "true" : "false") + "}";
  }
  return out + "}";
}

// An array of download-like records, about `bytes` long.
std::string record_array(std::size_t bytes) {
  std::string out = "[";
  for (unsigned long i = 0; out.size() < bytes; ++i) {
    if (i) out += ',';
    out += "{\"id\":\"e" + digits(i, 7) + "\",\"title\":[\"\xE7\xAC\xAC" + std::to_string(i) +
           "\xE8\xA9\xB1\",\"Episode " + std::to_string(i) + "\"],\"bytes\":" +
           std::to_string(1000 + i * 37) + ",\"thumbnail\":\"https://cdn.example.invalid/t/" +
           std::to_string(i) + ".png\",\"manifest\":\"" + std::string(64, "0123456789abcdef"[i % 16]) +
           "\",\"update\":false,\"ratio\":0." + std::to_string(i % 1000) + ",\"error\":null}";
  }
  return out + "]";
}

void compare(const char* name, const std::string& text, int runs) {
  std::size_t sink = 0;

  velmora::Json ours;
  const double ours_parse = best_ms(runs, [&] {
    auto parsed = velmora::parse_json(text);
    if (!parsed) {
      std::fprintf(stderr, "%s: %s\n", name, parsed.error().c_str());
      std::exit(1);
    }
    ours = std::move(*parsed);
  });
  nlohmann::ordered_json theirs;
  const double theirs_parse = best_ms(runs, [&] { theirs = nlohmann::ordered_json::parse(text); });

  std::string written;
  const double ours_write = best_ms(runs, [&] {
    written = velmora::write_json(ours);
    sink += written.size();
  });
  if (written != text) {
    std::fprintf(stderr, "%s: our round trip is not byte-identical\n", name);
    std::exit(1);
  }
  const double theirs_write = best_ms(runs, [&] { sink += theirs.dump().size(); });

  std::printf("%s (%.1f MiB)\n", name, static_cast<double>(text.size()) / (1024.0 * 1024.0));
  std::printf("  parse  velmora %9.2f ms   nlohmann::ordered_json %9.2f ms   ratio %6.2fx\n",
              ours_parse, theirs_parse, theirs_parse / ours_parse);
  std::printf("  write  velmora %9.2f ms   nlohmann::ordered_json %9.2f ms   ratio %6.2fx\n",
              ours_write, theirs_write, theirs_write / ours_write);
  if (sink == 0) std::printf("(nothing written)\n");
}

}  // namespace

int main() {
  std::printf("best of several runs; ratio = nlohmann time / velmora time (above 1: ours faster)\n");
  compare("object of 10,000 members", large_object(10000), 7);
  compare("array of records, 20 MiB", record_array(20u * 1024 * 1024), 3);
  return 0;
}
