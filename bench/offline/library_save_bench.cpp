// Saving a library of 5,000 chapters (document built and written through the atomic write),
// against writing the same bytes with the atomic write alone, the best of a few rounds in
// which they take turns. Prints both times and the ratio (aim: at most 1.5).
#include <cstdio>
#include <memory>
#include <string>

#include "app/src/offline/library_storage.hpp"
#include "base/crypto.hpp"
#include "base/files.hpp"
#include "bench/offline/bench_timing.hpp"
#include "tests/support/temp_dir.hpp"

using namespace velmora;
using namespace velmora::offline;

int main() {
  Library library;
  for (int c = 0; c < 5000; ++c) {
    Chapter chapter;
    chapter.server = "jp";
    chapter.release_id = "r-0123456789abcdef0123";
    chapter.package.id = std::to_string(100000 + c);
    chapter.package.title = Json(JsonArray{Json("章のタイトル"), Json("Chapter title " + std::to_string(c))});
    chapter.package.group = Json("Group");
    chapter.package.group_id = "g" + std::to_string(c / 10);
    chapter.package.manifest = sha256_hex("m" + std::to_string(c));
    for (int e = 0; e < 4; ++e) {
      chapter.package.episodes.push_back(
          Episode{std::to_string(c) + "-" + std::to_string(e), Json("Episode"), {}, "https://site.test/t.png", 1000});
    }
    for (int r = 0; r < 20; ++r) {
      const std::string digest = sha256_hex(std::to_string(c) + ":" + std::to_string(r));
      chapter.resources["assets/scene/" + std::to_string(r) + ".json"] = Reference{digest, r % 3 == 0 ? "main" : std::optional<std::string>()};
      chapter.objects[digest] = Object{static_cast<std::uint64_t>(1000 + r), "application/json"};
    }
    library.chapters.emplace(chapter_key(chapter.server, chapter.package.id), std::move(chapter));
  }

  testing::TempDir dir;
  OfflineState state(dir / "offline-stories", Library{});
  const std::string document = library_document(library);
  const auto reference_path = dir / "offline-stories" / "reference.json";
  // Best of seven rounds, the three taking turns.
  const std::vector<double> best = bench::best_seconds_in_turns(
      7, {[&] {
            if (!save_library(state, library)) std::abort();
          },
          [&] {
            if (!write_file_atomic(reference_path, document)) std::abort();
          },
          [&] {
            if (library_document(library).size() != document.size()) std::abort();
          }});
  // Both sides wrote the same bytes: the save's file is the document the reference wrote.
  const auto saved = read_file(dir / "offline-stories" / "library.json");
  const auto written = read_file(reference_path);
  if (!saved || !written || *saved != document || *written != document) std::abort();
  const double save = best[0];
  const double raw = best[1];
  const double serialise = best[2];
  std::printf("library of 5000 chapters (%.1f MiB): save %.1f ms, document alone %.1f ms, "
              "atomic write of the same bytes %.1f ms, ratio save/write %.2f (aim: at most 1.5)\n",
              static_cast<double>(document.size()) / (1 << 20), save * 1e3, serialise * 1e3, raw * 1e3, save / raw);
  return 0;
}
