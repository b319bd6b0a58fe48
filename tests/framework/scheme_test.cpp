/*
 * Sends custom scheme requests through the headless application, from the handler to the future
 * that the backend returns, and then tests file streams and address matching directly. Handlers
 * run on a pool thread and answer through a `SchemeResponder`, while the test's own thread keeps
 * the backend running with `wait`, `pump` or `run_until`. What a handler shares with the test is
 * therefore atomic or guarded by a mutex.
 */
#include "framework/src/core/scheme.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "tests/framework/headless_app.hpp"
#include "tests/framework/streamed_files.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmora::framework::testing {
namespace {

class SchemeTest : public HeadlessApp {};

TEST_F(SchemeTest, RequestRunsOnThePoolAndIsAnsweredOnce) {
  // Starts as true, so the check further down also fails if the handler never stored its result.
  std::atomic<bool> on_main{true};
  std::thread::id main_thread = std::this_thread::get_id();
  build([&](Builder& builder) {
    builder.scheme("demo-story", [&, main_thread](SchemeRequest request, SchemeResponder responder) {
      on_main = std::this_thread::get_id() == main_thread;
      // The request is sent with "X-Demo-Session" and looked up in lower case, so "t0k" in the
      // body also shows that the case of a header name does not matter. A missing header would
      // give null and put "-" in the body.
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
  // Gives a wrongly posted second answer the chance to arrive before the count is read.
  backend->pump();
  EXPECT_EQ(backend->double_responses(), 0);
}

TEST_F(SchemeTest, DroppedResponderAndUnknownSchemeAnswerEmpty404) {
  build([](Builder& builder) {
    // Takes the responder by value and returns, which destroys it unanswered.
    builder.scheme("demo-cover", [](SchemeRequest, SchemeResponder) {});
    // Echoes the requested address, so the last check can tell that the handler received it whole.
    builder.app_pages([](SchemeRequest request, SchemeResponder responder) {
      responder.respond({200, {{"Content-Type", "text/html"}}, request.uri});
    });
  });
  // The first address has a handler that never answers, the second has no handler at all; both
  // must look the same to the caller.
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
  // Carries the responder from the pool thread to the test and on to the `late` thread. Shared
  // ownership keeps it alive for whichever of them finishes last.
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
  // The application may end only after the handler has stored its responder; ending it earlier
  // would test a request still on its way.
  ASSERT_TRUE(backend->run_until([&] {
    std::lock_guard lock(slot->mutex);
    return slot->responder.has_value();
  }));
  // A weak handle can watch the application end without keeping it alive.
  std::weak_ptr<AppShared> weak = app->weak();
  // The backend goes away with the application, so the raw pointer is cleared before it would
  // dangle.
  backend = nullptr;
  app.reset();
  // If anything, such as the stored responder, still held the application, the answer below would
  // not be a late one.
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

// The page gets a streamed body whole and in order, a range of it, and the whole of a file
// deleted once it was open; a file cut short fails the load rather than ending early.
TEST_F(SchemeTest, StreamedBodiesArriveWholeOrFailTheLoad) {
  velmora::testing::TempDir dir;
  build([&](Builder& builder) {
    builder.scheme("demo-media", [path = dir.path()](SchemeRequest request, SchemeResponder responder) {
      // The text after the last slash picks the case, so an address ending in "/range" serves the
      // range.
      responder.respond(serve_streamed(path, request.uri.substr(request.uri.rfind('/') + 1)));
    });
  });
  const std::string content = streamed_content();
  struct Row {
    const char* name;
    std::string body;
  };
  const Row rows[] = {
      {"whole", content},
      {"range", content.substr(kStreamedRangeStart, kStreamedRangeLength)},
      {"deleted", content},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto future = backend->scheme_request(scheme_base_url("demo-media") + row.name);
    SchemeResponse response = wait(future);
    EXPECT_EQ(response.status, 200);
    // `serve_streamed` adds Content-Length last. For the range it is the length of the range, not
    // of the file.
    EXPECT_EQ(response.headers.back().second, std::to_string(row.body.size()));
    EXPECT_EQ(response.body.size(), row.body.size());
    // Compared inside `EXPECT_TRUE` so that a mismatch does not print two large binary bodies.
    EXPECT_TRUE(response.body == row.body);
  }
  // Here the announced length is that of the full content while the file holds only half, so the
  // stream runs out before its promised end.
  auto cut = backend->scheme_request(scheme_base_url("demo-media") + "cut");
  // Waits without reading the result, so that the `get` which rethrows the failure happens inside
  // the try block.
  ASSERT_TRUE(backend->run_until([&] { return cut.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  try {
    cut.get();
    ADD_FAILURE() << "a body cut short was delivered";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "scheme_body_short");
  }
}

TEST(SchemeBody, FileStreamGivesItsBytesInPiecesAndThenNothing) {
  velmora::testing::TempDir dir;
  const auto file = dir.write("ten", "0123456789");
  // Offset 2 and length 7 select "2345678" from the ten digits. The buffer below holds 4 bytes, so
  // at least two reads are needed.
  auto stream = file_body_stream(::open(file.c_str(), O_RDONLY | O_CLOEXEC), 2, 7);
  EXPECT_EQ(stream->size(), 7u);
  std::string out(4, '\0');
  std::string got;
  // Only the first `n` bytes belong to this read. Appending the whole buffer after a short read
  // would add stale bytes from the one before.
  for (std::size_t n = 0; (n = stream->read(out).value()) > 0;) got.append(out.data(), n);
  EXPECT_EQ(got, "2345678");
  EXPECT_EQ(stream->read(out).value(), 0u) << "stays at its end";
  EXPECT_EQ(read_body(SchemeResponse{200, {}, "in memory"}).value(), "in memory");

  // The length of 10 is fixed before the file shrinks to 4 bytes. The first read still delivers
  // those 4, and the shortage is reported by the next.
  auto cut = file_body_stream(::open(file.c_str(), O_RDONLY | O_CLOEXEC), 0, 10);
  std::filesystem::resize_file(file, 4);
  EXPECT_EQ(cut->read(out).value(), 4u);
  EXPECT_EQ(cut->read(out).error(), "scheme_body_short");
  EXPECT_EQ(cut->read(out).error(), "scheme_body_short") << "gives nothing more after an error";
}

TEST(SchemeUrls, OnePlaceSpellsTheForms) {
  EXPECT_EQ(scheme_base_url("velmora-story"), "velmora-story://localhost/");
  EXPECT_EQ(app_base_url(), "velmora-app://app.invalid/");
  struct Row {
    const char* url;
    bool story;
    bool app;
  };
  // The rows vary one part at a time: upper case, a path and a query still match, while a port,
  // another host or the same name under http or https do not.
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
  // Both checks run on each row, so a story address must also be refused as an app address and the
  // other way round.
  for (const Row& row : rows) {
    EXPECT_EQ(is_scheme_url("velmora-story", row.url), row.story) << row.url;
    EXPECT_EQ(is_app_url(row.url), row.app) << row.url;
  }
}

}  // namespace
}  // namespace velmora::framework::testing
