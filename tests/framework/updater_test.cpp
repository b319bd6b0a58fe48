/*
 * Tests the updater from signature check to installed file with no network. Signer makes fresh
 * keys and signature text, manifest_text puts such a signature into manifest JSON, and run drives
 * a coroutine to its end on an io_context of its own. The full path is check, download, then
 * install, and each stage needs the result of the one before. HTTP is replaced by a lambda, and
 * the install tests write real files to folders under the temporary directory that carry the
 * process id in their names.
 */
#include "framework/src/services/updater.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <map>

#include "base/files.hpp"

namespace velmora::framework {
namespace {

/// Makes minisign key and signature files with a fresh Ed25519 key, as the release tool would.
class Signer {
 public:
  // Only the first byte of the key id varies, while the key pair is new for each object. Two
  // Signers built with the same id therefore share the id but not the key.
  explicit Signer(std::uint8_t id) : key_id_{id, 1, 2, 3, 4, 5, 6, 7} {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &pkey_);
    EVP_PKEY_CTX_free(ctx);
  }
  ~Signer() { EVP_PKEY_free(pkey_); }

  /// Base64 of the public key file (the updater's "pubkey" form).
  std::string pubkey() const {
    Bytes raw = {'E', 'd'};
    raw.insert(raw.end(), key_id_.begin(), key_id_.end());
    // In and out value: OpenSSL needs the buffer size here on entry and writes back the number of
    // bytes used.
    std::size_t length = 32;
    std::uint8_t key[32];
    EVP_PKEY_get_raw_public_key(pkey_, key, &length);
    raw.insert(raw.end(), key, key + 32);
    // The key line holds 2 + 8 + 32 = 42 raw bytes: algorithm, key id, public key. It is Base64
    // already, and the return below encodes the whole two-line file once more.
    std::string file = "untrusted comment: minisign public key\n" + base64_encode(raw) + "\n";
    return base64_encode(as_bytes(file));
  }

  /// Signature file text; `prehash` selects "ED" (BLAKE2b-512 of the data) over "Ed".
  std::string sign(std::string_view data, bool prehash, std::string comment = "timestamp:1") const {
    Bytes message(data.begin(), data.end());
    if (prehash) {
      // Makes room for the 64-byte digest, which then replaces the data as the message to sign.
      message.assign(64, 0);
      unsigned int n = 0;
      EVP_Digest(data.data(), data.size(), message.data(), &n, EVP_blake2b512(), nullptr);
    }
    Bytes sig = raw_sign(message);
    Bytes raw = {'E', static_cast<std::uint8_t>(prehash ? 'D' : 'd')};
    raw.insert(raw.end(), key_id_.begin(), key_id_.end());
    raw.insert(raw.end(), sig.begin(), sig.end());
    // The second signature covers the 64 bytes of the first one followed by the trusted comment.
    // This ties the comment to the signature, so editing the comment alone makes verification
    // fail.
    Bytes global_message = sig;
    global_message.insert(global_message.end(), comment.begin(), comment.end());
    return "untrusted comment: signature\n" + base64_encode(raw) + "\ntrusted comment: " + comment + "\n" +
           base64_encode(raw_sign(global_message)) + "\n";
  }

