#pragma once
// The settings of one window with its one web view, as the backend receives them. The
// window and its web view carry the same label.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::framework {

struct Rgba {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct WindowSpec {
  std::string label;
  /// Absolute URL of the first page (for local pages: `app_url("index.html")`).
  std::string url;
  std::string title;
  int width = 800;   // inner size, logical pixels
  int height = 600;
  int min_width = 0;  // 0: no minimum
  int min_height = 0;
  /// Window and web-view background; none keeps the engine's default.
  std::optional<Rgba> background;
  /// Scripts injected at document start in the top frame only, in this order, after the
  /// framework's own IPC scripts (plugin scripts first, then the window's own).
  std::vector<std::string> init_scripts;
  /// Scripts injected like `init_scripts` (after them) but only on `script_origins`: never on
  /// the app origin or the custom schemes.
  std::vector<std::string> site_scripts;
  /// Origins ("https://host", no trailing slash) besides the app origin and the custom
  /// schemes on which the IPC object and `init_scripts` are injected. Pages of any other
  /// origin get neither.
  std::vector<std::string> script_origins;
  /// The window's icon in several sizes, each the bytes of a PNG file (embedded in the
  /// program). The toolkit picks the size it needs. Icons that fail to decode are skipped
  /// silently; none keeps the toolkit's default.
  std::vector<std::string> icons;
  /// HTTP proxy for the web view's traffic ("http://127.0.0.1:PORT"); none uses the system
  /// default. Custom schemes never go through it.
  std::optional<std::string> proxy;
};

}  // namespace velmora::framework
