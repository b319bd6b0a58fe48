// Serving a 64 MiB object through the story scheme's handler, against reading the same file
// with `cat` into /dev/null, the best (and the median) of a few rounds in which they take
// turns. The handler's side is what the web view gets: the answer, then every byte of its
// body read in the pieces the gtk backend reads the stream in, so both sides move the same
// 64 MiB from the page cache into a buffer of their own. Prints both times and their ratio,
// then the process's peak resident memory after serving the 64 MiB object and after a
// 128 MiB one (the largest served), which stays flat when bodies are streamed.
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/src/offline/offline_state.hpp"
#include "app/src/offline/story_scheme.hpp"
#include "base/crypto.hpp"
#include "bench/offline/bench_timing.hpp"
#include "framework/src/core/scheme.hpp"
#include "tests/support/temp_dir.hpp"

using namespace velmora;
using namespace velmora::offline;

namespace {

// Writes `bytes` of a fixed pattern to `dir/offline-stories/objects/<digest>` a piece at a
// time, so the bench itself holds no object in memory. Returns the digest.
std::string write_object(const testing::TempDir& dir, std::size_t bytes) {
  std::string piece(1u << 20, '\0');
  Sha256 digest;
  const auto staging = dir.write("staging", "");
  {
    std::ofstream out(staging, std::ios::binary);
    for (std::size_t at = 0; at < bytes; at += piece.size()) {
      for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(((at + i) * 2654435761u) >> 24);
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      digest.update(piece);
    }
  }
  const std::string hex = digest.finish_hex();
  std::filesystem::create_directories(dir / "offline-stories/objects");
  std::filesystem::rename(staging, dir / "offline-stories/objects" / hex);
  return hex;
}

struct Served {
  std::size_t bytes = 0;
  std::string sha256;  // only when asked for
};

// One request as the web view makes it: the answer, then its body read to the end.
Served serve(OfflineState& state, const std::string& url, bool hash) {
  const auto response = serve_story_request(state, framework::SchemeRequest{"GET", url, {}, {}});
  Served served;
  Sha256 digest;
  if (!response.stream) {
    served.bytes = response.body.size();
    if (hash) digest.update(response.body);
  } else {
    // As the gtk backend's stream does it: a piece read from the stream, then handed to the
    // engine's 8 KiB read buffer a copy at a time.
    std::vector<char> piece(framework::kSchemeBodyPiece);
    std::array<char, 8192> engine{};
    for (;;) {
      auto got = response.stream->read(piece);
      if (!got) {
        std::fprintf(stderr, "the body failed: %s\n", got.error().c_str());
        std::exit(1);
      }
      if (*got == 0) break;
      for (std::size_t at = 0; at < *got; at += engine.size()) {
        const std::size_t n = std::min(engine.size(), *got - at);
        std::memcpy(engine.data(), piece.data() + at, n);
        served.bytes += n;
        if (hash) digest.update(std::string_view(engine.data(), n));
      }
    }
  }
  if (hash) served.sha256 = digest.finish_hex();
  return served;
}

double peak_rss_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = bench::runs_flag(argc, argv, 7);
  constexpr std::size_t kBytes = 64u << 20;
  constexpr std::size_t kLargestBytes = 128u << 20;
  testing::TempDir dir;
  const std::string digest = write_object(dir, kBytes);
  const std::string largest = write_object(dir, kLargestBytes);
  const auto file = dir / "offline-stories/objects" / digest;

  auto state = std::make_shared<OfflineState>(dir / "offline-stories", Library{});
  Chapter chapter;
  chapter.server = "jp";
  chapter.release_id = "r";
  chapter.package.episodes.push_back(Episode{"e1", Json("E"), {}, {}, {}});
  chapter.resources["media/big.bin"] = Reference{digest, {}};
  chapter.objects[digest] = Object{kBytes, "video/mp4"};
  chapter.resources["media/largest.bin"] = Reference{largest, {}};
  chapter.objects[largest] = Object{kLargestBytes, "video/mp4"};
  auto session = std::make_shared<PlayerSession>();
  session->token = std::string(32, '0');
  session->chapter = std::make_shared<const Chapter>(chapter);
  session->episode = chapter.package.episodes[0];
  session->player = Player{"velmora-story-player-v2", "1", std::string(64, 'a'), 1};
  state->session.set(session);

  const std::string url = framework::scheme_base_url(kStorySchemeName) + "media/big.bin";
  // The same bytes reach the consumer: checked once, outside the timed rounds.
  if (const Served checked = serve(*state, url, true); checked.bytes != kBytes || checked.sha256 != digest) {
    std::fprintf(stderr, "served %zu bytes (digest %s), expected %zu\n", checked.bytes, checked.sha256.c_str(),
                 kBytes);
    return 1;
  }
  std::size_t served = 0;
  const std::string command = "cat '" + file.string() + "' > /dev/null";
  const auto times = bench::seconds_in_turns(rounds, {[&] { served = serve(*state, url, false).bytes; },
                                                      [&] {
                                                        if (std::system(command.c_str()) != 0) std::abort();
                                                      }});
  const std::vector<double>& handler_times = times[0];
  const std::vector<double>& cat_times = times[1];
  if (served != kBytes) {
    std::fprintf(stderr, "served %zu bytes, expected %zu\n", served, kBytes);
    return 1;
  }
  const double handler = *std::min_element(handler_times.begin(), handler_times.end());
  const double raw = *std::min_element(cat_times.begin(), cat_times.end());
  const double handler_median = bench::median(handler_times);
  const double raw_median = bench::median(cat_times);
  std::printf(
      "story scheme, 64 MiB object (answer and its whole body): handler %.1f ms, cat %.1f ms, ratio %.2f "
      "(median %.1f against %.1f ms, ratio %.2f; aim: at most 1.5)\n",
      handler * 1e3, raw * 1e3, handler / raw, handler_median * 1e3, raw_median * 1e3, handler_median / raw_median);
  const double rss_64 = peak_rss_mib();
  const std::string largest_url = framework::scheme_base_url(kStorySchemeName) + "media/largest.bin";
  if (serve(*state, largest_url, false).bytes != kLargestBytes) {
    std::fprintf(stderr, "the 128 MiB object was not served whole\n");
    return 1;
  }
  std::printf("peak RSS: %.1f MiB after the 64 MiB object, %.1f MiB after a 128 MiB one\n", rss_64, peak_rss_mib());
  return 0;
}
