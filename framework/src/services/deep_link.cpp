/*
 * Recognises links in argument lists, keeps the current one, and writes the desktop entry that
 * routes a scheme to the program. The plugin reads the schemes and the start link into one
 * `DeepLinkState`; a later hand-off goes through `handle_args`, which applies the same matching,
 * replaces the stored link and then emits the event. Registration is a separate path:
 * `register_all` works out folder, program and name and passes them to
 * `register_deep_link_schemes`.
 */
#include "framework/src/services/deep_link.hpp"

#include <system_error>

#include "base/files.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "framework/src/core/app.hpp"
#include "framework/src/services/spawn.hpp"

namespace velmora::framework {
namespace {

// One argument of an Exec line: always quoted, with the characters that quoting does not
// protect escaped, then the backslashes doubled for the desktop file's string syntax, and
// "%" doubled so no path is read as a field code.
std::string exec_argument(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // This second pass has to run on the finished quoted text, since it doubles the backslashes the
  // first one added: `a$b` becomes `"a\$b"`, then `"a\\$b"`, and a lone backslash ends up as four.
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out += "\\\\";
    else if (c == '%') out += "%%";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// A relative or empty value counts as unset: with XDG_DATA_HOME=data and HOME=/home/u the result
// is /home/u/.local/share.
std::optional<std::filesystem::path> data_home(const EnvLookup& env) {
  if (auto base = env("XDG_DATA_HOME"); base && std::filesystem::path(*base).is_absolute()) return *base;
  if (auto home = env("HOME"); home && std::filesystem::path(*home).is_absolute()) {
    return std::filesystem::path(*home) / ".local" / "share";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> deep_link_from_args(const std::vector<std::string>& args,
                                               const std::vector<std::string>& schemes) {
  if (args.size() != 2) return std::nullopt;
  auto url = parse_url(args[1]);
  if (!url) return std::nullopt;
  std::string scheme = ascii_lower(url->scheme());
  for (const auto& registered : schemes) {
    if (scheme == registered) return args[1];
  }
  return std::nullopt;
}

std::string desktop_entry(std::string_view identifier, std::string_view name, const std::filesystem::path& program,
                          const std::vector<std::string>& schemes) {
  std::string mime;
  for (const auto& scheme : schemes) mime += "x-scheme-handler/" + scheme + ";";
  (void)identifier;
  // `%u` is added after escaping and outside the quotes, so its percent sign stays single and the
  // desktop replaces it with the URL.
  return "[Desktop Entry]\nType=Application\nName=" + std::string(name) + "\nExec=" + exec_argument(program.string()) +
         " %u\nTerminal=false\nNoDisplay=true\nMimeType=" + mime + "\n";
}

Result<void> register_deep_link_schemes(const std::filesystem::path& data_home, std::string_view identifier,
                                        std::string_view name, const std::filesystem::path& program,
                                        const std::vector<std::string>& schemes, bool run_tools) {
  auto applications = data_home / "applications";
  std::error_code error;
  std::filesystem::create_directories(applications, error);
  if (error) return fail(io_error_to_string(error));
  std::string file = std::string(identifier) + ".desktop";
  if (auto written = write_file_atomic(applications / file, desktop_entry(identifier, name, program, schemes)); !written) {
    return fail(written.error());
  }
  if (!run_tools) return {};
  // Keeps the first failure yet runs the remaining tools, so one scheme that xdg-mime rejects does
  // not stop the others or the database update.
  Result<void> outcome;
  for (const auto& scheme : schemes) {
    auto status = run_program({"xdg-mime", "default", file, "x-scheme-handler/" + scheme});
    if (outcome && (!status || *status != 0)) outcome = fail("xdg-mime failed");
  }
  auto status = run_program({"update-desktop-database", applications.string()});
  if (outcome && (!status || *status != 0)) outcome = fail("update-desktop-database failed");
  return outcome;
}

std::vector<std::string> DeepLinkState::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

Result<void> DeepLinkState::register_all(const App& app) const {
  const AppConfig& config = app.config();
  // Tests and development runs must not take over the desktop's handler for the scheme.
  if (!config.system_integration) return {};
  auto home = data_home(config.env);
  if (!home) return fail("data folder unknown: neither XDG_DATA_HOME nor HOME is set");
  std::error_code error;
  auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail(io_error_to_string(error));
  // With no dot, `rfind` gives npos and adding 1 wraps to 0, so the whole identifier is used;
  // `org.example.game` gives `game`.
  std::string name = config.identifier.substr(config.identifier.rfind('.') + 1);
  return register_deep_link_schemes(*home, config.identifier, name, program, schemes_);
}

bool DeepLinkState::handle_args(const App& app, const std::vector<std::string>& args) {
  auto link = deep_link_from_args(args, schemes_);
  if (!link) return false;
  {
    // The lock ends with this block, before the emit: a listener that calls `current` on this
    // thread would otherwise block on the mutex held here.
    std::lock_guard lock(mutex_);
    current_ = {*link};
  }
  std::string payload;
  JsonWriter(payload).begin_array().string(*link).end_array();
  app.events().emit(kDeepLinkEvent, std::move(payload));
  return true;
}

Plugin deep_link_plugin() {
  return Plugin{"deep-link",
                [](App& app) -> Result<void> {
                  std::vector<std::string> schemes;
                  const Json* list = app.plugin_settings("deep-link").find("desktop");
                  list = list != nullptr ? list->find("schemes") : nullptr;
                  if (list != nullptr && list->is_array()) {
                    for (const Json& scheme : list->as_array()) {
                      // Lowered to suit the exact comparison in `deep_link_from_args`; entries
                      // that are not strings are skipped.
                      if (scheme.is_string()) schemes.push_back(ascii_lower(scheme.as_string()));
                    }
                  }
                  std::vector<std::string> start;
                  // Must come before the next line moves `schemes` away.
                  if (auto link = deep_link_from_args(app.config().args, schemes)) start.push_back(*link);
                  app.manage(std::make_shared<DeepLinkState>(std::move(schemes), std::move(start)));
                  return {};
                },
                {}};
}

}  // namespace velmora::framework
