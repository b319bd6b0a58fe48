/*
 * Drives page invocations through the headless application and checks how they are answered, then
 * tests the resolver, the reply envelope, the argument messages and the invoke key on their own.
 * The end-to-end cases lean on the permission check and handler of `HeadlessApp`, so a change to
 * either can change the outcomes expected here. `build` has to run before `backend` or `app` is
 * used.
 */
#include "framework/src/core/invoke.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "framework/src/core/app_shared.hpp"
#include "tests/framework/headless_app.hpp"

namespace velmora::framework::testing {
namespace {

class InvokeTest : public HeadlessApp {};

TEST_F(InvokeTest, InvocationsPassKeyPermissionAndHandlerInThatOrder) {
  build();
  const std::string local = app_url("index.html");
  const std::string story = scheme_base_url("demo-story") + "player/index.html";
  const std::string site = std::string(kSite) + "/jp/home";
  struct Row {
    const char* label;
    std::string window;
    std::string caller;
    std::string command;
    std::optional<std::string> key;  // none: the right key
    Result<Json> expected;
  };
  // Some rows would fail at two stages, and the error shows which came first. The wrong key comes
  // from an origin that is refused as well, yet the key error is expected; "later" from the site
  // is refused although the handler knows it.
  const Row rows[] = {
      {"local page, handled", "main", local, "echo", {}, Json("hi")},
      {"story scheme counts as local", "main", story, "echo", {}, Json("hi")},
      {"site page, granted command", "main", site, "echo", {}, Json("hi")},
      {"site page, command not granted", "main", site, "later", {}, fail("Command later not allowed by ACL")},
      {"other window refused", "second", local, "echo", {}, fail("Command echo not allowed by ACL")},
      {"other origin refused", "main", "https://evil.example/", "echo", {}, fail("Command echo not allowed by ACL")},
      {"site host over http refused", "main", "http://site.example/jp/", "echo", {}, fail("Command echo not allowed by ACL")},
      {"localhost is not the app origin", "main", "http://localhost/index.html", "echo", {}, fail("Command echo not allowed by ACL")},
      {"opaque data page refused", "main", "data:text/html,x", "echo", {}, fail("Command echo not allowed by ACL")},
      {"granted but unhandled", "main", local, "remember_origin", {}, fail("Command remember_origin not found")},
      {"handler rejects", "main", local, "fail", {}, fail("boom")},
      {"answered later from the pool", "main", local, "later", {}, Json("done")},
      {"dropped resolver rejects", "main", local, "drop", {}, fail(std::string(kResolverDropped))},
      {"wrong key before the permission check", "main", "https://evil.example/", "echo", std::string("x"),
       fail(std::string(kInvalidInvokeKey))},
      {"empty key", "main", local, "echo", std::string(), fail(std::string(kInvalidInvokeKey))},
  };
  for (const Row& row : rows) {
    // "hi" goes out with every row, so it comes back only where "echo" ran.
    auto future = backend->invoke(row.window, row.caller, row.command, Json("hi"), row.key);
    EXPECT_EQ(wait(future), row.expected) << row.label;
  }
  // Covers the whole table: a resolver destroyed after it has answered must not send a rejection
  // as well.
  EXPECT_EQ(backend->double_replies(), 0);
}

TEST_F(InvokeTest, MalformedMessagesAreRejectedNotCrashed) {
  build();
  // Bodies the page wrapper never sends, through the entry the engine uses.
  const char* bodies[] = {"", "[]", "{\"cmd\":1,\"key\":\"k\"}", "{\"cmd\":\"echo\"}", "not json"};
  for (const char* body : bodies) {
    // Fresh for each body, so a missing reply shows up as empty and not as the envelope of the
    // body before.
    std::optional<std::string> envelope;
    // Nothing is pumped afterwards, so the rejection must reach the callback before this call
    // returns.
    app->weak().lock()->on_ipc_message({"main", "main", app_url("index.html"), body},
                                       [&](std::string text) { envelope = std::move(text); });
    EXPECT_EQ(envelope, reply_envelope(fail(std::string(kInvalidIpcMessage)))) << body;
  }
}

TEST(ResolverTest, AnswersOnceFromAnyThreadAndRejectsWhenDropped) {
  std::vector<Result<Json>> seen;
  std::mutex mutex;
  // Captures by reference, so all resolvers below append to the same list; the lock is there
  // because one of them answers on another thread.
  auto sink = [&](Result<Json> outcome) {
    std::lock_guard lock(mutex);
    seen.push_back(std::move(outcome));
  };
  {
    // The move hands the duty to answer to the worker. The emptied `resolver` must stay silent
    // when the block ends, or `seen` would get a fifth entry.
    Resolver resolver(sink);
    std::thread worker([r = std::move(resolver)]() mutable {
      r.resolve(1);
      r.reject("again");  // ignored: the first answer wins
    });
    // Joining before the next block fixes the worker's answer as the first entry.
    worker.join();
  }
  { Resolver dropped(sink); }
  {
    Resolver target(sink);
    target = Resolver(sink);  // the replaced, unanswered one rejects
    target.resolve(2);
  }
  // One entry for each resolver made: 1 from the worker, the rejection of `dropped`, the rejection
  // of the replaced `target`, and then 2.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], Result<Json>(Json(1)));
  EXPECT_EQ(seen[1], Result<Json>(fail(std::string(kResolverDropped))));
  EXPECT_EQ(seen[2], Result<Json>(fail(std::string(kResolverDropped))));
  EXPECT_EQ(seen[3], Result<Json>(Json(2)));
}

TEST(InvokeTexts, EnvelopesAndArgumentMessages) {
  EXPECT_EQ(reply_envelope(Json("x")), R"({"ok":true,"value":"x"})");
  EXPECT_EQ(reply_envelope(fail("save_not_found")), R"({"ok":false,"error":"save_not_found"})");
  Invocation invocation{"launch_info", Json::object(), "main", "main", "", {}};
  // The key is present but holds a number, which gives a different message from a key that is
  // missing.
  invocation.payload.as_object().set("locale", Json(5));
  EXPECT_EQ(required_string_arg(invocation, "path").error(), "command launch_info missing required key path");
  EXPECT_EQ(required_string_arg(invocation, "locale").error(),
            "invalid args `locale` for command `launch_info`: invalid type: number, expected a string");
  // For an optional argument null counts as absent: the result is a success holding nullopt, not a
  // type error.
  invocation.payload.as_object().set("path", Json());
  EXPECT_EQ(optional_string_arg(invocation, "path").value(), std::nullopt);
  EXPECT_EQ(not_managed_error("launch_info", "state"), "state not managed for argument `state` of command `launch_info`");
}

TEST(InvokeKey, SixteenRandomBytesAsTwentyZ85Characters) {
  std::string a = make_invoke_key();
  std::string b = make_invoke_key();
  // Z85 writes 4 bytes as 5 characters, so 16 bytes become 16 / 4 * 5 = 20.
  EXPECT_EQ(a.size(), 20u);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace velmora::framework::testing
