// Fetching 600 unpinned assets of 256 KiB through the asset cache, 6 at a time, from nginx on
// loopback (TLS, HTTP/2), against `curl --parallel --parallel-max 6` fetching the same files
// from the same server in the same run. Prints both times and the ratio (aim: at most 1.3),
// then a second pass over the same cache where every answer is 304: the requests sent, the
// body bytes nginx sent and the bytes re-read from disk to check the stored objects.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/src/offline_sources/asset_cache.hpp"
#include "bench/offline/bench_timing.hpp"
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
  std::string body(kAssetBytes, '\0');
  for (int i = 0; i < kAssets; ++i) {
    for (std::size_t b = 0; b < kAssetBytes; ++b) body[b] = static_cast<char>((b * 2654435761u + i) >> 13);
    nginx.put(asset_path(i).substr(1), body);
  }
  testing::TempDir work;
  const std::string root_pem = work.write("root.pem", ca.certificate_pem()).string();
  const std::string connect_to = "site-a.test:443:127.0.0.1:" + std::to_string(nginx.port());

  // curl's list: one url/output pair per asset.
  {
    std::ofstream list(work / "curl.cfg");
    for (int i = 0; i < kAssets; ++i) {
      list << "url = \"https://site-a.test" << asset_path(i) << "\"\n";
      list << "output = \"" << (work / "curl-out").string() << "/a" << i << "\"\n";
    }
  }
  const std::string curl = "curl --silent --show-error --no-progress-meter --fail --parallel --parallel-max 6 --create-dirs --cacert '" +
                           root_pem + "' --connect-to " + connect_to + " --config '" + (work / "curl.cfg").string() +
                           "'";

  OfflineHttpOptions options;
  options.roots_pem = {ca.certificate_pem()};
  options.connect_to = {connect_to};
  const HttpClient client = offline_http_client(options).value();

  int run = 0;
  Pass last;
  const double cache = bench::median_seconds(5, [&] {
    const fs::path objects = work.make_dir("objects" + std::to_string(run));
    const fs::path partials = work.make_dir("partial-assets" + std::to_string(run));
    ++run;
    last = fetch_all(client, objects, partials);
  });
  if (last.found != kAssets) {
    std::fprintf(stderr, "asset cache: %d of %d found; first failure: %s\n", last.found, kAssets, last.first_error.c_str());
    return 1;
  }
  const double reference = bench::median_seconds(5, [&] {
    fs::remove_all(work / "curl-out");
    if (std::system(curl.c_str()) != 0) std::abort();
  });
  const double mib = static_cast<double>(kAssets) * kAssetBytes / (1 << 20);
  std::printf("600 unpinned assets of 256 KiB (%.0f MiB), 6 at a time from nginx over TLS: asset cache %.1f ms, "
              "curl --parallel --parallel-max 6 %.1f ms, ratio %.2f (aim: at most 1.3)\n",
              mib, cache * 1e3, reference * 1e3, cache / reference);

  // The same cache again (the last cold run's folders): every asset has a receipt, so every
  // request carries If-None-Match and nginx answers 304.
  const fs::path objects = work / ("objects" + std::to_string(run - 1));
  const fs::path partials = work / ("partial-assets" + std::to_string(run - 1));
  const std::size_t logged_before = nginx.requests().size();
  const auto start = std::chrono::steady_clock::now();
  const Pass again = fetch_all(client, objects, partials);
  const double revalidate = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto logged = nginx.wait_for_requests(logged_before + kAssets);
  std::size_t requests = 0;
  std::size_t not_modified = 0;
  std::uint64_t body_bytes = 0;
  for (std::size_t i = logged_before; i < logged.size(); ++i) {
    ++requests;
    not_modified += logged[i].status == 304 ? 1 : 0;
    body_bytes += logged[i].body_bytes;
  }
  std::printf("second pass, all revalidated: %d of %d found in %.1f ms; requests sent %zu (304: %zu), "
              "body bytes received %llu, bytes re-read from disk %llu (%.0f MiB)\n",
              again.found, kAssets, revalidate * 1e3, requests, not_modified,
              static_cast<unsigned long long>(body_bytes), static_cast<unsigned long long>(again.bytes),
              static_cast<double>(again.bytes) / (1 << 20));
  return again.found == kAssets ? 0 : 1;
}
