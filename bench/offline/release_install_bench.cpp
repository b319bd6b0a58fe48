// Installing a release episode with 64 objects of 4 MiB through `install_release` from nginx
// on loopback (TLS, HTTP/2), against `curl --parallel --parallel-max 6` fetching every file
// the install fetches (pointer, catalog, the two manifests and all objects) from the same
// server in the same run. Each side runs a few times, interleaved, and the best time of each
// counts. Prints both times and the ratio (aim: at most 1.15), the ratio against curl followed
// by a sync of its files (the install flushes each object) and against the time this disk takes
// to write and flush the same objects from memory alone, then a second install into the
// same store, which finds every object in place: the requests it sends (none for an object),
// the body bytes nginx sent and the bytes it re-read from the disk to check the objects.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/src/offline/offline_state.hpp"
#include "app/src/offline/release_install.hpp"
#include "bench/offline/bench_timing.hpp"
#include "tests/offline_queue/release_site.hpp"
#include "tests/support/nginx_server.hpp"
#include "tests/support/run_task.hpp"
#include "tests/support/temp_dir.hpp"

using namespace velmora;
using namespace velmora::offline;
namespace fs = std::filesystem;

namespace {

constexpr int kObjects = 64;
constexpr std::size_t kObjectBytes = std::size_t{4} << 20;

// Distinct bytes for object `i`, no two pages alike.
std::string object_bytes(int i) {
  std::string bytes(kObjectBytes, '\0');
  std::uint64_t state = static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(bytes.data() + at, &state, 8);
  }
  return bytes;
}

struct Install {
  std::shared_ptr<OfflineState> state;
  std::shared_ptr<Transfer> transfer = std::make_shared<Transfer>();
};

void install(Install& run, const OfflineHttpOptions& options) {
  const HttpClient client = offline_http_client(options).value();
  auto done = testing::run_task(install_release(run.state, client, std::string(testing_support::kSiteOrigin),
                                                "jp", "c1", "e1", run.transfer),
                                4);
  if (!done) {
    std::fprintf(stderr, "install failed: %s\n", done.error().c_str());
    std::exit(1);
  }
}

// What the flush rule costs on this disk with no network at all: the 64 objects written from
// memory, six at a time, each flushed before the next of its thread starts.
void write_and_flush_objects(const fs::path& folder) {
  fs::create_directories(folder);
  const std::string bytes = object_bytes(0);
  std::atomic<int> next{0};
  std::vector<std::thread> writers;
  for (int lane = 0; lane < 6; ++lane) {
    writers.emplace_back([&] {
      for (int i = next++; i < kObjects; i = next++) {
        const fs::path file = folder / std::to_string(i);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            ::fsync(fd) != 0 || ::close(fd) != 0) {
          std::perror("flush floor");
          std::exit(1);
        }
      }
    });
  }
  for (auto& writer : writers) writer.join();
}

}  // namespace

