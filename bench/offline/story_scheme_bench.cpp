// Serving a 64 MiB object through the story scheme's handler, against reading the same file
// with `cat` into /dev/null, the best of a few rounds in which they take turns. Prints both
// times and their ratio.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/src/offline/offline_state.hpp"
#include "app/src/offline/story_scheme.hpp"
#include "base/crypto.hpp"
#include "bench/offline/bench_timing.hpp"
#include "framework/src/core/scheme.hpp"
#include "tests/support/temp_dir.hpp"

using namespace velmora;
using namespace velmora::offline;

int main() {
  constexpr std::size_t kBytes = 64u << 20;
  testing::TempDir dir;
  std::string content(kBytes, '\0');
  for (std::size_t i = 0; i < kBytes; ++i) content[i] = static_cast<char>((i * 2654435761u) >> 24);
  const std::string digest = sha256_hex(content);
  const auto file = dir.write("offline-stories/objects/" + digest, content);
  content.clear();
  content.shrink_to_fit();

  auto state = std::make_shared<OfflineState>(dir / "offline-stories", Library{});
  Chapter chapter;
  chapter.server = "jp";
  chapter.release_id = "r";
  chapter.package.episodes.push_back(Episode{"e1", Json("E"), {}, {}, {}});
  chapter.resources["media/big.bin"] = Reference{digest, {}};
  chapter.objects[digest] = Object{kBytes, "video/mp4"};
  auto session = std::make_shared<PlayerSession>();
  session->token = std::string(32, '0');
  session->chapter = std::make_shared<const Chapter>(chapter);
  session->episode = chapter.package.episodes[0];
  session->player = Player{"velmora-story-player-v2", "1", std::string(64, 'a'), 1};
  state->session.set(session);

  std::string url = framework::scheme_base_url(kStorySchemeName) + "media/big.bin";
  std::size_t served = 0;
  const std::string command = "cat '" + file.string() + "' > /dev/null";
  // Best of seven rounds, the two taking turns.
  const std::vector<double> best = bench::best_seconds_in_turns(
      7, {[&] {
            const auto response = serve_story_request(*state, framework::SchemeRequest{"GET", url, {}, {}});
            served = response.body.size();
          },
          [&] {
            if (std::system(command.c_str()) != 0) std::abort();
          }});
  const double handler = best[0];
  const double raw = best[1];
  if (served != kBytes) {
    std::fprintf(stderr, "served %zu bytes, expected %zu\n", served, kBytes);
    return 1;
  }
  std::printf("story scheme, 64 MiB object: handler %.1f ms, cat %.1f ms, ratio %.2f (aim: at most 1.5)\n",
              handler * 1e3, raw * 1e3, handler / raw);
  return 0;
}
