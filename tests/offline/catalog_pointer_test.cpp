/*
 * Tests how an offline story catalog is fetched from a fake site, and the document fetch beneath
 * it. A pointer, latest.json, names a release and the SHA-256 of a manifest; the fetch reads the
 * pointer, then the manifest under a path made from both values, and keeps the catalog in memory
 * and in library.json. The tests judge a fetch by its error text, by the paths the site was asked
 * for, and by what is left in memory and on disk. The second group fetches single documents to
 * check size, status, digest, certificate, time limit and cancelling.
 */
#include "app/src/offline/catalog_pointer.hpp"

#include <gtest/gtest.h>

#include "app/src/offline/fetch_document.hpp"
#include "base/crypto.hpp"
#include "base/files.hpp"
#include "tests/offline/fake_site.hpp"
#include "tests/offline/offline_fixture.hpp"
#include "tests/support/run_task.hpp"

namespace velmora::offline {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
using velmora::testing::run_task;

// "r-" and 20 lower-case hex digits. The rows with 19 digits, 21 digits or upper-case letters in
// PointerRulesGiveStoryReleaseWithoutASecondRequest each break this form.
constexpr std::string_view kRelease = "r-0123456789abcdef0123";

// `extra` goes in directly after the value of "common", so it must bring its own leading comma, as
// in `,"root_sha":"..."`. Every change to the text also changes its digest, and with it the
// manifest's path.
std::string catalog_text(std::string_view server = "jp", std::string common = std::string(64, 'c'),
                         std::string extra = {}) {
  return R"({"schema":"velmora-story-offline-v2","server":")" + std::string(server) + R"(","common":")" + common +
         R"(")" + extra + R"(,"packages":[{"id":"p1","title":["タイトル","Title"],"bytes":10,"episodes":[]}]})";
}

std::string pointer_text(const std::string& sha, std::string_view release = kRelease, std::string_view server = "jp",
                         std::string_view schema = kStoryOfflineSchema) {
  return R"({"schema":")" + std::string(schema) + R"(","server":")" + std::string(server) + R"(","releaseId":")" +
         std::string(release) + R"(","sha256":")" + sha + R"("})";
}

class CatalogPointer : public ::testing::Test {
 protected:
  FakeSite site;
  OfflineRoot root;
  // The members are initialized in the order they are declared, so `manifest` has to stay above
  // `digest`, which is computed from it.
  const std::string base = story_folder(kSiteOrigin, "jp");
  const std::string manifest = catalog_text();
  const std::string digest = sha256_hex(manifest);

  // The manifest's path is built from the fixture's `digest`, whatever body is passed. A different
  // body therefore gives a digest mismatch, and a test whose manifest has another digest must set
  // up its own routes.
  void publish(const std::string& pointer, const std::string& manifest_body) {
    site.route("/downloads/stories/jp/latest.json", FakeRoute{.body = pointer});
    site.route("/downloads/stories/jp/" + std::string(kRelease) + "/manifests/" + digest + ".json",
               FakeRoute{.body = manifest_body});
  }
  Result<std::pair<std::string, Catalog>> fetch(std::string server = "jp") {
    return run_task(fetch_catalog(base, std::move(server), root.state, site.client()));
  }
};

TEST_F(CatalogPointer, NewReleaseIsFetchedCheckedStoredAndSaved) {
  publish(pointer_text(digest), manifest);
  auto result = fetch();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->first, kRelease);
  // The manifest text has no root_sha member; the value comes from the digest the pointer gave.
  EXPECT_EQ(result->second.root_sha, digest);
  // The comparison covers order as well as number: first the pointer, then the manifest, and
  // nothing else.
  EXPECT_EQ(site.paths(), (std::vector<std::string>{"/downloads/stories/jp/latest.json",
                                                    "/downloads/stories/jp/" + std::string(kRelease) + "/manifests/" +
                                                        digest + ".json"}));
  for (const std::string& head : site.requests()) {
    EXPECT_NE(head.find("\r\nUser-Agent: VelmoraApp offline stories\r\n"), std::string::npos) << head;
  }
  // The file is parsed again, so this checks that the catalog survives being written and read, not
  // just that a file exists.
  auto saved = parse_library(read_file(root.root() / "library.json").value());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->catalogs.at("jp"), result->second);
}

