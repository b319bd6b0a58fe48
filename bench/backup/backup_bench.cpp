// Unlocking an encrypted iPhone backup against the key derivation alone.
//
// A backup generated with the phone's usual parameters (10,000,000 rounds of PBKDF2 with
// SHA-256, then 10,000 rounds with SHA-1) and a few save files is read with the right
// password and with a wrong one. The reference is OpenSSL's PKCS5_PBKDF2_HMAC run for the
// same two derivations with the same password and salts: an unlock cannot take less, and
// anything it adds (a second derivation, work before the password is checked) shows in the
// ratio. A wrong password must be rejected after one pair of derivations.
//
// Runs are interleaved (reference, right password, wrong password, each run starting with the
// next of them) so that a busy machine skews them alike; the best and the median of each are
// printed with their ratios.
//
//   bench_backup [--runs N] [--sha256-rounds N] [--sha1-rounds N]
#include <openssl/evp.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/src/backup/backup_read.hpp"
#include "core/src/backup/property_list.hpp"
#include "core/src/saves/release.hpp"
#include "tests/support/backup_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  int runs = 3;
  std::uint32_t sha256_rounds = 10'000'000;
  std::uint32_t sha1_rounds = 10'000;
};

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const unsigned long value = std::max(1UL, std::strtoul(argv[i + 1], nullptr, 10));
    if (flag == "--runs") options.runs = static_cast<int>(value);
    else if (flag == "--sha256-rounds") options.sha256_rounds = static_cast<std::uint32_t>(value);
    else if (flag == "--sha1-rounds") options.sha1_rounds = static_cast<std::uint32_t>(value);
  }
  return options;
}

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Wall time and this thread's processor time of `body`; everything measured here runs on the
// calling thread, so the processor time is its whole work, less the waits of a busy machine.
struct Timing {
  double wall;
  double cpu;
};

Timing time_of(const std::function<void()>& body) {
  const auto start = Clock::now();
  const double cpu_start = thread_cpu_seconds();
  body();
  return {std::chrono::duration<double>(Clock::now() - start).count(), thread_cpu_seconds() - cpu_start};
}

struct Timings {
  std::vector<double> wall, cpu;
  void add(Timing t) {
    wall.push_back(t.wall);
    cpu.push_back(t.cpu);
  }
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double best(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

// The two derivations of an unlock, straight through OpenSSL.
void reference_derivation(const std::string& password, const velmora::Bytes& dpsl, const velmora::Bytes& salt,
                          const Options& options) {
  unsigned char key1[32], kek[32];
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), dpsl.data(), static_cast<int>(dpsl.size()),
                        static_cast<int>(options.sha256_rounds), EVP_sha256(), sizeof key1, key1) != 1 ||
      PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(key1), sizeof key1, salt.data(), static_cast<int>(salt.size()),
                        static_cast<int>(options.sha1_rounds), EVP_sha1(), sizeof kek, kek) != 1) {
    std::fprintf(stderr, "reference derivation failed\n");
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  velmora::testing::TempDir dir;
  const auto folder = dir.path() / "backup";

  velmora::testing::BackupKeys keys;
  keys.password = "correct horse battery staple";
  keys.sha256_rounds = options.sha256_rounds;
  keys.sha1_rounds = options.sha1_rounds;
  const std::string domain = "AppDomain-" + std::string(velmora::kReleases[0].package_id);
  std::vector<velmora::testing::BackupFile> files;
  for (int i = 0; i < 8; ++i) {
    const std::string id = std::string(38, 'a') + std::to_string(10 + i);
    files.push_back({id, domain, "Documents/save" + std::to_string(i), std::string(64 * 1024, static_cast<char>('a' + i))});
  }
  velmora::testing::write_backup(folder, files, &keys);

  // The salts, read back from the backup's own keybag.
  const auto manifest = velmora::read_plist_dict(folder / "Manifest.plist");
  const auto record = velmora::plist_data(velmora::plist_member(manifest->get(), "BackupKeyBag"));
  const auto keybag = velmora::parse_keybag(*record);
  const velmora::Bytes dpsl = keybag.header.at("DPSL"), salt = keybag.header.at("SALT");

  Timings reference, unlock, wrong;
  const std::function<void()> measures[] = {
      [&] { reference.add(time_of([&] { reference_derivation(keys.password, dpsl, salt, options); })); },
      [&] {
        unlock.add(time_of([&] {
          velmora::ScanResult scan = velmora::new_scan_result();
          if (!velmora::read_ios_backup(folder, keys.password, scan)) {
            std::fprintf(stderr, "the right password was refused\n");
            std::exit(1);
          }
        }));
      },
      [&] {
        wrong.add(time_of([&] {
          velmora::ScanResult scan = velmora::new_scan_result();
          const auto read = velmora::read_ios_backup(folder, std::string("wrong password"), scan);
          if (read || read.error() != velmora::BackupReadError::WrongPassword) {
            std::fprintf(stderr, "the wrong password was not refused as such\n");
            std::exit(1);
          }
        }));
      },
  };
  // Each run starts with another of the three, so none always runs first.
  for (int run = 0; run < options.runs; ++run) {
    for (int i = 0; i < 3; ++i) measures[(run + i) % 3]();
  }
  std::printf("backup unlock, PBKDF2 SHA-256 x %u then SHA-1 x %u, %zu files, %d runs: seconds best (median)\n",
              options.sha256_rounds, options.sha1_rounds, files.size(), options.runs);
  auto print = [&](const char* name, const Timings& t) {
    std::printf("  %-44s wall %.3f (%.3f), cpu %.3f (%.3f)", name, best(t.wall), median(t.wall), best(t.cpu),
                median(t.cpu));
    if (&t != &reference) {
      std::printf("; ratio wall %.3f (%.3f), cpu %.3f (%.3f)", best(t.wall) / best(reference.wall),
                  median(t.wall) / median(reference.wall), best(t.cpu) / best(reference.cpu),
                  median(t.cpu) / median(reference.cpu));
    }
    std::printf("\n");
  };
  print("OpenSSL PKCS5_PBKDF2_HMAC alone (reference)", reference);
  print("unlock and read, right password", unlock);
  print("wrong password refused", wrong);
  return 0;
}
