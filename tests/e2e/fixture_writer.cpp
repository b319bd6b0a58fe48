// Writes the journeys' fixtures that come from the C++ test support:
//   e2e_fixture_writer backup <folder> <password>   an encrypted iPhone backup holding one save
//   e2e_fixture_writer adb <folder>                 a fake adb (<folder>/adb) playing one phone
//   e2e_fixture_writer site-cert <folder> <host>... a fresh test root (<folder>/root.pem) and a
//                                                   certificate for the hosts it signs
//                                                   (<folder>/site.pem, <folder>/site-key.pem)
// The save is the player of tests/saves/save_fixtures.hpp: id 51234567890, named after the
// source ("Backup Player", "Phone Player") so a journey sees which one it read.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/adb/adb_text.hpp"
#include "core/src/saves/release.hpp"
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
  } else {
    std::fputs("usage: e2e_fixture_writer backup <folder> <password> | adb <folder> | site-cert <folder> <host>...\n",
               stderr);
    return 2;
  }
  return 0;
}