TEST_F(CatalogPointer, MatchingRootShaSendsNoSecondRequestAndWritesNothing) {
  publish(pointer_text(digest), manifest);
  Catalog stored = deserialize_catalog(parse_json(manifest).value()).value();
  // Set by hand, because the parsed manifest carries no root_sha. This value equals the pointer's
  // sha256, and that match lets the fetch stop after the pointer.
  stored.root_sha = digest;
  root.state->library.lock()->catalogs.emplace("jp", stored);
  auto result = fetch();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->second, stored);
  // One path means only the pointer was read, and the absent library.json below shows that no save
  // took place.
  EXPECT_EQ(site.paths().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(root.root() / "library.json"));
}

// The stored catalog has the same content as the published one, but without a root_sha nothing
// ties it to the pointer's digest, so the manifest is requested as a second path.
TEST_F(CatalogPointer, StoredCatalogWithoutRootShaIsFetchedAgain) {
  publish(pointer_text(digest), manifest);
  root.state->library.lock()->catalogs.emplace("jp", deserialize_catalog(parse_json(manifest).value()).value());
  ASSERT_TRUE(fetch());
  EXPECT_EQ(site.paths().size(), 2u);
}

TEST_F(CatalogPointer, ManifestNamingItsOwnRootShaIsStoredUnderThePointersDigest) {
  const std::string own = catalog_text("jp", std::string(64, 'c'), R"(,"root_sha":")" + std::string(64, 'e') + "\"");
  // The digest covers the whole text, including the 64 "e" characters the manifest claims as its
  // root_sha. It differs from the fixture's `digest`, so the routes are set here instead of
  // through publish().
  const std::string own_digest = sha256_hex(own);
  site.route("/downloads/stories/jp/latest.json", FakeRoute{.body = pointer_text(own_digest)});
  site.route("/downloads/stories/jp/" + std::string(kRelease) + "/manifests/" + own_digest + ".json",
             FakeRoute{.body = own});
  auto result = fetch();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->second.root_sha, own_digest);
}

TEST_F(CatalogPointer, DigestMismatchLeavesTheStoredCatalog) {
  std::string changed = manifest;
  changed.back() = ' ';  // still the same JSON, one byte different
  publish(pointer_text(digest), changed);
  // This catalog has no root_sha that matches the pointer, so the fetch goes on to the manifest.
  // It must be unchanged afterwards, in memory and with no file written.
  Catalog stored;
  stored.server = "jp";
  root.state->library.lock()->catalogs.emplace("jp", stored);
  auto result = fetch();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "manifest_digest");
  EXPECT_EQ(root.state->library.lock()->catalogs.at("jp"), stored);
  EXPECT_FALSE(std::filesystem::exists(root.root() / "library.json"));
}

TEST_F(CatalogPointer, PointerRulesGiveStoryReleaseWithoutASecondRequest) {
  // Each row breaks a single rule and keeps the other fields valid, so the error can only come
  // from the field its label names.
  const std::pair<const char*, std::string> rows[] = {
      {"player schema", pointer_text(digest, kRelease, "jp", "velmora-story-player-v2")},
      {"other server", pointer_text(digest, kRelease, "intl")},
      {"upper-case release id", pointer_text(digest, "r-0123456789ABCDEF0123")},
      {"19 digits", pointer_text(digest, "r-0123456789abcdef012")},
      {"21 digits", pointer_text(digest, "r-0123456789abcdef01234")},
      {"63-character digest", pointer_text(digest.substr(1))},
  };
  for (const auto& [label, pointer] : rows) {
    SCOPED_TRACE(label);
    // A new site for each row starts the list of paths at zero; the count of 1 below then shows
    // that the manifest was not requested for this row.
    FakeSite fresh;
    fresh.route("/downloads/stories/jp/latest.json", FakeRoute{.body = pointer});
    auto result = run_task(fetch_catalog(base, "jp", root.state, fresh.client()));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "story_release");
    EXPECT_EQ(fresh.paths().size(), 1u);
  }
}