 private:
  Bytes raw_sign(const Bytes& message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // No digest is named because Ed25519 hashes internally. OpenSSL supports it only through the
    // one-shot EVP_DigestSign, not through update calls.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, pkey_);
    Bytes sig(64);
    std::size_t length = sig.size();
    EVP_DigestSign(ctx, sig.data(), &length, message.data(), message.size());
    EVP_MD_CTX_free(ctx);
    return sig;
  }
  std::array<std::uint8_t, 8> key_id_;
  // Owned by this object and freed in the destructor. It must start as null so that
  // EVP_PKEY_keygen allocates the key.
  EVP_PKEY* pkey_ = nullptr;
};

TEST(Minisign, VerifiesAgainstTheConfiguredKeyOnly) {
  Signer release(1);
  Signer other(1);   // same key id, another key
  Signer stranger(9);
  auto key = parse_minisign_key(release.pubkey()).value();
  const std::string data = "the package bytes";
  std::string tampered_comment = release.sign(data, true);
  // Changes the comment text only and leaves both signature lines as they were, so the failure can
  // come only from the signature over the comment.
  tampered_comment.replace(tampered_comment.find("timestamp:1"), 11, "timestamp:2");
  struct Row {
    const char* label;
    std::string data;
    std::string signature;
    Result<std::string> expected;
  };
  // A success yields the trusted comment, a failure an error code. The same-id row passes the id
  // comparison and fails on the signature itself, while the stranger's id 9 is reported as a key
  // id mismatch.
  const Row rows[] = {
      {"prehashed ED", data, release.sign(data, true), std::string("timestamp:1")},
      {"plain Ed", data, release.sign(data, false), std::string("timestamp:1")},
      {"Base64 form of the file", data, base64_encode(as_bytes(release.sign(data, true))), std::string("timestamp:1")},
      {"changed data", data + "!", release.sign(data, true), fail("minisign_invalid")},
      {"other key with the same id", data, other.sign(data, true), fail("minisign_invalid")},
      {"another key id", data, stranger.sign(data, true), fail("minisign_key_id")},
      {"changed trusted comment", data, tampered_comment, fail("minisign_invalid")},
      {"not a signature", data, "hello", fail("minisign_signature")},
  };
  for (const Row& row : rows) EXPECT_EQ(verify_minisign(as_bytes(row.data), row.signature, key), row.expected) << row.label;
  EXPECT_EQ(parse_minisign_key("bm90IGEga2V5").error(), "minisign_key");
}

TEST(Semver, ComparisonTable) {
  struct Row {
    const char* a;
    const char* b;
    int expected;  // sign of a <=> b
  };
  // Number parts compare as numbers: 0.10.0 is above 0.9.9 because 10 > 9, though text order would
  // say otherwise. A pre-release sorts below its release, build metadata does not count, and a
  // leading "v" is accepted.
  const Row rows[] = {
      {"0.4.3", "0.4.3", 0},        {"0.4.4", "0.4.3", 1},        {"0.10.0", "0.9.9", 1},
      {"1.0.0-alpha", "1.0.0", -1}, {"1.0.0-alpha.1", "1.0.0-alpha", 1}, {"1.0.0-alpha.beta", "1.0.0-alpha.1", 1},
      {"1.0.0-beta.11", "1.0.0-beta.2", 1}, {"1.0.0-rc.1", "1.0.0-beta.11", 1}, {"1.0.0+build.1", "1.0.0", 0},
      {"v2.0.0", "1.99.99", 1},
  };
  for (const Row& row : rows) {
    auto order = compare_versions(parse_version(row.a).value(), parse_version(row.b).value());
    int sign = order < 0 ? -1 : order > 0 ? 1 : 0;
    EXPECT_EQ(sign, row.expected) << row.a << " vs " << row.b;
  }
  // Covers too few and too many parts, leading zeros in the core and in the pre-release, and empty
  // pre-release identifiers.
  for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "a.b.c", "1.2.3-a..b"}) {
    EXPECT_FALSE(parse_version(bad).has_value()) << bad;
  }
}

// The arguments are pasted into the JSON without escaping, so they must hold no quotes,
// backslashes or line breaks. A signature file has several lines and is therefore passed in as
// Base64.
std::string manifest_text(std::string version, std::string url, std::string signature, std::string format = "appimage") {
  return R"({"schema":"velmora-update-v1","version":")" + version + R"(","notes":"n","platforms":{"linux-x86_64":{"url":")" +
         url + R"(","signature":")" + signature + R"(","format":")" + format + R"("}}})";
}

TEST(UpdateManifest, ParsesOursAndRefusesTheRest) {
  // Parsing succeeds although this signature is far too short to be real: the signature is not
  // verified until the package bytes are at hand.
  auto manifest = parse_update_manifest(manifest_text("0.4.4", "https://dl.example/v.AppImage", "c2ln"));
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  EXPECT_EQ(manifest->version_text, "0.4.4");
  EXPECT_EQ(manifest->format, PackageFormat::appimage);
  struct Row {
    const char* label;
    std::string text;
    const char* error;
  };
  // A well-formed manifest without an entry for this platform gets its own code, update_platform,
  // apart from the code for a malformed one.
  const Row rows[] = {
      {"plain http download", manifest_text("0.4.4", "http://dl.example/v", "s"), "update_manifest"},
      {"bad version", manifest_text("four", "https://dl.example/v", "s"), "update_manifest"},
      {"unknown format", manifest_text("0.4.4", "https://dl.example/v", "s", "exe"), "update_manifest"},
      {"other platform only", R"({"schema":"velmora-update-v1","version":"1.0.0","platforms":{"windows-x86_64":{}}})",
       "update_platform"},
      {"wrong schema", R"({"schema":"x","version":"1.0.0","platforms":{}})", "update_manifest"},
      {"not json", "<html>", "update_manifest"},
  };
  for (const Row& row : rows) EXPECT_EQ(parse_update_manifest(row.text).error(), row.error) << row.label;
}

template <class T>
T run(Task<T> task) {
  boost::asio::io_context context;
  // Empty until the coroutine finishes, so T needs no default constructor.
  std::optional<T> out;
  boost::asio::co_spawn(context, [&]() -> Task<void> { out.emplace(co_await std::move(task)); }, boost::asio::detached);
  // Blocks until the coroutine has no work left. The lambda above can therefore capture locals by
  // reference, and the result is there to be moved out.
  context.run();
  return std::move(*out);
}

