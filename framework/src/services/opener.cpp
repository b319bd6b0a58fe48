#include "framework/src/services/opener.hpp"

#include <boost/asio/post.hpp>
#include <system_error>

#include "base/runtime.hpp"
#include "framework/src/core/app.hpp"
#include "framework/src/services/spawn.hpp"

namespace velmora::framework {
namespace {

std::string file_uri(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path.string()) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                 c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

class SystemOpener final : public Opener {
 public:
  Result<void> open(const std::string& target) override {
    // A target starting with "-" would read as an option; xdg-open takes only a URL or a
    // path, so such a text can only be a relative path.
    std::string argument = !target.empty() && target.front() == '-' ? "./" + target : target;
    auto status = run_program({"xdg-open", argument});
    if (!status || *status != 0) return fail("open_failed");
    return {};
  }

  Result<void> reveal(const std::filesystem::path& file) override {
    std::error_code error;
    auto absolute = std::filesystem::absolute(file, error);
    if (error) return fail("reveal_failed");
    auto status = run_program({"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1",
                               "--object-path", "/org/freedesktop/FileManager1", "--method",
                               "org.freedesktop.FileManager1.ShowItems", "['" + file_uri(absolute) + "']", ""});
    if (status && *status == 0) return {};
    // No file manager on the bus: open the folder instead.
    auto folder = run_program({"xdg-open", absolute.parent_path().string()});
    if (!folder || *folder != 0) return fail("reveal_failed");
    return {};
  }
};

}  // namespace

std::shared_ptr<Opener> make_system_opener() { return std::make_shared<SystemOpener>(); }

void spawn_open_url(const App& app, std::string target) {
  asio::post(blocking_pool(), [app, target = std::move(target)] {
    try {
      (void)app.opener().open(target);
    } catch (...) {
      // The result is ignored, failures included.
    }
  });
}

}  // namespace velmora::framework