TEST_F(CatalogPointer, PointerArrayFormAndExtraMembersAreAccepted) {
  // The array holds the values without names, in the order schema, server, release id, sha256.
  publish(R"(["velmora-story-offline-v2","jp",")" + std::string(kRelease) + R"(",")" + digest + R"("])", manifest);
  ASSERT_TRUE(fetch());
  publish(R"({"note":[1],"schema":"velmora-story-offline-v2","server":"jp","releaseId":")" + std::string(kRelease) +
              R"(","sha256":")" + digest + R"("})",
          manifest);
  // The first fetch stored a catalog with this same digest. Without the clearing, the second fetch
  // would match it and return before reading the manifest.
  root.state->library.lock()->catalogs.clear();
  ASSERT_TRUE(fetch());
}

TEST_F(CatalogPointer, CatalogRulesGiveStoryCatalog) {
  // "common" is 64 characters long but in upper case. The pointer carries the right digest of this
  // text, so the digest check passes and the refusal comes from the catalog's own rules.
  const std::string upper = catalog_text("jp", std::string(64, 'C'));
  const std::string upper_digest = sha256_hex(upper);
  site.route("/downloads/stories/jp/latest.json", FakeRoute{.body = pointer_text(upper_digest)});
  site.route("/downloads/stories/jp/" + std::string(kRelease) + "/manifests/" + upper_digest + ".json",
             FakeRoute{.body = upper});
  auto result = fetch();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "story_catalog");
  EXPECT_TRUE(root.state->library.lock()->catalogs.empty());
}

TEST_F(CatalogPointer, RedirectIsNotFollowed) {
  site.route("/downloads/stories/jp/latest.json",
             FakeRoute{.status = 302, .reason = "Found", .headers = {"Location: /downloads/stories/jp/moved.json"},
                       .body = "moved"});
  // A valid pointer waits at the target, so a client that followed the redirect would show up as a
  // second path.
  site.route("/downloads/stories/jp/moved.json", FakeRoute{.body = pointer_text(digest)});
  auto result = fetch();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error(), "story_release");  // the redirect's body is not JSON
  EXPECT_EQ(site.paths(), std::vector<std::string>{"/downloads/stories/jp/latest.json"});
}

TEST_F(CatalogPointer, FailedSaveKeepsTheNewCatalogInMemory) {
  publish(pointer_text(digest), manifest);
  // A folder occupies the name library.writing, which makes the save fail. The fetch reports that
  // error, yet the catalog is already in memory and stays there.
  root.dir.make_dir("offline-stories/library.writing");
  auto result = fetch();
  ASSERT_FALSE(result);
  EXPECT_TRUE(root.state->library.lock()->catalogs.contains("jp"));
}

class OfflineClient : public ::testing::Test {
 protected:
  FakeSite site;

  // `path` is appended to the site's origin and so starts with a slash. Without `options` the
  // site's own client options are used.
  Result<std::string> fetch(const std::string& path, std::optional<std::string> digest = std::nullopt,
                            std::optional<OfflineHttpOptions> options = std::nullopt) {
    return run_task(fetch_document(site.client(options.value_or(site.client_options())),
                                   std::string(kSiteOrigin) + path, std::move(digest)));
  }
};

TEST_F(OfflineClient, DocumentSizeLimitAndStatuses) {
  // Exactly the limit: this body is accepted, and the same body with one more byte is refused.
  const std::string exact(kMaxDocumentBytes, 'x');
  site.route("/exact", FakeRoute{.body = exact});
  site.route("/over", FakeRoute{.body = exact + "x"});
  site.route("/empty", FakeRoute{.status = 204, .reason = "No Content"});
  site.route("/gone", FakeRoute{.status = 404, .reason = "Not Found", .body = "{}"});
  site.route("/broken", FakeRoute{.status = 503, .reason = "Busy"});
  EXPECT_EQ(fetch("/exact").value().size(), kMaxDocumentBytes);
  EXPECT_EQ(fetch("/over").error(), "manifest_size");
  // The digest is right for the oversized body, and the error is still the size: a matching digest
  // does not lift the limit.
  EXPECT_EQ(fetch("/over", sha256_hex(exact + "x")).error(), "manifest_size");
  // A 204 answer counts as success with an empty document, while 404 and 503 become errors that
  // carry the status number.
  EXPECT_EQ(fetch("/empty").value(), "");
  EXPECT_EQ(fetch("/gone").error(), "HTTP status 404");
  EXPECT_EQ(fetch("/broken").error(), "HTTP status 503");
}

