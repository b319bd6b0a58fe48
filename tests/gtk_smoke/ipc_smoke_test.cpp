// The IPC object on the real engine: where it is injected, who can reach it, and how its
// rejections look to a page.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "framework/src/core/scheme.hpp"
#include "tests/gtk_smoke/smoke_fixture.hpp"

namespace velmora::testing {
namespace {

namespace fw = velmora::framework;

std::string fill(std::string text, std::string_view what, std::string_view with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

// Top page with a same-origin frame and a frame of another origin; it reports once both
// frames have told it what they found.
constexpr std::string_view kFramesPage = R"html(<!doctype html><meta charset="utf-8">
<script>
  const atStart = typeof window.__VELMORA_IPC__;
  const frames = {};
  window.addEventListener("message", (event) => {
    frames[event.data.where] = event.data;
    if (frames.same && frames.other) {
      window.__VELMORA_IPC__.invoke("report", { name: "frames", atStart, frames });
    }
  });
</script>
<iframe src="@SAME@frame.html?same"></iframe>
<iframe src="@OTHER@frame.html?other"></iframe>
)html";

// The frame of another origin tries every way to the IPC object or its relay.
constexpr std::string_view kFramePage = R"html(<!doctype html><meta charset="utf-8">
<script>
  const where = location.search.slice(1);
  const found = { where, ipc: typeof window.__VELMORA_IPC__, webkit: typeof window.webkit };
  const request = (name) => new CustomEvent("velmora-ipc-request",
      { detail: JSON.stringify({ id: 1000, cmd: "report", payload: { name } }) });
  if (where === "other") {
    try { parent.__VELMORA_IPC__.invoke("report", { name: "from-frame" }); found.parentInvoke = "called"; }
    catch (e) { found.parentInvoke = e.name; }
    try { parent.document.dispatchEvent(request("forged-in-parent")); found.parentEvent = "sent"; }
    catch (e) { found.parentEvent = e.name; }
    document.dispatchEvent(request("forged-in-frame"));
  }
  parent.postMessage(found, "*");
</script>
)html";

ServedFile html(std::string body) { return ServedFile{"text/html; charset=utf-8", std::move(body), {}}; }

TEST_F(GtkSmoke, IpcObjectExistsAtDocumentStartInTheTopFrameOnly) {
  options_.app_pages["frames.html"] =
      html(fill(fill(std::string(kFramesPage), "@SAME@", fw::app_base_url()), "@OTHER@",
                fw::scheme_base_url(kTestScheme)));
  options_.app_pages["frame.html"] = html(std::string(kFramePage));
  options_.test_scheme = [](fw::SchemeRequest, fw::SchemeResponder responder) {
    auto page = html(std::string(kFramePage));
    responder.respond(serve(&page));
  };
  options_.start_url = fw::app_url("frames.html");
  start();

  const Report* report = wait_for_report("frames");
  ASSERT_NE(report, nullptr) << "the top page never reported";
  EXPECT_EQ(report->caller_url, fw::app_url("frames.html"));
  EXPECT_EQ(text_of(report->payload, "atStart"), "object");
  const Json& frames = *report->payload.as_object().find("frames");
  const Json& same = *frames.as_object().find("same");
  const Json& other = *frames.as_object().find("other");
  EXPECT_EQ(text_of(same, "ipc"), "undefined") << "a same-origin sub-frame got its own IPC object";
  EXPECT_EQ(text_of(other, "ipc"), "undefined");
  EXPECT_EQ(text_of(other, "webkit"), "undefined") << "a sub-frame sees the message handlers";
  EXPECT_EQ(text_of(other, "parentInvoke"), "SecurityError");
  EXPECT_EQ(text_of(other, "parentEvent"), "SecurityError");
  for (const auto& name : commands_seen_) {
    EXPECT_TRUE(name != "from-frame" && name != "forged-in-parent" && name != "forged-in-frame")
        << "the frame of another origin got through as " << name;
  }
}

constexpr std::string_view kRejectPage = R"html(<!doctype html><meta charset="utf-8">
<script>
  const ipc = window.__VELMORA_IPC__;
  const calls = ["fail", "secret", "missing", "greet"];
  Promise.all(calls.map((cmd) => ipc.invoke(cmd, {}).then(
      (value) => ({ cmd, outcome: "resolved", value }),
      (error) => ({ cmd, outcome: "rejected", type: typeof error, isError: error instanceof Error,
                    text: String(error) }))))
    .then((rows) => ipc.invoke("report", { name: "rejections", rows }));
</script>
)html";

