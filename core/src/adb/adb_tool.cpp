#include "core/src/adb/adb_tool.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "core/src/adb/adb_child.hpp"
#include "core/src/adb/adb_text.hpp"
#include "core/src/saves/save_decoder.hpp"

namespace velmora {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Task<Result<AdbOutput>> collect(AdbChild& child) {
  auto executor = co_await asio::this_coro::executor;
  auto [order, out_error, out, err_error, err, wait_error, code] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, child.read_stdout(kUnlimited), asio::deferred),
          asio::co_spawn(executor, child.read_stderr(kUnlimited), asio::deferred),
          asio::co_spawn(executor, child.wait(), asio::deferred))
          .async_wait(asio::experimental::wait_for_all(), asio::deferred);
  (void)order;
  for (const auto& error : {out_error, err_error, wait_error}) {
    if (error) std::rethrow_exception(error);
  }
  if (!out) co_return fail(out.error());
  if (!err) co_return fail(err.error());
  if (!code) co_return fail(code.error());
  co_return AdbOutput{utf8_lossy(*out), utf8_lossy(*err), *code == 0};
}

Task<Result<std::string>> read_adb_stream(AdbChild& child) {
  auto bytes = co_await child.read_stdout(kMaxSaveBytes + 1);
  if (!bytes) co_return fail(bytes.error());
  if (bytes->size() > kMaxSaveBytes) co_return fail("save file exceeds the size limit");
  auto code = co_await child.wait();
  if (!code) co_return fail(code.error());
  if (*code != 0) co_return fail("read save");
  co_return std::move(*bytes);
}

}  // namespace

Result<fs::path> find_adb(const AdbSearch& search) {
  const auto env = search.env ? search.env : process_env;
  std::vector<fs::path> candidates;
  if (search.resource_folder) candidates.push_back(*search.resource_folder / "tools" / "adb" / "adb");
  if (auto path = env("PATH")) {
    std::string_view rest = *path;
    while (true) {
      const auto colon = rest.find(':');
      const auto entry = rest.substr(0, colon);
      if (!entry.empty()) candidates.push_back(fs::path(entry) / "adb");
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (auto home = env("ANDROID_HOME")) candidates.push_back(fs::path(*home) / "platform-tools" / "adb");
  if (auto root = env("ANDROID_SDK_ROOT")) candidates.push_back(fs::path(*root) / "platform-tools" / "adb");
  if (auto home = env("HOME")) candidates.push_back(fs::path(*home) / "Android/Sdk/platform-tools" / "adb");
  for (const auto& candidate : candidates) {
    std::error_code error;
    if (fs::is_regular_file(candidate, error)) return candidate;
  }
  return fail("adb_missing");
}

Task<Result<AdbOutput>> run_adb(const AdbTool& tool, std::vector<std::string> args) {
  auto child = AdbChild::start(co_await asio::this_coro::executor, tool.path, args, true);
  if (!child) co_return fail(child.error());
  auto outcome = co_await with_adb_timeout(tool, collect(*child));
  if (!outcome) co_return fail("connection timed out");
  co_return std::move(*outcome);
}

Task<Result<std::string>> adb_shell(const AdbTool& tool, std::string serial, std::string command) {
  // GCC 12 mishandles a braced list of string literals inside a co_await expression.
  std::vector<std::string> args{"-s", std::move(serial), "shell", std::move(command)};
  auto output = co_await run_adb(tool, std::move(args));
  if (!output) co_return fail(output.error());
  if (output->success) co_return std::move(output->stdout);
  if (ascii_lower(output->stderr).find("permission denied") != std::string::npos) {
    co_return fail("adb_access_denied");
  }
  co_return std::string();
}

Task<Result<std::string>> adb_copy_file(const AdbTool& tool, std::string serial, std::string phone_path) {
  const std::vector<std::string> args{"-s", std::move(serial), "exec-out", "cat " + shell_quote(phone_path)};
  auto child = AdbChild::start(co_await asio::this_coro::executor, tool.path, args, false);
  if (!child) co_return fail(child.error());
  auto outcome = co_await with_adb_timeout(tool, read_adb_stream(*child));
  if (!outcome) co_return fail("connection timed out");
  co_return std::move(*outcome);
}

}  // namespace velmora