TEST_F(OfflineClient, ExpectedDigestIsComparedExactly) {
  site.route("/doc", FakeRoute{.body = "{}"});
  std::string upper = sha256_hex("{}");
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF. The result is the same digest in upper case, which the comparison refuses.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(fetch("/doc", sha256_hex("{}")).value(), "{}");
  EXPECT_EQ(fetch("/doc", upper).error(), "manifest_digest");
}

TEST_F(OfflineClient, OnlyHttpsIsAccepted) {
  auto result = fetch_document(site.client(), "http://site-a.test/doc", std::nullopt);
  EXPECT_FALSE(run_task(std::move(result)));
  // The plain http address is refused before any request reaches the site.
  EXPECT_TRUE(site.requests().empty());
}

TEST_F(OfflineClient, UntrustedRootFailsTheHandshake) {
  OfflineHttpOptions options = site.client_options();
  // Replaces the trusted roots with an unrelated authority, so the site's certificate cannot be
  // verified. The handshake ends before HTTP starts, which is why the site sees no request.
  options.roots_pem = {velmora::testing::TestCa("Other Root").certificate_pem()};
  site.route("/doc", FakeRoute{.body = "{}"});
  EXPECT_FALSE(fetch("/doc", std::nullopt, options));
  EXPECT_TRUE(site.requests().empty());
}

TEST_F(OfflineClient, IdleLimitRestartsWithEveryPart) {
  OfflineHttpOptions options = site.client_options();
  // Ten bytes in parts of 2 make five parts, so /slow takes at least 300 + 4 × 250 = 1300 ms. That
  // is longer than the 1000 ms limit and would fail if the limit covered the whole transfer.
  options.idle_timeout = 1000ms;
  // The head comes late and the parts slowly, but never with a silence past the limit.
  site.route("/slow", FakeRoute{.body = "0123456789", .head_delay = 300ms, .part_size = 2, .part_delay = 250ms});
  site.route("/silent", FakeRoute{.body = "0123456789", .part_size = 5, .part_delay = 3000ms});
  // Here the silence comes before the first byte of the answer: the limit also covers the wait for
  // the head.
  site.route("/late-head", FakeRoute{.body = "0123456789", .head_delay = 3000ms});
  EXPECT_EQ(fetch("/slow", std::nullopt, options).value(), "0123456789");
  EXPECT_EQ(fetch("/silent", std::nullopt, options).error(), "read timed out");
  EXPECT_EQ(fetch("/late-head", std::nullopt, options).error(), "read timed out");
}

TEST_F(OfflineClient, CancelThroughTheTransferEndsWithPaused) {
  site.route("/long", FakeRoute{.body = std::string(4000, 'x'), .part_size = 1000, .part_delay = 200ms});
  auto transfer = std::make_shared<Transfer>();
  std::size_t received = 0;
  auto result = run_task(site.client()->get(
      OfflineHttpClient::Request{std::string(kSiteOrigin) + "/long", {}, transfer}, nullptr,
      [&](std::string_view chunk) -> Result<void> {
        received += chunk.size();
        // Set on the first chunk, while more of the four 1000-byte parts are still to come. The
        // callback itself returns success, so "paused" comes from the flag and not from a callback
        // error.
        transfer->cancelled.store(true);
        return {};
      }));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "paused");
  // Fewer than 4000 bytes shows that the transfer stopped midway instead of being reported as
  // paused after its end.
  EXPECT_LT(received, 4000u);
}

}  // namespace
}  // namespace velmora::offline
