// Parses and writes two large documents with our JSON and with three other libraries in the
// same run, and prints the times and ratios against each:
// - RapidJSON's DOM with numbers kept as text (kParseNumbersAsStringsFlag) and its Writer:
//   member order and number text kept, the same contract as ours, so it is the reference the
//   goals are set against;
// - Boost.JSON (numbers become binary values, so its round trip is not exact);
// - nlohmann::ordered_json (order-keeping, but its ordered map is searched linearly).
// A ratio above 1 means ours is faster. Build in Release to get meaningful figures.
#include <boost/json/src.hpp>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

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

[[noreturn]] void die(const char* name, const char* what) {
  std::fprintf(stderr, "%s: %s\n", name, what);
  std::exit(1);
}

struct Times {
  double parse;
  double write;
};

void print_row(const char* library, Times ours, Times theirs) {
  std::printf("  %-34s parse %8.2f ms (ratio %5.2fx)   write %8.2f ms (ratio %5.2fx)\n", library,
              theirs.parse, theirs.parse / ours.parse, theirs.write, theirs.write / ours.write);
}

void compare(const char* name, const std::string& text, int runs) {
  std::size_t sink = 0;

  velmora::Json ours;
  std::string written;
  const Times velmora{best_ms(runs,
                              [&] {
                                auto parsed = velmora::parse_json(text);
                                if (!parsed) die(name, parsed.error().c_str());
                                ours = std::move(*parsed);
                              }),
                      best_ms(runs, [&] {
                        written = velmora::write_json(ours);
                        sink += written.size();
                      })};
  if (written != text) die(name, "our round trip is not byte-identical");

  rapidjson::Document rapid;
  const Times rapidjson{best_ms(runs,
                                [&] {
                                  rapidjson::Document d;
                                  d.Parse<rapidjson::kParseNumbersAsStringsFlag>(text.data(), text.size());
                                  if (d.HasParseError()) die(name, "RapidJSON failed to parse");
                                  rapid.Swap(d);
                                }),
                        best_ms(runs, [&] {
                          rapidjson::StringBuffer buffer;
                          rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
                          rapid.Accept(writer);
                          sink += buffer.GetSize();
                        })};

  boost::json::value boost_value;
  const Times boost_json{best_ms(runs, [&] { boost_value = boost::json::parse(text); }),
                         best_ms(runs, [&] { sink += boost::json::serialize(boost_value).size(); })};

  nlohmann::ordered_json nlohmann_value;
  const Times nlohmann{best_ms(runs, [&] { nlohmann_value = nlohmann::ordered_json::parse(text); }),
                       best_ms(runs, [&] { sink += nlohmann_value.dump().size(); })};

  std::printf("%s (%.1f MiB)\n", name, static_cast<double>(text.size()) / (1024.0 * 1024.0));
  std::printf("  %-34s parse %8.2f ms                 write %8.2f ms\n", "velmora", velmora.parse,
              velmora.write);
  print_row("RapidJSON (numbers as text)", velmora, rapidjson);
  print_row("Boost.JSON", velmora, boost_json);
  print_row("nlohmann::ordered_json", velmora, nlohmann);
  if (sink == 0) std::printf("(nothing written)\n");
}

}  // namespace

int main() {
  std::printf("best of several runs; ratio = their time / velmora time (above 1: ours faster)\n");
  compare("object of 10,000 members", large_object(10000), 7);
  compare("array of records, 20 MiB", record_array(20u * 1024 * 1024), 5);
  return 0;
}
