#pragma once
// The product site of the story-source tests: nginx serving the site's files for the
// primary host "velmora.app" (real ETag, 304, Range and If-Range answers), with helpers to
// publish a gbp story of region "jp" and its files.
#include <memory>
#include <string>
#include <string_view>

#include "app/src/offline/offline_http_client.hpp"
#include "base/crypto.hpp"
#include "tests/support/nginx_server.hpp"
#include "tests/support/test_certs.hpp"

namespace velmora::offline::testing_support {

inline constexpr std::string_view kProductOrigin = "https://velmora.app";
/// The gbp archive's file folder on the site.
inline constexpr std::string_view kArchive = "/api/v1/garupa/bestdori/jp/raw/";

class SourceSite {
 public:
  explicit SourceSite(velmora::testing::NginxOptions options = {})
      : nginx_(std::make_unique<velmora::testing::NginxServer>(ca_, std::vector<std::string>{"velmora.app"},
                                                                std::move(options))) {}

  /// Serves `bytes` at the site path `path` (beginning with "/").
  void put(std::string_view path, std::string_view bytes) const { nginx_->put(std::string(path.substr(1)), bytes); }
  /// Serves `bytes` at the archive path `kArchive` + `relative`; gives that site path.
  std::string put_file(std::string_view relative, std::string_view bytes) const {
    const std::string path = std::string(kArchive) + std::string(relative);
    put(path, bytes);
    return path;
  }
  /// The portable story of gbp.jp `id`.
  void put_story(std::string_view id, std::string_view document) const {
    put("/api/v1/garupa/bestdori/jp/offline/" + std::string(id), document);
  }

  [[nodiscard]] HttpClient client() const {
    OfflineHttpOptions options;
    options.roots_pem = {ca_.certificate_pem()};
    options.connect_to = {"velmora.app:443:127.0.0.1:" + std::to_string(nginx_->port())};
    return offline_http_client(std::move(options)).value();
  }
  [[nodiscard]] velmora::testing::NginxServer& nginx() const { return *nginx_; }

 private:
  velmora::testing::TestCa ca_;
  std::unique_ptr<velmora::testing::NginxServer> nginx_;
};

/// A pin of `bytes` served at `url`, as JSON.
inline std::string pin_json(std::string_view url, std::string_view bytes) {
  return R"({"url":")" + std::string(url) + R"(","sha256":")" + sha256_hex(bytes) + R"(","bytes":)" +
         std::to_string(bytes.size()) + "}";
}

}  // namespace velmora::offline::testing_support
