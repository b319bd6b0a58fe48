// Installing a source story of 600 unpinned assets of 256 KiB from nginx on loopback (TLS,
// HTTP/2), the whole install: the portable story, the catalog, batches of six through the
// asset cache, the document and the commit. The reference is `curl --parallel --parallel-max
// 6` fetching the same files from the same server in the same run. Prints both times and the
// ratio (aim: at most 1.3), then a reinstall into the same library where every asset answer
// is 304: the requests sent, the 304s, the body bytes nginx sent and the bytes re-read from
// disk to check the stored objects.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/src/offline/offline_state.hpp"
#include "app/src/offline_sources/source_story_install.hpp"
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
constexpr std::string_view kOrigin = "https://velmora.app";
constexpr std::string_view kStoryPath = "/api/v1/garupa/bestdori/jp/offline/event.1";

std::string asset_path(int i) { return "/api/v1/garupa/bestdori/jp/raw/assets/a" + std::to_string(i) + ".png"; }

struct Run {
  Result<void> result;
  std::uint64_t bytes = 0;  // the transfer's count: received or found complete
};

Run install(const std::shared_ptr<OfflineState>& state, const HttpClient& client) {
  auto transfer = std::make_shared<Transfer>();
  Run run{testing::run_task(install_source_story(state, client, std::string(kOrigin), {Provider::gbp, "jp"}, "gbp.jp",
                                                 "event.1", transfer)),
          0};
  run.bytes = transfer->bytes.load();
  return run;
}

}  // namespace

int main() {
  testing::TestCa ca;
  testing::NginxServer nginx(ca, {"velmora.app"});
  bench::put_assets(nginx, kAssets, kAssetBytes, asset_path);
  std::string story = R"({"schema":"velmora-portable-story-v1","story":{"files":[)";
  std::vector<std::string> urls;
  for (int i = 0; i < kAssets; ++i) {
    if (i > 0) story += ',';
    story += '"';
    story += asset_path(i);
    story += '"';
    urls.push_back(std::string(kOrigin) + asset_path(i));
  }
  nginx.put(std::string(kStoryPath.substr(1)), story + "]}}");
  nginx.put("api/v1/garupa/bestdori/jp/offline-catalog/event", R"([{"id":"event.1","title":"Bench"}])");

  testing::TempDir work;
  const std::string connect = bench::connect_to("velmora.app", nginx);
  const std::string curl = bench::curl_reference(work, ca, connect, urls);
  const HttpClient client = bench::loopback_client(ca, connect);

  // The two take turns, so both meet the machine in the same state; each keeps its median.
  constexpr int kRounds = 5;
  std::vector<double> install_times;
  std::vector<double> curl_times;
  std::shared_ptr<OfflineState> state;
  for (int round = 0; round < kRounds; ++round) {
    state = std::make_shared<OfflineState>(work / ("offline-" + std::to_string(round)), Library{});
    Run run;
    install_times.push_back(bench::seconds([&] { run = install(state, client); }));
    if (!run.result) {
      std::fprintf(stderr, "install failed: %s\n", run.result.error().c_str());
      return 1;
    }
    curl_times.push_back(bench::time_curl_reference(work, curl));
  }
  const double installing = bench::median(install_times);
  const double reference = bench::median(curl_times);
  std::printf("source story install of %d unpinned assets of 256 KiB (%.0f MiB) from nginx over TLS: install %.1f ms, "
              "curl --parallel --parallel-max 6 %.1f ms, ratio %.2f (aim: at most 1.3)\n",
              kAssets, static_cast<double>(kAssets) * kAssetBytes / (1 << 20), installing * 1e3, reference * 1e3,
              installing / reference);

  // The same library again: the catalog is stored, every asset has a receipt.
  const std::size_t logged_before = nginx.requests().size();
  const auto start = std::chrono::steady_clock::now();
  const Run again = install(state, client);
  const double reinstalling = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!again.result) {
    std::fprintf(stderr, "reinstall failed: %s\n", again.result.error().c_str());
    return 1;
  }
  const bench::Answers answers = bench::answers_since(nginx, logged_before, 1 + kAssets);
  std::printf("reinstall, every asset revalidated: %.1f ms; requests sent %zu (the story and %zu answered 304), "
              "body bytes received %llu, bytes re-read from disk %llu (%.0f MiB)\n",
              reinstalling * 1e3, answers.requests, answers.not_modified,
              static_cast<unsigned long long>(answers.body_bytes), static_cast<unsigned long long>(again.bytes),
              static_cast<double>(again.bytes) / (1 << 20));
  return 0;
}
