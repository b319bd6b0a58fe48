// A page of a custom scheme on the real engine: its URL form, a secure context with working
// storage, requests that carry method, headers and body to the handler, and the
// Content-Security-Policy header it was served with.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/crypto.hpp"
#include "framework/src/core/scheme.hpp"
#include "tests/framework/streamed_files.hpp"
#include "tests/gtk_smoke/smoke_fixture.hpp"

namespace velmora::testing {
namespace {

namespace fw = velmora::framework;

// Must stand in the page byte for byte: the policy lists the hash of this text, so a space or line
// break added inside its script element would block it too.
constexpr std::string_view kAllowedInline = "window.allowedRan = true;";
constexpr std::string_view kBlockedInline = "window.blockedRan = true;";

// Each step has its own try, so a failure arrives as an "error: ..." text under its key and the
// report is still sent. "echo" is relative and resolves beside secure.html.
constexpr std::string_view kSecureScript = R"js((async () => {
  const out = { name: "secure", href: location.href, secure: window.isSecureContext,
                allowedRan: window.allowedRan === true, blockedRan: window.blockedRan === true };
  try { localStorage.setItem("k", "local-value"); out.local = localStorage.getItem("k"); }
  catch (e) { out.local = "error: " + e.name; }
  try { sessionStorage.setItem("k", "session-value"); out.session = sessionStorage.getItem("k"); }
  catch (e) { out.session = "error: " + e.name; }
  try {
    const response = await fetch("echo", { method: "POST", body: "hello-body",
        headers: { "X-Velmora-Session": "token-123", "Content-Type": "text/plain" } });
    out.echo = await response.text();
  } catch (e) { out.echo = "error: " + e; }
  await window.__VELMORA_IPC__.invoke("report", out);
})();
)js";

// A hash source of a Content-Security-Policy: the base64 of the script's raw digest. The single
// quotes are part of the syntax; without them the engine would not read it as a hash.
std::string csp_hash(std::string_view script) {
  const auto digest = sha256(script);
  return "'sha256-" + base64_encode(ByteView(digest.data(), digest.size())) + "'";
}

TEST_F(GtkSmoke, CustomSchemePageIsSecureKeepsStorageGetsBodiesAndHonoursItsPolicy) {
  // Written by the handler and read by the test body, both under the mutex, so nothing depends on
  // the thread a request is handled on.
  struct Seen {
    std::mutex mutex;
    std::vector<fw::SchemeRequest> echoes;
  };
  // Shared with the handler, which stays in options_ after the test body has returned; a late
  // request still finds the list alive.
  auto seen = std::make_shared<Seen>();
  const std::string page = "<!doctype html><meta charset=\"utf-8\"><script>" + std::string(kAllowedInline) +
                           "</script><script>" + std::string(kBlockedInline) +
                           "</script><script src=\"secure.js\"></script>";
  // 'self' admits secure.js and the hash admits the first inline script; the second matches
  // neither and is blocked. The fetch of "echo" falls under default-src, as no connect-src is
  // given.
  const std::string policy = "default-src 'self'; script-src 'self' " + csp_hash(kAllowedInline);
  options_.test_scheme = [seen, page, policy](fw::SchemeRequest request, fw::SchemeResponder responder) {
    const auto base = fw::scheme_base_url(kTestScheme);
    if (request.uri == base + "secure.html") {
      ServedFile file{"text/html; charset=utf-8", page, {{"Content-Security-Policy", policy}}};
      return responder.respond(serve(&file));
    }
    if (request.uri == base + "secure.js") {
      ServedFile file{"text/javascript", std::string(kSecureScript), {}};
      return responder.respond(serve(&file));
    }
    if (request.uri == base + "echo") {
      // Built before the request is moved into the list below; for the page's POST the text is
      // "POST hello-body".
      ServedFile file{"text/plain", request.method + " " + request.body, {}};
      {
        // Recorded before the answer goes out, so the request is in the list by the time the page
        // reports. The lock ends with this block and is not held while responding.
        std::lock_guard lock(seen->mutex);
        seen->echoes.push_back(std::move(request));
      }
      return responder.respond(serve(&file));
    }
    responder.respond(serve(nullptr));
  };
  options_.start_url = fw::scheme_base_url(kTestScheme) + "secure.html";
  start();

  const Report* report = wait_for_report("secure");
  ASSERT_NE(report, nullptr) << "the page never reported";
  const Json& out = report->payload;
  EXPECT_EQ(text_of(out, "href"), fw::scheme_base_url(kTestScheme) + "secure.html");
  EXPECT_TRUE(fw::is_scheme_url(kTestScheme, report->caller_url)) << report->caller_url;
  // The page sends a boolean here; text_of writes values that are not text as JSON, hence "true"
  // as a string.
  EXPECT_EQ(text_of(out, "secure"), "true");
  EXPECT_EQ(text_of(out, "local"), "local-value");
  EXPECT_EQ(text_of(out, "session"), "session-value");
  EXPECT_EQ(text_of(out, "allowedRan"), "true") << "the listed inline script did not run";
  // A key the page left out would read "<missing>", so "false" also proves that the page looked.
  EXPECT_EQ(text_of(out, "blockedRan"), "false") << "an inline script outside the policy ran";
  EXPECT_EQ(text_of(out, "echo"), "POST hello-body");

  std::lock_guard lock(seen->mutex);
  // Stops the test on an empty list, since front() below needs an element; a request delivered
  // twice fails here as well.
  ASSERT_EQ(seen->echoes.size(), 1u);
  const auto& echo = seen->echoes.front();
  EXPECT_EQ(echo.method, "POST");
  EXPECT_EQ(echo.body, "hello-body");
  // The page wrote the name as "X-Velmora-Session"; the lookup has to find it in lower case.
  ASSERT_NE(echo.header("x-velmora-session"), nullptr);
  EXPECT_EQ(*echo.header("x-velmora-session"), "token-123");
}

