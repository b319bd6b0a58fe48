// One object of 64 MiB and one of 512 MiB through `download_object` from nginx on loopback
// (TLS; HTTP/2, then HTTP/1.1 only), against `curl -o file` followed by `sync file` fetching the
// same file from the same server in the same run: the download's contract ends with the file
// flushed to the disk and its digest checked, so the reference ends with the file on the disk
// too. Each side runs a few times, interleaved, and the best time of each counts. Prints both
// times and the ratio (aim: at most 1.3), and the process's peak resident memory during one
// download of each size, which should not grow with the size.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "app/src/offline/object_download.hpp"
#include "base/crypto.hpp"
#include "bench/offline/bench_timing.hpp"
#include "tests/support/nginx_server.hpp"
#include "tests/support/run_task.hpp"
#include "tests/support/temp_dir.hpp"

using namespace velmora;
using namespace velmora::offline;
namespace fs = std::filesystem;

namespace {

struct Object {
  std::string name;
  std::uint64_t size = 0;
  std::string sha256;
};

// Writes `size` bytes of a cheap pseudo-random stream (nothing to gain from compression)
// to `path` piece by piece, so the bench itself never holds the object; returns its digest.
std::string write_object(const fs::path& path, std::uint64_t size, std::uint64_t seed) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  Sha256 digest;
  std::string piece(std::size_t{1} << 20, '\0');
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::uint64_t written = 0; written < size; written += piece.size()) {
    for (std::size_t i = 0; i + 8 <= piece.size(); i += 8) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      std::memcpy(piece.data() + i, &state, 8);
    }
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - written));
    out.write(piece.data(), static_cast<std::streamsize>(length));
    digest.update(std::string_view(piece.data(), length));
  }
  if (!out) std::abort();
  return digest.finish_hex();
}

// The kernel's high-water mark of this process's resident memory, reset by `reset_peak_rss`.
double peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return -1;
}

void reset_peak_rss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

struct Site {
  const char* protocol;
  bool http2;
};

}  // namespace

int main(int argc, char** argv) {
  // "--runs N": the runs of each side per size (the best counts).
  const int runs = bench::runs_flag(argc, argv, 3);
  testing::TestCa ca;
  testing::TempDir work;
  const std::string root_pem = work.write("root.pem", ca.certificate_pem()).string();
  const fs::path ours_dir = work.make_dir("ours");
  const fs::path curl_dir = work.make_dir("curl");

  for (const Site site : {Site{"HTTP/2", true}, Site{"HTTP/1.1", false}}) {
    testing::NginxServer nginx(ca, {"site-a.test"}, {.access_log = false, .http2 = site.http2});
    std::vector<Object> objects;
    for (const std::uint64_t mib : {64u, 512u}) {
      Object object{std::string("o").append(std::to_string(mib)), std::uint64_t{mib} << 20, {}};
      fs::create_directories(nginx.root() / "objects");
      object.sha256 = write_object(nginx.root() / "objects" / object.name, object.size, mib);
      objects.push_back(object);
    }
    const std::string connect_to = "site-a.test:443:127.0.0.1:" + std::to_string(nginx.port());
    OfflineHttpOptions options;
    options.roots_pem = {ca.certificate_pem()};
    options.connect_to = {connect_to};

    for (const Object& object : objects) {
      const std::string url = "https://site-a.test/objects/" + object.name;
      const fs::path dest = ours_dir / object.sha256;
      const fs::path curl_file = curl_dir / object.name;
      const std::string curl = std::string("curl --silent --show-error --fail ") +
                               (site.http2 ? "--http2" : "--http1.1") + " --cacert '" + root_pem +
                               "' --connect-to " + connect_to + " -o '" + curl_file.string() + "' " + url +
                               " && sync '" + curl_file.string() + "'";
      auto download = [&] {
        // A new client each time: curl opens a new connection too.
        const HttpClient client = offline_http_client(options).value();
        auto transfer = std::make_shared<Transfer>();
        auto done = testing::run_task(
            download_object(client, transfer, url, dest, object.sha256, object.size, false), 2);
        if (!done || !*done) {
          std::fprintf(stderr, "download failed: %s\n", done ? "missing" : done.error().c_str());
          std::exit(1);
        }
      };
      double ours = std::numeric_limits<double>::max();
      double reference = std::numeric_limits<double>::max();
      double peak = 0;
      for (int run = 0; run < runs; ++run) {
        fs::remove(dest);
        fs::remove(curl_file);
        ::sync();
        reset_peak_rss();
        ours = std::min(ours, bench::seconds(download));
        peak = std::max(peak, peak_rss_mib());
        ::sync();
        reference = std::min(reference, bench::seconds([&] {
                               if (std::system(curl.c_str()) != 0) std::exit(1);
                             }));
      }
      std::printf(
          "%s, %3llu MiB object from nginx over TLS: download_object %7.1f ms, curl -o + sync %7.1f ms, "
          "ratio %.2f (aim: at most 1.3); peak RSS during the download %.1f MiB\n",
          site.protocol, static_cast<unsigned long long>(object.size >> 20), ours * 1e3, reference * 1e3,
          ours / reference, peak);
      std::fflush(stdout);
      fs::remove(dest);
      fs::remove(curl_file);
    }
  }
  return 0;
}