int main(int argc, char** argv) {
  // "--runs N": the runs of each side (the best counts).
  const int runs = bench::runs_flag(argc, argv, 3);
  testing::TestCa ca;
  testing::NginxServer nginx(ca, {"site-a.test"});
  testing::TempDir work;
  std::vector<std::string> paths;
  {
    testing_support::ReleaseSite release;
    for (int i = 0; i < kObjects; ++i)
      release.episode[std::string("media/large/").append(std::to_string(i))] = object_bytes(i);
    for (const auto& [path, bytes] : release.files()) {
      nginx.put(path.substr(1), bytes);
      paths.push_back(path);
    }
  }
  const std::string root_pem = work.write("root.pem", ca.certificate_pem()).string();
  const std::string connect_to = "site-a.test:443:127.0.0.1:" + std::to_string(nginx.port());
  {
    std::ofstream list(work / "curl.cfg");
    for (std::size_t i = 0; i < paths.size(); ++i) {
      list << "url = \"" << testing_support::kSiteOrigin << paths[i] << "\"\n";
      list << "output = \"" << (work / "curl-out").string() << "/f" << i << "\"\n";
    }
  }
  const std::string curl =
      "curl --silent --show-error --no-progress-meter --fail --parallel --parallel-max 6 --create-dirs "
      "--cacert '" +
      root_pem + "' --connect-to " + connect_to + " --config '" + (work / "curl.cfg").string() + "'";
  // The install flushes every object to the disk before it renames it into place; curl
  // leaves its files in the page cache. A second reference pays for the same durability.
  const std::string curl_and_sync = curl + " && sync " + (work / "curl-out").string() + "/*";
  OfflineHttpOptions options;
  options.roots_pem = {ca.certificate_pem()};
  options.connect_to = {connect_to};

  double ours = std::numeric_limits<double>::max();
  double reference = std::numeric_limits<double>::max();
  double durable_reference = std::numeric_limits<double>::max();
  double flush_floor = std::numeric_limits<double>::max();
  Install last;
  for (int run = 0; run < runs; ++run) {
    if (last.state) fs::remove_all(last.state->root);
    fs::remove_all(work / "curl-out");
    ::sync();
    last = Install{std::make_shared<OfflineState>(
        work / std::string("offline-stories-").append(std::to_string(run)), Library{})};
    ours = std::min(ours, bench::seconds([&] { install(last, options); }));
    ::sync();
    reference = std::min(reference, bench::seconds([&] {
                           if (std::system(curl.c_str()) != 0) std::exit(1);
                         }));
    fs::remove_all(work / "curl-out");
    ::sync();
    durable_reference = std::min(durable_reference, bench::seconds([&] {
                                   if (std::system(curl_and_sync.c_str()) != 0) std::exit(1);
                                 }));
    fs::remove_all(work / "flushed");
    ::sync();
    flush_floor = std::min(flush_floor, bench::seconds([&] { write_and_flush_objects(work / "flushed"); }));
  }
  const double mib = static_cast<double>(last.transfer->bytes.load()) / (1 << 20);
  std::printf(
      "release install of %d objects of 4 MiB (%.0f MiB) from nginx over TLS (HTTP/2): install_release "
      "%.1f ms, curl --parallel --parallel-max 6 of the same %zu files %.1f ms, ratio %.2f (aim: at most "
      "1.15)\n",
      kObjects, mib, ours * 1e3, paths.size(), reference * 1e3, ours / reference);
  std::printf(
      "  against curl --parallel --parallel-max 6 followed by sync of its files (the same durability): "
      "%.1f ms, ratio %.2f\n",
      durable_reference * 1e3, ours / durable_reference);
  std::printf(
      "  the flush rule's floor on this disk: the same 64 objects written from memory and each flushed, six "
      "at a time, %.1f ms (%.2f of curl's time); install_release against it: ratio %.2f\n",
      flush_floor * 1e3, flush_floor / reference, ours / flush_floor);

  // The same store again: every object is in place and verifies.
  const std::size_t logged_before = nginx.wait_for_requests(0).size();
  Install again{last.state};
  const double second = bench::seconds([&] { install(again, options); });
  // The pointer and the two manifests are fetched again (the catalog is stored); nginx logs
  // each request once its answer is out.
  const auto logged = nginx.wait_for_requests(logged_before + 3);
  std::size_t requests = 0;
  std::size_t object_requests = 0;
  std::uint64_t body_bytes = 0;
  for (std::size_t i = logged_before; i < logged.size(); ++i) {
    ++requests;
    object_requests += logged[i].uri.find("/objects/") != std::string::npos ? 1 : 0;
    body_bytes += logged[i].body_bytes;
  }
  std::printf(
      "second install, every object in place: %.1f ms; requests sent %zu (for objects: %zu), body bytes "
      "received %llu, object bytes re-read from the disk %llu (%.0f MiB)\n",
      second * 1e3, requests, object_requests, static_cast<unsigned long long>(body_bytes),
      static_cast<unsigned long long>(again.transfer->bytes.load()),
      static_cast<double>(again.transfer->bytes.load()) / (1 << 20));
  return object_requests == 0 ? 0 : 1;
}
