// Writes the journeys' fixtures that come from the C++ test support:
//   e2e_fixture_writer backup <folder> <password>   an encrypted iPhone backup holding one save
//   e2e_fixture_writer adb <folder>                 a fake adb (<folder>/adb) playing one phone
//   e2e_fixture_writer site-cert <folder> <host>... a fresh test root (<folder>/root.pem) and a
//                                                   certificate for the hosts it signs
//                                                   (<folder>/site.pem, <folder>/site-key.pem)
//   e2e_fixture_writer trust <folder>               at build time, the trust of velmora_e2e: a
//                                                   test root (root.crt, root-key.pem) and a
//                                                   story-player key (player-key.pub, .pem)
//   e2e_fixture_writer issue <trust> <folder> <host>... a certificate of the trust folder's root
//                                                   for the hosts (site.pem, site-key.pem)
//   e2e_fixture_writer story-site <trust> <player> <folder>
//                                                   the site's own-story downloads under
//                                                   <folder>: the player release of the files
//                                                   in <player>, signed with the trust
//                                                   folder's key, and a story release of "jp"
// The save is the player of tests/saves/save_fixtures.hpp: id 51234567890, named after the
// source ("Backup Player", "Phone Player") so a journey sees which one it read.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/offline/player_record.hpp"
#include "base/crypto.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "core/src/adb/adb_text.hpp"
#include "core/src/saves/release.hpp"
#include "tests/offline/minisign_signer.hpp"
#include "tests/offline/zip_writer.hpp"
#include "tests/offline_queue/release_site.hpp"
#include "tests/saves/save_fixtures.hpp"
#include "tests/support/backup_fixture.hpp"
#include "tests/support/fake_adb.hpp"
#include "tests/support/test_certs.hpp"