TEST_F(GtkSmoke, RejectionsArriveAsBareStrings) {
  options_.app_pages["reject.html"] = html(std::string(kRejectPage));
  options_.start_url = fw::app_url("reject.html");
  start();

  const Report* report = wait_for_report("rejections");
  ASSERT_NE(report, nullptr) << "the page never reported";
  struct Row {
    const char* label;
    std::string text;
  };
  const Row expected[] = {
      {"handler rejects", "save_not_found"},
      {"permission check refuses", "Command secret not allowed by ACL"},
      {"no handler takes it", "Command missing not found"},
      {"handler's argument error", "command greet missing required key name"},
  };
  const auto& rows = report->payload.as_object().find("rows")->as_array();
  ASSERT_EQ(rows.size(), std::size(expected));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expected[i].label);
    EXPECT_EQ(text_of(rows[i], "outcome"), "rejected");
    EXPECT_EQ(text_of(rows[i], "type"), "string");
    EXPECT_EQ(text_of(rows[i], "isError"), "false");
    EXPECT_EQ(text_of(rows[i], "text"), expected[i].text);
  }
}

// While the next page is still loading, the view's URL is already the new one; a message
// from the outgoing page must still carry that page's URL. The next page's request is held
// until the outgoing page, asked through the view, has invoked.
TEST_F(GtkSmoke, CallerUrlIsTheSendingDocumentsDuringAProvisionalLoad) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool reported = false;
  };
  auto gate = std::make_shared<Gate>();
  on_report_ = [gate](const std::string& name) {
    if (name != "provisional") return;
    std::lock_guard lock(gate->mutex);
    gate->reported = true;
    gate->opened.notify_all();
  };
  options_.app_pages["a.html"] = html(
      "<!doctype html><script>window.__VELMORA_IPC__.invoke('report', { name: 'a-ready' })</script>");
  // The handler runs on the blocking pool: it gets a thread-safe handle of the view, set
  // before the navigation that makes the request, never the fixture's application.
  auto view = std::make_shared<std::optional<fw::WebViewRef>>();
  options_.test_scheme = [gate, view](fw::SchemeRequest, fw::SchemeResponder responder) {
    // The load of this page has started: ask the page still shown to invoke.
    if (*view) (*view)->post_eval("window.__VELMORA_IPC__.invoke('report', { name: 'provisional' })");
    {
      std::unique_lock lock(gate->mutex);
      gate->opened.wait_for(lock, kSmokeDeadline, [&] { return gate->reported; });
    }
    auto page = html("<!doctype html><script>window.__VELMORA_IPC__.invoke('report', { name: 'next-ready' })</script>");
    responder.respond(serve(&page));
  };
  options_.start_url = fw::app_url("a.html");
  start();
  ASSERT_NE(wait_for_report("a-ready"), nullptr);

  const auto next = fw::scheme_base_url(kTestScheme) + "next.html";
  *view = app_->webview("main");
  ASSERT_TRUE(view->has_value());
  ASSERT_TRUE((*view)->navigate_now(next).has_value());
  const Report* report = wait_for_report("provisional");
  ASSERT_NE(report, nullptr) << "the outgoing page never invoked";
  EXPECT_EQ(report->view_url, next) << "the load was not provisional when the message arrived";
  EXPECT_EQ(report->caller_url, fw::app_url("a.html"));
  // The held request is answered before the application goes away.
  EXPECT_NE(wait_for_report("next-ready"), nullptr);
}

}  // namespace
}  // namespace velmora::testing
