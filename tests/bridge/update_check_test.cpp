// The update check through "checkAppUpdate", on fake fetches: single flight, endpoint order,
// and a package whose signature does not verify never reaching the install step.
#include "app/src/bridge/update_check.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "base/crypto.hpp"
#include "tests/bridge/bridge_app.hpp"

namespace velmora::bridge::testing {
namespace {

// Key and signature share this id, so a forged signature cannot be refused merely for naming
// another key.
const std::string kKeyId = "\x01\x02\x03\x04\x05\x06\x07\x08";

/// A well-formed minisign public key (the updater's Base64 form) of random key bytes.
std::string pubkey() {
  // The decoded key is 42 bytes: a 2-byte algorithm mark, the 8-byte key id and 32 key bytes.
  std::string raw = "Ed" + kKeyId + std::string(as_text(random_bytes(32)));
  std::string file = "untrusted comment: minisign public key\n" + base64_encode(as_bytes(raw)) + "\n";
  // The whole file is encoded again, so the key line inside ends up in Base64 twice.
  return base64_encode(as_bytes(file));
}

/// A well-formed signature file by the same key id whose signatures are random bytes.
std::string forged_signature() {
  // "ED" is minisign's mark for a signature over the hashed file. With the 8-byte id and 64
  // signature bytes this makes 74 bytes.
  std::string raw = "ED" + kKeyId + std::string(as_text(random_bytes(64)));
  // The four lines follow minisign's layout. The last is the global signature, which covers the
  // trusted comment as well.
  std::string file = "untrusted comment: signature\n" + base64_encode(as_bytes(raw)) +
                     "\ntrusted comment: timestamp:1\n" + base64_encode(random_bytes(64)) + "\n";
  return base64_encode(as_bytes(file));
}

std::string manifest(std::string_view version, std::string_view signature) {
  // The values are pasted in without JSON escaping, which is fine for version numbers and Base64
  // but not for text with quotes or backslashes.
  return R"({"schema":"velmora-update-v1","version":")" + std::string(version) +
         R"(","platforms":{"linux-x86_64":{"url":"https://velmora.app/downloads/app/velmora.AppImage",)"
         R"("signature":")" + std::string(signature) + R"(","format":"appimage"}}})";
}

// Fetching, prompting and installing are replaced by recording fakes, while version comparison and
// signature verification remain the service's own. Tests judge a check by its answer and by which
// fakes were reached.
class UpdateCheckTest : public BridgeApp {
 protected:
  /// Builds with a service whose manifest fetch answers from `manifests` (missing: "status"),
  /// and waits on `gate` first while `hold` is set.
  void build_with(std::map<std::string, std::string> manifests, std::string key = pubkey()) {
    UpdateServiceOptions options;
    // The last value is the running version, so a manifest for 0.4.3 is current while 0.4.4 and
    // 0.5.0 count as newer.
    options.config = {{}, std::move(key), "0.4.3"};
    options.fetch_manifest = [this, manifests = std::move(manifests)](std::string url) -> Task<Result<std::string>> {
      {
        // The lock covers only the list and is released before the wait below, so asked_urls() can
        // still be called while a check is held.
        std::lock_guard lock(mutex);
        asked.push_back(url);
      }
      if (hold) co_await gate.sleep(std::chrono::hours(1));
      auto found = manifests.find(url);
      // An address missing from the map fails, which is what sends the service on to its next
      // endpoint.
      if (found == manifests.end()) co_return fail("status");
      co_return found->second;
    };
    options.fetch_package = [this](std::string url) -> Task<Result<std::string>> {
      {
        std::lock_guard lock(mutex);
        // Package addresses go into the same list as manifest addresses, so a test can tell
        // whether a download took place and in what order.
        asked.push_back(url);
      }
      co_return std::string("package bytes");
    };
    options.confirm = [this](const framework::UpdateManifest&, std::string locale) -> Task<bool> {
      {
        std::lock_guard lock(mutex);
        prompted_in = locale;
      }
      co_return accept;
    };
    options.install = [this](const framework::VerifiedUpdate&) -> Result<void> {
      ++installs;
      // The fake install always succeeds, so an "install_failed" answer must come from a step
      // before it.
      return {};
    };
    service = std::make_shared<UpdateService>(std::move(options));
    build([this](BridgeEnv& e) {
      e.updates = service;
      // Makes the second origin the current one, so its manifest address is asked first.
      e.remembered_origin = [] { return std::optional<std::string>("https://cn.velmora.app"); };
    });
  }

  std::vector<std::string> asked_urls() {
    std::lock_guard lock(mutex);
    return asked;
  }

  Result<Json> check() { return call(local_page("index.html"), "checkAppUpdate"); }

