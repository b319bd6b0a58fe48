// Scans a folder of 2,000 files (game saves, ZIP archives of saves, and noise) and compares
// the time with `find | xargs cat > /dev/null` over the same tree, measured in the same run.
// Both run warm (after one untimed pass each), taking turns for seven rounds so that a load
// that comes and goes on the machine meets both alike; the best run of each counts.
//
//   bench_scan [folder]   (default: a fresh folder under the system's temporary folder)
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/offline/bench_timing.hpp"
#include "core/src/saves/save_scan.hpp"

namespace fs = std::filesystem;
using namespace velmora;

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 20;

std::string player_id(std::mt19937& random) { return std::to_string(21000000000ULL + random() % 999999999ULL); }

std::string cache_save(std::mt19937& random, int cards) {
  std::string json = R"({"_player":{"_name":"Bench","_rank":)" + std::to_string(random() % 300) + R"(,"_memberCards":[)";
  for (int i = 0; i < cards; ++i) {
    if (i) json += ',';
    json += R"({"_masterId":)" + std::to_string(1000 + i) + R"(,"_exp":)" + std::to_string(random() % 100000) +
            R"(,"_awakeCount":1,"_rank":2,"_liveSkillLevel":3,"_performanceSkillLevel":4})";
  }
  return json + R"(]},"_volume":0.8})";
}

std::string persist_save(std::mt19937& random) {
  return R"({"_certification":{"_playerId":")" + player_id(random) +
         R"(","_authorizationKey":"bench-key","_deviceId":"bench-device"},"_latestLive":{"_id":1}})";
}

std::string noise(std::mt19937& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Appends instead of chaining operator+, which trips a false -Wrestrict of GCC 12 at -O2.
std::string numbered(std::string_view prefix, int n, std::string_view suffix = {}) {
  std::string name(prefix);
  name += std::to_string(n);
  name += suffix;
  return name;
}

void write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) std::abort();
  for (const auto& [name, content] : entries) {
    zip_file_add(archive, name.c_str(), zip_source_buffer(archive, content.data(), content.size(), 0), 0);
  }
  if (zip_close(archive) != 0) std::abort();
}

// Per folder: 6 saves (3 cache/persist pairs), 2 ZIPs of a pair each, 12 noise files
// (random bytes, text, JSON without save markers).
void build_tree(const fs::path& root) {
  std::mt19937 random(42);
  for (int f = 0; f < kFolders; ++f) {
    fs::path folder = root / numbered("f", f / 10) / numbered("0123456789abcdef", f);
    fs::create_directories(folder);
    int n = 0;
    auto next = [&](const char* ext) { return folder / numbered("file", n++, ext); };
    for (int pair = 0; pair < 3; ++pair) {
      write(next(".json"), cache_save(random, 100 + static_cast<int>(random() % 200)));
      write(next(".json"), persist_save(random));
    }
    for (int z = 0; z < 2; ++z) {
      write_zip(next(".zip"), {{"files/a/cache.json", cache_save(random, 150)}, {"files/a/persist.json", persist_save(random)}});
    }
    for (int k = 0; k < 12; ++k) {
      switch (k % 3) {
        case 0: write(next(".bin"), noise(random, 4096 + random() % 60000)); break;
        case 1: write(next(".txt"), std::string(8192 + random() % 30000, 'x')); break;
        default: write(next(".json"), R"({"_settings":{"_volume":1},"_pad":")" + std::string(10000, 'p') + "\"}"); break;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  fs::path root = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "velmora-bench-scan";
  fs::remove_all(root);
  build_tree(root);
  std::size_t files = 0, bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      ++files;
      bytes += entry.file_size();
    }
  }

  std::size_t accounts = 0, unreadable = 0;
  const auto scan = [&] {
    ScanResult result = new_scan_result();
    scan_save_folder(result, std::nullopt, root, 0);
    accounts = result.accounts.size();
    unreadable = result.unreadable;
  };
  const std::string command = "find '" + root.string() + "' -type f -print0 | xargs -0 cat > /dev/null";
  const auto find_cat = [&] {
    if (std::system(command.c_str()) != 0) std::abort();
  };
  scan();  // warm the page cache
  find_cat();
  const std::vector<double> best = offline::bench::best_seconds_in_turns(7, {scan, find_cat});
  const double scan_seconds = best[0];
  const double reference = best[1];

  std::printf("tree: %zu files, %.1f MB\n", files, static_cast<double>(bytes) / 1e6);
  std::printf("scan_save_folder: %.3f s (%zu accounts, %zu unreadable)\n", scan_seconds, accounts, unreadable);
  std::printf("find | xargs cat: %.3f s\n", reference);
  std::printf("ratio scan / find+cat: %.2f (aim: at most 1.5)\n", scan_seconds / reference);
  fs::remove_all(root);
  return 0;
}
