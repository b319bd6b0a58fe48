// Fetching 600 unpinned assets of 256 KiB through the asset cache, 6 at a time, from nginx on
// loopback (TLS, HTTP/2), against `curl --parallel --parallel-max 6` fetching the same files
// from the same server in the same run. Prints both times and the ratio (aim: at most 1.3),
// then a second pass over the same cache where every answer is 304: the requests sent, the
// body bytes nginx sent and the bytes re-read from disk to check the stored objects.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/src/offline_sources/asset_cache.hpp"
#include "bench/offline/bench_timing.hpp"
#include "bench/offline/loopback_assets.hpp"
#include "tests/support/nginx_server.hpp"
#include "tests/support/run_task.hpp"
#include "tests/support/temp_dir.hpp"

using namespace velmora;
using namespace velmora::offline;
namespace fs = std::filesystem;

namespace {

constexpr int kAssets = 600;
constexpr std::size_t kAssetBytes = 256 << 10;
constexpr int kInFlight = 6;

std::string asset_path(int i) { return "/story/assets/a" + std::to_string(i) + ".png"; }

struct Pass {
  int found = 0;
  int failed = 0;
  std::string first_error;
  std::uint64_t bytes = 0;  // the transfer's count: received or found complete
};

// Every asset through `fetch_cached_asset`, `kInFlight` at a time inside one task, as the
// source story install runs its fetches.
Pass fetch_all(const HttpClient& client, const fs::path& objects, const fs::path& partials) {
  auto transfer = std::make_shared<Transfer>();
  auto all = [&]() -> Task<Pass> {
    Pass pass;
    std::atomic<int> next{0};
    std::atomic<int> running{kInFlight};
    auto executor = co_await asio::this_coro::executor;
    auto worker = [&]() -> Task<void> {
      for (int i; (i = next++) < kAssets;) {
        // Named first: GCC 12 frees temporaries of a co_await expression twice.
        std::string url = "https://site-a.test" + asset_path(i);
        auto fetched = co_await fetch_cached_asset(client, transfer, objects, partials, std::move(url), std::nullopt);
        if (fetched && *fetched) {
          ++pass.found;
        } else {
          if (pass.failed++ == 0) pass.first_error = fetched ? "missing" : fetched.error();
        }
      }
      --running;
    };
    for (int w = 0; w < kInFlight; ++w) asio::co_spawn(executor, worker(), asio::detached);
    asio::steady_timer timer(executor);
    while (running.load() > 0) {
      timer.expires_after(std::chrono::microseconds(200));
      co_await timer.async_wait(asio::use_awaitable);
    }
    co_return pass;
  };
  Pass pass = testing::run_task(all(), 2);
  pass.bytes = transfer->bytes.load();
  return pass;
}

}  // namespace

int main() {
  testing::TestCa ca;
  testing::NginxServer nginx(ca, {"site-a.test"});
  bench::put_assets(nginx, kAssets, kAssetBytes, asset_path);
  testing::TempDir work;
  const std::string connect_to = bench::connect_to("site-a.test", nginx);
  std::vector<std::string> urls;
  for (int i = 0; i < kAssets; ++i) urls.push_back("https://site-a.test" + asset_path(i));
  const std::string curl = bench::curl_reference(work, ca, connect_to, urls);
  const HttpClient client = bench::loopback_client(ca, connect_to);

  // The two take turns, so both meet the machine in the same state; each keeps its median.
  constexpr int kRounds = 5;
  std::vector<double> cache_times;
  std::vector<double> curl_times;
  Pass last;
  for (int run = 0; run < kRounds; ++run) {
    const fs::path objects = work.make_dir("objects" + std::to_string(run));
    const fs::path partials = work.make_dir("partial-assets" + std::to_string(run));
    cache_times.push_back(bench::seconds([&] { last = fetch_all(client, objects, partials); }));
    if (last.found != kAssets) {
      std::fprintf(stderr, "asset cache: %d of %d found; first failure: %s\n", last.found, kAssets,
                   last.first_error.c_str());
      return 1;
    }
    curl_times.push_back(bench::time_curl_reference(work, curl));
  }
  const double cache = bench::median(cache_times);
  const double reference = bench::median(curl_times);
  const double mib = static_cast<double>(kAssets) * kAssetBytes / (1 << 20);
  std::printf("600 unpinned assets of 256 KiB (%.0f MiB), 6 at a time from nginx over TLS: asset cache %.1f ms, "
              "curl --parallel --parallel-max 6 %.1f ms, ratio %.2f (aim: at most 1.3)\n",
              mib, cache * 1e3, reference * 1e3, cache / reference);

  // The same cache again (the last cold run's folders): every asset has a receipt, so every
  // request carries If-None-Match and nginx answers 304.
  const fs::path objects = work / ("objects" + std::to_string(kRounds - 1));
  const fs::path partials = work / ("partial-assets" + std::to_string(kRounds - 1));
  const std::size_t logged_before = nginx.requests().size();
  const auto start = std::chrono::steady_clock::now();
  const Pass again = fetch_all(client, objects, partials);
  const double revalidate = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bench::Answers answers = bench::answers_since(nginx, logged_before, kAssets);
  const std::size_t requests = answers.requests;
  const std::size_t not_modified = answers.not_modified;
  const std::uint64_t body_bytes = answers.body_bytes;
  std::printf("second pass, all revalidated: %d of %d found in %.1f ms; requests sent %zu (304: %zu), "
              "body bytes received %llu, bytes re-read from disk %llu (%.0f MiB)\n",
              again.found, kAssets, revalidate * 1e3, requests, not_modified,
              static_cast<unsigned long long>(body_bytes), static_cast<unsigned long long>(again.bytes),
              static_cast<double>(again.bytes) / (1 << 20));
  return again.found == kAssets ? 0 : 1;
}
