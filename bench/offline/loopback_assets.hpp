#pragma once
// What the asset benchmarks share: many assets of one size on nginx, the curl reference that
// fetches them six at a time, the offline client of the run's own root, and the tally of what
// nginx answered.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/src/offline/offline_http_client.hpp"
#include "tests/support/nginx_server.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_certs.hpp"

namespace velmora::offline::bench {

/// Serves `count` assets of `size` bytes at `path(i)` (beginning with "/"), each different.
inline void put_assets(const testing::NginxServer& nginx, int count, std::size_t size,
                       const std::function<std::string(int)>& path) {
  std::string body(size, '\0');
  for (int i = 0; i < count; ++i) {
    for (std::size_t b = 0; b < size; ++b) body[b] = static_cast<char>((b * 2654435761u + i) >> 13);
    nginx.put(path(i).substr(1), body);
  }
}

/// "<host>:443:127.0.0.1:<port>" for the client and for curl.
inline std::string connect_to(std::string_view host, const testing::NginxServer& nginx) {
  return std::string(host) + ":443:127.0.0.1:" + std::to_string(nginx.port());
}

/// Writes curl's list of `urls` (each with its own output file) into `work` and gives the
/// command that fetches them with `--parallel --parallel-max 6`, trusting `ca`.
inline std::string curl_reference(const testing::TempDir& work, const testing::TestCa& ca, const std::string& connect,
                                  const std::vector<std::string>& urls) {
  const std::string root_pem = work.write("root.pem", ca.certificate_pem()).string();
  std::ofstream list(work / "curl.cfg");
  for (std::size_t i = 0; i < urls.size(); ++i) {
    std::string name = "a";  // built in steps: GCC 12 warns falsely on "a" + std::string
    name += std::to_string(i);
    list << "url = \"" << urls[i] << "\"\n";
    list << "output = \"" << (work / "curl-out" / name).string() << "\"\n";
  }
  return "curl --silent --show-error --no-progress-meter --fail --parallel --parallel-max 6 --create-dirs --cacert '" +
         root_pem + "' --connect-to " + connect + " --config '" + (work / "curl.cfg").string() + "'";
}

/// The wall time of one run of the `curl_reference` command, into an emptied output folder.
inline double time_curl_reference(const testing::TempDir& work, const std::string& curl) {
  std::filesystem::remove_all(work / "curl-out");
  const auto start = std::chrono::steady_clock::now();
  if (std::system(curl.c_str()) != 0) std::abort();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline HttpClient loopback_client(const testing::TestCa& ca, const std::string& connect) {
  OfflineHttpOptions options;
  options.roots_pem = {ca.certificate_pem()};
  options.connect_to = {connect};
  return offline_http_client(options).value();
}

struct Answers {
  std::size_t requests = 0;
  std::size_t not_modified = 0;
  std::uint64_t body_bytes = 0;
};

/// What nginx answered after the first `before` logged requests, once `expected` more are
/// logged (or its deadline passed).
inline Answers answers_since(const testing::NginxServer& nginx, std::size_t before, std::size_t expected) {
  Answers answers;
  const auto logged = nginx.wait_for_requests(before + expected);
  for (std::size_t i = before; i < logged.size(); ++i) {
    ++answers.requests;
    answers.not_modified += logged[i].status == 304 ? 1 : 0;
    answers.body_bytes += logged[i].body_bytes;
  }
  return answers;
}

}  // namespace velmora::offline::bench
