/*
 * Answers calls through files: the constructor writes a script, and respond() and hang() put files
 * beside it, named by a hash that the script computes again from its arguments. Answers can
 * therefore be added or replaced between calls. The script logs each call before the lookup, so
 * calls() also lists unscripted and hanging ones.
 */
#include "tests/support/fake_adb.hpp"

#include <fstream>
#include <sstream>

#include "base/crypto.hpp"
#include "base/files.hpp"

namespace velmora::testing {

namespace fs = std::filesystem;

namespace {

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

}  // namespace

FakeAdb::FakeAdb(fs::path folder) : folder_(std::move(folder)), path_(folder_ / "adb") {
  fs::create_directories(folder_);
  // Responses are filed under the SHA-256 of the arguments, one per line, so any argument
  // text (quotes, spaces) can be scripted without escaping it for the shell.
  write_text(path_, "#!/bin/sh\n"
                    "dir='" + folder_.string() + "'\n"
                    "printf '%s\\n' \"$*\" >> \"$dir/calls.log\"\n"
                    "key=$(printf '%s\\n' \"$@\" | sha256sum | cut -c1-64)\n"
                    "if [ -f \"$dir/$key.hang\" ]; then echo $$ > \"$dir/sleeper.pid\"; exec sleep 600; fi\n"
                    "if [ ! -f \"$dir/$key.code\" ]; then echo 'unknown command' >&2; exit 1; fi\n"
                    "cat \"$dir/$key.out\"\n"
                    "cat \"$dir/$key.err\" >&2\n"
                    "exit $(cat \"$dir/$key.code\")\n");
  fs::permissions(path_, fs::perms::owner_all);
}

// Must hash the same bytes as the script's printf: each argument followed by a newline, so
// "shell", "ls" becomes "shell\nls\n".
fs::path FakeAdb::key_path(const std::vector<std::string>& args, const char* suffix) const {
  std::string joined;
  for (const auto& arg : args) joined += arg + "\n";
  return folder_ / (sha256_hex(joined) + suffix);
}

void FakeAdb::respond(const std::vector<std::string>& args, const std::string& out, int code,
                      const std::string& err) const {
  write_text(key_path(args, ".out"), out);
  write_text(key_path(args, ".err"), err);
  // The script takes this file as the sign that an answer exists.
  write_text(key_path(args, ".code"), std::to_string(code));
}

// The script checks for this file first, so it wins over a respond() for the same arguments.
void FakeAdb::hang(const std::vector<std::string>& args) const { write_text(key_path(args, ".hang"), ""); }

std::vector<std::string> FakeAdb::calls() const {
  std::vector<std::string> lines;
  std::ifstream in(folder_ / "calls.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace velmora::testing