TEST(Updater, EndpointsInOrderThenDownloadVerifiedAndInstalled) {
  Signer release(3);
  const std::string package = "new AppImage bytes";
  std::map<std::string, Result<std::string>> site = {
      {"https://primary.example/updater.json", fail("http 503")},
      {"https://fallback.example/updater.json",
       manifest_text("0.4.4", "https://dl.example/v.AppImage", base64_encode(as_bytes(release.sign(package, true))))},
      {"https://dl.example/v.AppImage", package},
  };
  std::vector<std::string> asked;
  // Reads the map by reference, so a later change to site shows up in the next request. The url is
  // taken by value, which keeps it alive in the coroutine frame.
  Fetch fetch = [&](std::string url) -> Task<Result<std::string>> {
    asked.push_back(url);
    auto found = site.find(url);
    co_return found == site.end() ? Result<std::string>(fail("http 404")) : found->second;
  };
  UpdaterConfig config{{"https://primary.example/updater.json", "https://fallback.example/updater.json"},
                       release.pubkey(), "0.4.3"};
  auto found = run(check_for_update(config, fetch));
  ASSERT_TRUE(found.has_value()) << found.error();
  // There are two levels: the outer result tells whether the check worked, the inner optional
  // whether a newer version exists.
  ASSERT_TRUE(found->has_value());
  // Must be compared before the next run, because every fetch appends to the same list.
  EXPECT_EQ(asked, (std::vector<std::string>{"https://primary.example/updater.json",
                                             "https://fallback.example/updater.json"}));

  auto same = config;
  // Now equal to the offered 0.4.4, so the check succeeds with an empty optional instead of an
  // error.
  same.current_version = "0.4.4";
  EXPECT_FALSE(run(check_for_update(same, fetch)).value().has_value());

  auto verified = run(download_update(config, **found, fetch));
  ASSERT_TRUE(verified.has_value()) << verified.error();

  auto root = std::filesystem::temp_directory_path() / ("velmora-up-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  auto image = root / "velmora.AppImage";
  // Puts an older file in place, so the install has to replace it and not just create one.
  ASSERT_TRUE(write_file_atomic(image, "old").has_value());
  ASSERT_TRUE(install_update(*verified, {image, root / "downloads", {}}).has_value());
  EXPECT_EQ(read_file(image).value(), package);
  struct stat info{};
  ASSERT_EQ(::stat(image.c_str(), &info), 0);
  // The mask drops the file type bits. An AppImage is started directly, so the installed file
  // needs its execute bits.
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  // Without the path of a current image there is nothing to replace, so an AppImage package is
  // refused.
  EXPECT_EQ(install_update(*verified, {std::nullopt, root / "downloads", {}}).error(), "install_failed");

  // A package signed by someone else never reaches the install step.
  site["https://dl.example/v.AppImage"] = std::string("evil bytes");
  // The manifest in found still carries the signature of the first package, so the swapped bytes
  // fail verification during the download step.
  EXPECT_EQ(run(download_update(config, **found, fetch)).error(), "minisign_invalid");
  std::filesystem::remove_all(root);
}

TEST(Updater, DebIsWrittenAndHandedToTheOpener) {
  Signer release(4);
  const std::string package = "deb bytes";
  UpdateManifest manifest =
      parse_update_manifest(manifest_text("0.5.0", "https://dl.example/v.deb",
                                          base64_encode(as_bytes(release.sign(package, false))), "deb"))
          .value();
  // Verifies directly without a fetch, and with the plain "Ed" form where the test above used the
  // prehashed one.
  auto verified = verify_update(manifest, package, parse_minisign_key(release.pubkey()).value());
  ASSERT_TRUE(verified.has_value()) << verified.error();
  auto root = std::filesystem::temp_directory_path() / ("velmora-deb-" + std::to_string(::getpid()));
  std::vector<std::string> opened;
  // A deb needs no image path. The opener only records the file it is given, and the folder is not
  // created beforehand, so the install has to make it.
  InstallTarget target{std::nullopt, root, [&](const std::string& file) -> Result<void> {
                         opened.push_back(file);
                         return {};
                       }};
  ASSERT_TRUE(install_update(*verified, target).has_value());
  // The file name is built from the manifest's version. A mismatch must stop the test here, since
  // the next line reads opened[0].
  ASSERT_EQ(opened, std::vector<std::string>{(root / "velmora-0.5.0.deb").string()});
  EXPECT_EQ(read_file(opened[0]).value(), package);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace velmora::framework
