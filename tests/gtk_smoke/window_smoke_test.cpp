// The demo window on the real engine: what it paints, where its traffic goes, and its
// cookie store.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include <zlib.h>

#include "base/files.hpp"
#include "base/runtime.hpp"
#include "framework/src/core/scheme.hpp"
#include "tests/gtk_smoke/loopback_http.hpp"
#include "tests/gtk_smoke/smoke_fixture.hpp"

namespace velmora::testing {
namespace {

namespace fw = velmora::framework;

// Share of pixels close to the demo's reply block (#1f6feb).
double reply_block_share(const fw::WindowImage& image) {
  std::size_t close = 0;
  // Four bytes a pixel: red, green, blue, alpha. Alpha is not compared.
  const std::size_t pixels = image.rgba.size() / 4;
  for (std::size_t i = 0; i < pixels; ++i) {
    const auto* p = &image.rgba[i * 4];
    // Each channel may be off by at most 11, so red 0x1f (31) passes from 20 to 42; all three must
    // pass for the pixel to count.
    if (std::abs(p[0] - 0x1f) < 12 && std::abs(p[1] - 0x6f) < 12 && std::abs(p[2] - 0xeb) < 12) ++close;
  }
  // An image without pixels gives 0 and not a division by zero.
  return pixels ? static_cast<double>(close) / static_cast<double>(pixels) : 0.0;
}

// Distinct colours, counted up to a small cap.
std::size_t colour_count(const fw::WindowImage& image) {
  std::map<std::uint32_t, int> colours;
  // Stops at 64 colours, which keeps the map small on a photo-like frame; i + 3 keeps a trailing
  // partial pixel from being read past the end.
  for (std::size_t i = 0; i + 3 < image.rgba.size() && colours.size() < 64; i += 4) {
    // One key per colour, with alpha left out: the reply block's pixels become 0x1f6feb.
    colours[(image.rgba[i] << 16) | (image.rgba[i + 1] << 8) | image.rgba[i + 2]]++;
  }
  return colours.size();
}

TEST_F(GtkSmoke, DemoWindowScreenshotShowsTheRenderedReply) {
  start();
  const Report* rendered = wait_for_report("rendered");
  ASSERT_NE(rendered, nullptr) << "the demo page never rendered its reply";
  EXPECT_EQ(text_of(rendered->payload, "text"), "hello smoke");

  // Captures follow painted frames; the first ones may predate the web process's paint.
  std::optional<fw::WindowImage> shot;
  std::string last_error;
  auto& backend = gtk_backend(*app_);
  // A named std::function, because the callback has to start the next capture by calling this same
  // object; a lambda held in auto could not name itself.
  std::function<void()> capture = [&] {
    backend.capture_window("main", [&](Result<fw::WindowImage> image) {
      if (!image) {
        last_error = image.error();
      } else if (reply_block_share(*image) > 0.05 && colour_count(*image) > 2) {
        shot = std::move(*image);
      }
      // Only a frame that passed wakes the waiter. A failed capture or an unpainted frame asks for
      // another one, until the deadline ends the wait.
      if (shot) {
        waiter_->notify();
      } else {
        capture();
      }
    });
  };
  app_->post_main(capture);
  waiter_->run_until([&] { return shot.has_value(); }, kSmokeDeadline);
  ASSERT_TRUE(shot.has_value()) << "no painted frame showed the reply; last error: " << last_error;
  EXPECT_GE(shot->width, 360);
  EXPECT_GE(shot->height, 480);
}

// A square RGBA PNG of one colour, `size` pixels wide.
std::string png_icon(std::uint32_t size) {
  // PNG stores its integers with the high byte first: 16 becomes 00 00 00 10.
  const auto be32 = [](std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
  };
  const auto chunk = [&](std::string& out, std::string_view type, const std::string& data) {
    // The length counts the data alone, while the CRC below covers type and data. The empty IEND
    // chunk thus has length 0 but still a CRC over its four letters.
    be32(out, static_cast<std::uint32_t>(data.size()));
    const std::string tagged = std::string(type) + data;
    out += tagged;
    be32(out, static_cast<std::uint32_t>(
                  crc32(0, reinterpret_cast<const Bytef*>(tagged.data()), static_cast<uInt>(tagged.size()))));
  };
  std::string header;
  be32(header, size);
  be32(header, size);
  // The explicit 5 is needed: without it the string would end at the first zero byte and the
  // header would be short.
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, no interlace
  // Each row is a filter byte and four bytes a pixel; an icon of 16 gives 16 * (1 + 64) = 1040
  // bytes before compression.
  std::string rows;
  for (std::uint32_t y = 0; y < size; ++y) {
    rows.push_back('\0');  // no filter
    for (std::uint32_t x = 0; x < size; ++x) rows += std::string("\x1f\x6f\xeb\xff", 4);
  }
  std::string packed(compressBound(static_cast<uLong>(rows.size())), '\0');
  // In: the room in the buffer, which compressBound made large enough for the worst case. Out: the
  // bytes really written, to which the buffer is cut below so that no zero padding ends up in
  // IDAT.
  uLongf packed_size = packed.size();
  compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(rows.data()),
           static_cast<uLong>(rows.size()));
  packed.resize(packed_size);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

TEST_F(GtkSmoke, WindowIconsComeFromEmbeddedPngsAndABrokenOneIsSkipped) {
  // The last icon is cut after 40 bytes: the signature (8) and the whole IHDR chunk (25) survive,
  // and 7 bytes of the IDAT chunk. It looks like a PNG and states its size but has no pixels.
  options_.icons = {png_icon(16), "not a png", png_icon(48), png_icon(32).substr(0, 40)};
  start();
  auto widths = gtk_backend(*app_).icon_widths("main");
  ASSERT_TRUE(widths.has_value()) << widths.error();
  // Both broken entries are dropped, the good ones around them stay in the order given.
  EXPECT_EQ(*widths, (std::vector<int>{16, 48}));
  EXPECT_EQ(gtk_backend(*app_).icon_widths("other").error(), "window_gone");
}

TEST_F(GtkSmoke, WebViewTrafficGoesThroughTheConfiguredProxy) {
  // The proxy's thread notifies the waiter: it stops (and is joined) before the waiter and
  // the application go, so no late request of the engine's reaches a destroyed waiter.
  std::optional<LoopWaiter>* waiter = &waiter_;
  std::optional<LoopbackHttp> proxy;
  // The proxy must exist before start(), as its port goes into the options, but the waiter is made
  // only in start(). The callback therefore looks through a pointer to the optional and skips the
  // notice while it is empty.
  proxy.emplace(std::map<std::string, std::string>{}, [waiter] {
    if (*waiter) (*waiter)->notify();
  });
  options_.proxy = proxy->url();
  // Names under .invalid never resolve, so nothing real is contacted; https makes the engine ask
  // the proxy for a tunnel with CONNECT, on the default port 443.
  options_.start_url = "https://proxied.invalid/";
  start();
  const auto saw_connect = [&] {
    auto lines = proxy->request_lines();
    return std::find(lines.begin(), lines.end(), "CONNECT proxied.invalid:443 HTTP/1.1") != lines.end();
  };
  waiter_->run_until(saw_connect, kSmokeDeadline);
  EXPECT_TRUE(saw_connect()) << "the proxy saw " << proxy->request_lines().size() << " other requests";
  proxy.reset();
  waiter_.reset();
  app_.reset();
}

// Each of these would block the page or open something if the engine's default ran.
constexpr std::string_view kSilencedPage = R"html(<!doctype html><meta charset="utf-8">
<script>
  const out = { name: "silenced" };
  out.alert = String(alert("hello"));
  out.confirm = String(confirm("sure?"));
  out.prompt = String(prompt("name?", "x"));
  out.open = String(window.open("https://elsewhere.invalid/", "_blank"));
  // With fullscreen switched off the engine does not offer the API at all.
  const root = document.documentElement;
  out.fullscreen = typeof root.requestFullscreen + "/" + typeof root.webkitRequestFullscreen;
  window.__VELMORA_IPC__.invoke("report", out);
</script>
)html";

// The page's dialog calls are synchronous and its report is the last statement, so a dialog that
// stayed open would hold the report back until the deadline.
TEST_F(GtkSmoke, NativeDialogsNewWindowsAndElementFullscreenAreSilenced) {
  options_.app_pages["silenced.html"] = ServedFile{"text/html; charset=utf-8", std::string(kSilencedPage), {}};
  options_.start_url = fw::app_url("silenced.html");
  start();
  const Report* report = wait_for_report("silenced");
  ASSERT_NE(report, nullptr) << "the page never got past its dialogs";
  EXPECT_EQ(text_of(report->payload, "alert"), "undefined");
  EXPECT_EQ(text_of(report->payload, "confirm"), "false");
  // As if the user had cancelled: null, not the default text "x" the page offered.
  EXPECT_EQ(text_of(report->payload, "prompt"), "null");
  EXPECT_EQ(text_of(report->payload, "open"), "null");
  EXPECT_EQ(text_of(report->payload, "fullscreen"), "undefined/undefined");
}

// The outer optional tells whether the coroutine got that far, the Result inside it what the store
// answered. `error` keeps the last failed add or delete.
struct CookieOutcome {
  std::optional<Result<std::vector<fw::Cookie>>> after_add;
  std::optional<Result<std::vector<fw::Cookie>>> after_delete;
  std::string error;
};

// Parameters, not lambda captures: the coroutine outlives the expression that started it.
Task<void> round_trips(fw::WebViewRef view, fw::Cookie cookie, std::shared_ptr<CookieOutcome> outcome,
                       LoopWaiter* waiter) {
  // A failure is noted and the steps go on, so after_delete is set in the end and the test shows
  // the error instead of waiting for the deadline.
  if (auto added = co_await view.set_cookie(cookie); !added) outcome->error = added.error();
  auto replaced = cookie;
  replaced.value = "second";
  // Same name, domain and path as before, so this must replace the first cookie: the test expects
  // one entry, with the value "second".
  if (auto added = co_await view.set_cookie(replaced); !added) outcome->error = added.error();
  outcome->after_add = co_await view.cookies("https://site.invalid/");
  // The stored value differs from the one named here: deletion goes by name, domain, path.
  if (auto deleted = co_await view.delete_cookie(cookie); !deleted) outcome->error = deleted.error();
  outcome->after_delete = co_await view.cookies("https://site.invalid/");
  waiter->notify();
}

TEST_F(GtkSmoke, CookieStoreListsAddsAndDeletes) {
  start();
  auto outcome = std::make_shared<CookieOutcome>();
  auto view = app_->webview("main");
  ASSERT_TRUE(view.has_value());
  fw::Cookie cookie;
  cookie.name = "velmora.session";
  cookie.value = "first";
  cookie.domain = "site.invalid";
  cookie.host_only = true;
  cookie.secure = true;
  cookie.http_only = true;
  cookie.same_site = fw::SameSite::lax;
  // In seconds: 604800 / 86400 = 7 days. The lifetime is what gives the listed cookie the expiry
  // checked below.
  cookie.max_age = 604800;
  spawn(round_trips(*view, cookie, outcome, &*waiter_));
  // after_delete is the last field the coroutine sets; once it is there, after_add is set too and
  // can be read without a check of its own.
  waiter_->run_until([&] { return outcome->after_delete.has_value(); }, kSmokeDeadline);
  ASSERT_TRUE(outcome->after_delete.has_value()) << "the cookie round trips never finished";
  EXPECT_EQ(outcome->error, "");
  ASSERT_TRUE(outcome->after_add->has_value()) << outcome->after_add->error();
  ASSERT_EQ((*outcome->after_add)->size(), 1u);
  const auto& listed = (*outcome->after_add)->front();
  EXPECT_EQ(listed.name, "velmora.session");
  EXPECT_EQ(listed.value, "second");
  EXPECT_EQ(listed.domain, "site.invalid");
  EXPECT_TRUE(listed.host_only);
  EXPECT_TRUE(listed.http_only);
  EXPECT_TRUE(listed.secure);
  EXPECT_EQ(listed.same_site, fw::SameSite::lax);
  EXPECT_TRUE(listed.expires.has_value());
  ASSERT_TRUE(outcome->after_delete->has_value()) << outcome->after_delete->error();
  EXPECT_TRUE((*outcome->after_delete)->empty());
}

Task<void> store_then_list(fw::WebViewRef view, std::optional<fw::Cookie> cookie,
                           std::shared_ptr<std::optional<Result<std::vector<fw::Cookie>>>> listed, LoopWaiter* waiter) {
  if (cookie) {
    // The failure is passed on as the answer, so the waiting test ends at once and prints it.
    if (auto added = co_await view.set_cookie(*cookie); !added) {
      *listed = fail(added.error());
      waiter->notify();
      co_return;
    }
  }
  *listed = co_await view.cookies("https://site.invalid/");
  waiter->notify();
}

// The store is on disk: a cookie with a lifetime written by one run of the application is
// there for the next run on the same folders.
TEST_F(GtkSmoke, CookiesPersistAcrossRestarts) {
  fw::Cookie cookie;
  cookie.name = "velmora.kept";
  cookie.value = "v1";
  cookie.domain = "site.invalid";
  cookie.host_only = true;
  cookie.secure = true;
  cookie.max_age = 604800;
  // Both runs share the folders and options of the fixture. The second adds no cookie, so the one
  // it lists can only come from the first.
  for (const bool first_run : {true, false}) {
    SCOPED_TRACE(first_run ? "first run" : "second run");
    start();
    // New for each run, so the second wait cannot be satisfied by the first run's answer.
    auto listed = std::make_shared<std::optional<Result<std::vector<fw::Cookie>>>>();
    auto view = app_->webview("main");
    ASSERT_TRUE(view.has_value());
    spawn(store_then_list(*view, first_run ? std::optional(cookie) : std::nullopt, listed, &*waiter_));
    waiter_->run_until([&] { return listed->has_value(); }, kSmokeDeadline);
    ASSERT_TRUE(listed->has_value()) << "the cookie store never answered";
    ASSERT_TRUE(listed->value().has_value()) << listed->value().error();
    ASSERT_EQ(listed->value()->size(), 1u);
    EXPECT_EQ(listed->value()->front().value, "v1");
    // The waiter was built on the application and goes first; the application has to be gone
    // before the next start() opens the same folders.
    waiter_.reset();
    app_.reset();
    if (first_run) {
      // On disk, not only in a network process that might serve the next run from memory.
      const auto store = dir_.path() / "state" / "org.velmora.velmora.demo" / "webview" / "cookies.sqlite";
      std::string bytes;
      // SQLite may keep recent writes in the "-wal" file until a checkpoint moves them into the
      // database, so the name is searched for in both; a file that cannot be read is passed over.
      for (const auto* suffix : {"", "-wal"}) {
        if (auto part = read_file(store.string() + suffix)) bytes += *part;
      }
      ASSERT_NE(bytes.find("velmora.kept"), std::string::npos) << "no cookie in " << store;
    }
  }
}

}  // namespace
}  // namespace velmora::testing