namespace {

namespace fs = std::filesystem;
using velmora::Release;
using velmora::release_package_id;
using velmora::shell_quote;

constexpr std::string_view kPlayerId = "51234567890";

void write_encrypted_backup(const fs::path& folder, const std::string& password) {
  const std::string domain = "AppDomain-" + std::string(release_package_id(Release::jp));
  velmora::testing::BackupKeys keys;
  keys.password = password;
  velmora::testing::write_backup(folder,
                        {{std::string(40, 'a'), domain, "Documents/save/persist", velmora::testing::persist_json(kPlayerId)},
                         {std::string(40, 'b'), domain, "Documents/save/cache", velmora::testing::cache_json("Backup Player", 3)}},
                        &keys);
}

// One authorised phone with the game installed and its save folder readable, answered the
// way the device plugin asks.
void write_phone(const fs::path& folder) {
  const velmora::testing::FakeAdb adb(folder);
  const std::string package(release_package_id(Release::jp));
  const std::string files = "/sdcard/Android/data/" + package + "/files";
  const std::string save = files + "/0123456789abcdef";
  const auto shell = [](std::string command) { return std::vector<std::string>{"-s", "S1", "shell", std::move(command)}; };
  adb.respond({"devices", "-l"}, "List of devices attached\nS1 device usb:1-1 model:Pixel_7\n");
  adb.respond(shell("pm list packages"), "package:" + package + "\npackage:org.other\n");
  adb.respond(shell("ls -1p " + shell_quote(files)), "0123456789abcdef/\n");
  adb.respond(shell("ls -1p " + shell_quote(save)), "persist\ncache\n");
  const std::pair<std::string, std::string> documents[] = {{"persist", velmora::testing::persist_json(kPlayerId)},
                                                           {"cache", velmora::testing::cache_json("Phone Player", 4)}};
  for (const auto& [name, bytes] : documents) {
    const std::string path = save + "/" + name;
    adb.respond(shell("stat -c \"%s %Y\" " + shell_quote(path)), std::to_string(bytes.size()) + " 1700000000");
    adb.respond({"-s", "S1", "exec-out", "cat " + shell_quote(path)}, bytes);
  }
}

void write_text(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

std::string read_text(const fs::path& file) {
  auto text = velmora::read_file(file);
  if (!text) throw std::runtime_error("cannot read " + file.string());
  return std::move(*text);
}

// The key id of the end-to-end player key; any fixed byte, shown in the key and signatures.
constexpr std::uint8_t kPlayerKeyId = 0xe2;

// The root outlives the build that made it: ten years, not a test run's two days.
void write_trust(const fs::path& folder) {
  fs::create_directories(folder);
  const velmora::testing::TestCa ca("Velmora End-to-end Test Root", std::chrono::hours(24 * 3650));
  write_text(folder / "root-key.pem", ca.private_key_pem());
  write_text(folder / "root.crt", ca.certificate_pem());
  const velmora::offline::testing_support::MinisignSigner signer(kPlayerKeyId);
  write_text(folder / "player-key.pem", signer.secret_key_pem());
  write_text(folder / "player-key.pub", signer.public_key());
}

void issue_certificate(const fs::path& trust, const fs::path& folder, std::vector<std::string> hosts) {
  fs::create_directories(folder);
  const auto ca =
      velmora::testing::TestCa::load(read_text(trust / "root.crt"), read_text(trust / "root-key.pem"));
  const auto leaf = ca.issue(std::move(hosts));
  write_text(folder / "site.pem", leaf.certificate_pem);
  write_text(folder / "site-key.pem", leaf.private_key_pem);
}

void write_site_file(const fs::path& folder, const std::string& site_path, const std::string& bytes) {
  const fs::path file = folder / fs::path(site_path).relative_path();
  fs::create_directories(file.parent_path());
  write_text(file, bytes);
}

// The site's downloads as files by their site path: the player release ("latest.json", the
// manifest and its signature, and the archive by its digest) and the story release.
void write_story_site(const fs::path& trust, const fs::path& player, const fs::path& folder) {
  using namespace velmora::offline;
  using testing_support::ZipWriter;
  ZipWriter zip;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(player)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) zip.file(file.filename().string(), read_text(file));
  const std::string archive = zip.bytes();
  const Player offered{std::string(kPlayerSchema), "1.0-e2e", velmora::sha256_hex(archive), archive.size()};
  const std::string manifest = velmora::write_json(player_to_json(offered));
  const testing_support::MinisignSigner publisher(kPlayerKeyId, read_text(trust / "player-key.pem"));
  write_site_file(folder, "/downloads/story-player/v1/latest.json",
                  "[\"" + velmora::base64_encode(velmora::as_bytes(manifest)) + "\",\"" +
                      velmora::base64_encode(velmora::as_bytes(publisher.sign(manifest))) + "\"]");
  write_site_file(folder, "/downloads/story-player/" + offered.sha256 + ".zip", archive);
  testing_support::ReleaseSite release;
  release.episode = {{"api/v1/servers/jp/stories/e1", R"({"lines":["Kasumi: The stage is ours tonight."]})"},
                     {"media/bg/one.png", "PNG"}};
  for (const auto& [site_path, bytes] : release.files()) write_site_file(folder, site_path, bytes);
}

void write_site_certificate(const fs::path& folder, std::vector<std::string> hosts) {
  fs::create_directories(folder);
  const velmora::testing::TestCa ca;
  const auto leaf = ca.issue(std::move(hosts));
  write_text(folder / "root.pem", ca.certificate_pem());
  write_text(folder / "site.pem", leaf.certificate_pem);
  write_text(folder / "site-key.pem", leaf.private_key_pem);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view what = argc > 1 ? argv[1] : "";
  if (what == "backup" && argc == 4) {
    write_encrypted_backup(argv[2], argv[3]);
  } else if (what == "adb" && argc == 3) {
    write_phone(argv[2]);
  } else if (what == "site-cert" && argc > 3) {
    write_site_certificate(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  } else if (what == "trust" && argc == 3) {
    write_trust(argv[2]);
  } else if (what == "issue" && argc > 4) {
    issue_certificate(argv[2], argv[3], std::vector<std::string>(argv + 4, argv + argc));
  } else if (what == "story-site" && argc == 5) {
    write_story_site(argv[2], argv[3], argv[4]);
  } else {
    std::fputs(
        "usage: e2e_fixture_writer backup <folder> <password> | adb <folder> | site-cert <folder> <host>... "
        "|\n"
        "       trust <folder> | issue <trust> <folder> <host>... | story-site <trust> <player> <folder>\n",
        stderr);
    return 2;
  }
  return 0;
}