// Reports each body as its length and SHA-256, such as "5 2cf2...", so large bodies never travel
// through the report. A failed read stores "error" and the loop goes on to the next name.
constexpr std::string_view kMediaScript = R"js((async () => {
  const out = { name: "media" };
  const hex = (buffer) => Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, "0")).join("");
  for (const name of ["whole", "range", "deleted", "cut"]) {
    try {
      const response = await fetch("media/" + name);
      out[name + "Status"] = response.status;
      const body = await response.arrayBuffer();
      out[name] = body.byteLength + " " + hex(await crypto.subtle.digest("SHA-256", body));
    } catch (e) { out[name] = "error"; }
  }
  await window.__VELMORA_IPC__.invoke("report", out);
})();
)js";

// Streamed bodies through the engine's own reads: a body of several stream pieces and a range
// of one arrive whole, and so does a file deleted once open; a file cut short part-way makes
// the page's read fail, and the application goes on.
TEST_F(GtkSmoke, StreamedSchemeBodiesArriveWholeAndACutFileFailsTheRead) {
  const std::string page = "<!doctype html><meta charset=\"utf-8\"><script src=\"media.js\"></script>";
  options_.test_scheme = [page, media = dir_.path() / "media"](fw::SchemeRequest request,
                                                               fw::SchemeResponder responder) {
    const auto base = fw::scheme_base_url(kTestScheme);
    if (request.uri == base + "media.html") {
      ServedFile file{"text/html; charset=utf-8", page, {}};
      return responder.respond(serve(&file));
    }
    if (request.uri == base + "media.js") {
      ServedFile file{"text/javascript", std::string(kMediaScript), {}};
      return responder.respond(serve(&file));
    }
    // The 6 skips "media/", so a request for "media/whole" is served under the name "whole".
    if (request.uri.starts_with(base + "media/")) {
      return responder.respond(fw::testing::serve_streamed(media, request.uri.substr(base.size() + 6)));
    }
    responder.respond(serve(nullptr));
  };
  std::filesystem::create_directories(dir_.path() / "media");
  options_.start_url = fw::scheme_base_url(kTestScheme) + "media.html";
  start();

  const Report* report = wait_for_report("media");
  ASSERT_NE(report, nullptr) << "the page never reported";
  const Json& out = report->payload;
  const std::string content = fw::testing::streamed_content();
  const std::string range = content.substr(fw::testing::kStreamedRangeStart, fw::testing::kStreamedRangeLength);
  // Length and hash together: a differing length points to a truncated body, an equal one with
  // another hash to altered bytes.
  EXPECT_EQ(text_of(out, "whole"), std::to_string(content.size()) + " " + sha256_hex(content));
  EXPECT_EQ(text_of(out, "range"), std::to_string(range.size()) + " " + sha256_hex(range));
  EXPECT_EQ(text_of(out, "deleted"), std::to_string(content.size()) + " " + sha256_hex(content));
  // "cut" is fetched last and the report is sent after it, so the report's arrival shows that page
  // and application outlived the failed read.
  EXPECT_EQ(text_of(out, "cut"), "error");
}

}  // namespace
}  // namespace velmora::testing