  std::shared_ptr<UpdateService> service;
  std::mutex mutex;
  std::vector<std::string> asked;
  std::string prompted_in;
  std::atomic<bool> hold{false};
  std::atomic<bool> accept{true};
  std::atomic<int> installs{0};
  ManualClock gate;
};

TEST(ReleaseFileUrlsTest, CurrentOriginThenTheOtherThenTheReleaseHost) {
  EXPECT_EQ(release_file_urls("https://cn.velmora.app", "updater.json"),
            (std::vector<std::string>{"https://cn.velmora.app/downloads/app/latest/updater.json",
                                      "https://velmora.app/downloads/app/latest/updater.json",
                                      std::string(kReleaseDownloadBase) + "updater.json"}));
  // With the main origin current the first two places swap, so the second entry is now the other
  // origin.
  EXPECT_EQ(release_file_urls("https://velmora.app", "x.bin").at(1), "https://cn.velmora.app/downloads/app/latest/x.bin");
}

TEST_F(UpdateCheckTest, EndpointsAreTriedInOrderUntilOneAnswers) {
  const std::string last = std::string(kReleaseDownloadBase) + "updater.json";
  // Only the last of the three addresses answers, so the check has to get past two failures. The
  // random signature does not matter because an equal version is never downloaded.
  build_with({{last, manifest("0.4.3", forged_signature())}});
  EXPECT_FALSE(service->started());
  EXPECT_EQ(check(), Json("current"));
  EXPECT_EQ(asked_urls(), release_file_urls("https://cn.velmora.app", "updater.json"));
  EXPECT_TRUE(service->started());
  EXPECT_TRUE(service->mark_started()) << "a check that began counts as started";
}

TEST_F(UpdateCheckTest, NoEndpointAnsweringIsUnavailable) {
  build_with({});
  EXPECT_EQ(check(), Json("unavailable"));
  EXPECT_EQ(asked_urls().size(), 3u);
}

TEST_F(UpdateCheckTest, AnUnusableKeyIsUnavailableWithoutFetching) {
  build_with({}, "not a key");
  EXPECT_EQ(check(), Json("unavailable"));
  EXPECT_TRUE(asked_urls().empty());
}

TEST_F(UpdateCheckTest, ASecondCheckWhileOneRunsIsBusy) {
  build_with({});
  // Must be set before the call starts, since the fake fetch reads it as it runs.
  hold = true;
  auto first = backend->invoke("main", local_page("index.html"), "bridge",
                               parse_json(R"({"method":"checkAppUpdate","args":{}})").value());
  // Once the first check sleeps at the gate it is certainly in progress, so the second one cannot
  // win the race.
  ASSERT_TRUE(backend->run_until([&] { return gate.sleepers() > 0; }));
  EXPECT_EQ(check(), Json("busy"));
  EXPECT_EQ(asked_urls().size(), 1u) << "the busy check fetched nothing";
  // Cleared before the clock moves. Otherwise the fetch of the next endpoint would start a new
  // one-hour sleep and the first check would not finish.
  hold = false;
  gate.advance(std::chrono::hours(2));
  ASSERT_TRUE(backend->run_until([&] { return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(first.get(), Json("unavailable"));
  // The flag is free again.
  EXPECT_EQ(check(), Json("unavailable"));
}

TEST_F(UpdateCheckTest, AForgedSignatureIsNeverInstalled) {
  const std::string first = "https://cn.velmora.app/downloads/app/latest/updater.json";
  // 0.4.4 is newer than the running 0.4.3, so the check goes on through prompt and download to
  // verification.
  build_with({{first, manifest("0.4.4", forged_signature())}});
  preferences["locale"] = Json("ja");
  EXPECT_EQ(check(), Json("install_failed"));
  EXPECT_EQ(installs, 0);
  EXPECT_EQ(prompted_in, "ja");
  // The package address comes last, which shows that the refusal happened after the download and
  // not before it.
  EXPECT_EQ(asked_urls().back(), "https://velmora.app/downloads/app/velmora.AppImage");
}

TEST_F(UpdateCheckTest, ADeclinedUpdateIsHandledWithoutDownloading) {
  const std::string first = "https://cn.velmora.app/downloads/app/latest/updater.json";
  build_with({{first, manifest("0.5.0", forged_signature())}});
  accept = false;
  EXPECT_EQ(check(), Json("handled"));
  // Only the manifest was fetched, so the prompt comes before any package download.
  EXPECT_EQ(asked_urls(), std::vector<std::string>{first});
  EXPECT_EQ(installs, 0);
  EXPECT_EQ(prompted_in, "en") << "no stored language: English";
}

}  // namespace
}  // namespace velmora::bridge::testing
