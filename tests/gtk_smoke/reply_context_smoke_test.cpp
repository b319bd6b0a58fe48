// Replies answered after their message's handler has returned: the script context a reply
// is built in must outlive it. The context the engine hands a message dies with its last
// reference, and the engine's script VM with it; a reply channel that kept that context
// let it go right after answering, from whatever the reply was answered in (once a crash
// after a folder chooser closed).
//
// The suite links with --wrap for webkit_script_message_reply_return_value, so every reply
// passes the wrapper below, which watches the context of the value it returns.
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <set>
#include <string>
#include <vector>

#include "framework/src/core/scheme.hpp"
#include "tests/gtk_smoke/smoke_fixture.hpp"

namespace {

// Main thread only, as every reply.
struct ReplyContexts {
  std::set<JSCContext*> watched;
  int replies = 0;
  int ended = 0;
};
ReplyContexts reply_contexts;

void context_ended(gpointer, GObject* context) {
  reply_contexts.watched.erase(reinterpret_cast<JSCContext*>(context));
  ++reply_contexts.ended;
}

}  // namespace

extern "C" {
void __real_webkit_script_message_reply_return_value(WebKitScriptMessageReply* reply, JSCValue* value);
void __wrap_webkit_script_message_reply_return_value(WebKitScriptMessageReply* reply, JSCValue* value) {
  JSCContext* context = jsc_value_get_context(value);
  if (reply_contexts.watched.insert(context).second) g_object_weak_ref(G_OBJECT(context), context_ended, nullptr);
  ++reply_contexts.replies;
  __real_webkit_script_message_reply_return_value(reply, value);
}
}

namespace velmora::testing {
namespace {

namespace fw = velmora::framework;

constexpr std::size_t kHeld = 5;

// Sends the held commands at once and reports when all are answered.
constexpr std::string_view kHoldPage = R"html(<!doctype html><meta charset="utf-8">
<script>
  const ipc = window.__VELMORA_IPC__;
  Promise.all(Array.from({ length: 5 }, (_, i) => ipc.invoke("hold", { i })))
    .then((answers) => ipc.invoke("report", { name: "answered", answers }));
</script>
)html";

TEST_F(GtkSmoke, RepliesAnsweredLaterAreBuiltInAContextThatOutlivesThem) {
  std::vector<fw::Resolver> held;
  auto report = options_.commands;
  options_.commands = [&held, report, this](const fw::App& app, fw::Invocation& call) {
    if (call.command != "hold") return report(app, call);
    held.push_back(std::move(call.resolver));
    waiter_->notify();
    return true;
  };
  options_.app_pages["hold.html"] = ServedFile{"text/html; charset=utf-8", std::string(kHoldPage), {}};
  options_.start_url = fw::app_url("hold.html");
  start();
  ASSERT_TRUE(waiter_->run_until([&] { return held.size() == kHeld; }, kSmokeDeadline)) << held.size() << " held";
  // Each answer leaves the handler's turn of the loop far behind.
  for (auto& resolver : held) resolver.resolve(Json(true));
  const Report* answered = wait_for_report("answered");
  ASSERT_NE(answered, nullptr) << "the held replies never reached the page";
  EXPECT_EQ(write_json(*answered->payload.as_object().find("answers")), "[true,true,true,true,true]");
  EXPECT_GE(reply_contexts.replies, static_cast<int>(kHeld));
  EXPECT_EQ(reply_contexts.ended, 0) << "script contexts that ended with the reply built in them, of "
                                     << reply_contexts.replies << " replies";
}

}  // namespace
}  // namespace velmora::testing
