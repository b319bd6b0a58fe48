#include "framework/src/core/scheme.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "tests/framework/headless_app.hpp"

namespace velmora::framework::testing {
namespace {

class SchemeTest : public HeadlessApp {};

TEST_F(SchemeTest, RequestRunsOnThePoolAndIsAnsweredOnce) {
  std::atomic<bool> on_main{true};
  std::thread::id main_thread = std::this_thread::get_id();
  build([&](Builder& builder) {
    builder.scheme("demo-story", [&, main_thread](SchemeRequest request, SchemeResponder responder) {
      on_main = std::this_thread::get_id() == main_thread;
      const std::string* session = request.header("x-demo-session");
      responder.respond({200, {{"Content-Type", "text/plain"}},
                         request.method + " " + request.body + " " + (session ? *session : "-")});
      responder.respond({500, {}, "second answer"});  // ignored
    });
  });
  auto future = backend->scheme_request(scheme_base_url("demo-story") + "offline/session.json", "POST",
                                        {{"X-Demo-Session", "t0k"}}, "{\"a\":1}");
  SchemeResponse response = wait(future);
  EXPECT_FALSE(on_main.load());
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "POST {\"a\":1} t0k");
  backend->pump();
  EXPECT_EQ(backend->double_responses(), 0);
}

TEST_F(SchemeTest, DroppedResponderAndUnknownSchemeAnswerEmpty404) {
  build([](Builder& builder) {
    builder.scheme("demo-cover", [](SchemeRequest, SchemeResponder) {});
    builder.app_pages([](SchemeRequest request, SchemeResponder responder) {
      responder.respond({200, {{"Content-Type", "text/html"}}, request.uri});
    });
  });
  for (const std::string& url : {scheme_base_url("demo-cover") + "abc", std::string("nope://localhost/x")}) {
    auto future = backend->scheme_request(url);
    SchemeResponse response = wait(future);
    EXPECT_EQ(response.status, 404) << url;
    EXPECT_TRUE(response.body.empty()) << url;
    ASSERT_EQ(response.headers.size(), 1u) << url;
    EXPECT_EQ(response.headers[0], (std::pair<std::string, std::string>{"Content-Type", "text/plain"})) << url;
  }
  auto page = backend->scheme_request(app_url("saves.html"));
  EXPECT_EQ(wait(page).body, app_url("saves.html"));
}

// A handler on the pool may still hold its responder when the application (and with it the
// backend) is gone; answering it then must neither touch the dead backend nor run the sink.
TEST_F(SchemeTest, AResponderOutlivingTheApplicationIsDroppedNotPosted) {
  struct Slot {
    std::mutex mutex;
    std::optional<SchemeResponder> responder;
  };
  auto slot = std::make_shared<Slot>();
  build([slot](Builder& builder) {
    builder.scheme("demo-story", [slot](SchemeRequest, SchemeResponder responder) {
      std::lock_guard lock(slot->mutex);
      slot->responder.emplace(std::move(responder));
    });
  }, false);
  auto future = backend->scheme_request(scheme_base_url("demo-story") + "late");
  ASSERT_TRUE(backend->run_until([&] {
    std::lock_guard lock(slot->mutex);
    return slot->responder.has_value();
  }));
  std::weak_ptr<AppShared> weak = app->weak();
  backend = nullptr;
  app.reset();
  ASSERT_TRUE(weak.expired()) << "the application outlived its last handle";

  std::thread late([slot] {
    std::lock_guard lock(slot->mutex);
    slot->responder->respond({200, {{"Content-Type", "text/plain"}}, "too late"});
    slot->responder.reset();
  });
  late.join();
  // The sink was destroyed unrun, so its promise is broken rather than answered.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_THROW(future.get(), std::future_error);
}

TEST(SchemeUrls, OnePlaceSpellsTheForms) {
  EXPECT_EQ(scheme_base_url("velmora-story"), "velmora-story://localhost/");
  EXPECT_EQ(app_base_url(), "velmora-app://app.invalid/");
  struct Row {
    const char* url;
    bool story;
    bool app;
  };
  const Row rows[] = {
      {"velmora-story://localhost/index.html?session=x", true, false},
      {"VELMORA-STORY://LOCALHOST/", true, false},
      {"velmora-story://localhost:8080/", false, false},
      {"velmora-story://other/", false, false},
      {"http://velmora-story.localhost/", false, false},
      {"velmora-app://app.invalid/index.html", false, true},
      {"https://app.invalid/index.html", false, false},
      {"velmora-app://app.invalid:1/", false, false},
      {"data:text/html,hi", false, false},
      {"not a url", false, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(is_scheme_url("velmora-story", row.url), row.story) << row.url;
    EXPECT_EQ(is_app_url(row.url), row.app) << row.url;
  }
}

}  // namespace
}  // namespace velmora::framework::testing
