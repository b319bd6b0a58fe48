// Browser sign-in: the loopback listener on 127.0.0.1 with its one-time state, the deep link
// that completes a waiting call, and the time limit.
#include "app/src/bridge/sign_in.hpp"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "base/url.hpp"
#include "tests/bridge/bridge_app.hpp"

namespace velmora::bridge::testing {
namespace {

using boost::asio::ip::tcp;

/// Sends `request` as it stands to the listener; the whole reply, or the error's text.
std::string loopback_exchange(std::uint16_t port, std::string_view request) {
  // The exchange blocks the calling test thread on an io_context of its own, so the listener has
  // to be served from another thread for a reply to arrive.
  boost::asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code error;
  socket.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port), error);
  // A refused connection becomes text starting with "connect:", which no HTTP reply does. The
  // callback test relies on that prefix to see that the listener has closed.
  if (error) return "connect: " + error.message();
  boost::asio::write(socket, boost::asio::buffer(request), error);
  std::string reply;
  // With no completion condition the read goes on until the peer closes the connection. The end of
  // file it reports is expected, so the error is dropped and whatever arrived is returned.
  boost::asio::read(socket, boost::asio::dynamic_buffer(reply), error);
  return reply;
}

/// One plain GET of `target`.
std::string loopback_get(std::uint16_t port, std::string_view target) {
  return loopback_exchange(port, "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

class SignInTest : public BridgeApp {
 protected:
  void SetUp() override {
    // Each test gets a fresh waiter, and the time limit runs on the manual clock, so it passes
    // only when a test advances it.
    build([this](BridgeEnv& e) {
      e.sign_in = std::make_shared<SignInWaiter>();
      e.clock = &clock;
    });
  }

  /// Starts "signIn" and reads the browser address it opened.
  void start() {
    pending = backend->invoke("main", local_page("index.html"), "bridge",
                              parse_json(R"({"method":"signIn","args":{}})").value());
    // Both conditions matter: the opener log supplies the address, and the sleeper shows that the
    // time limit is already being waited on, so a later advance() has something to expire.
    ASSERT_TRUE(backend->run_until([&] { return !backend->opener_log().log().empty() && clock.sleepers() > 0; }));
    auto opened = parse_url(backend->opener_log().log().at(0).target);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->encoded_host(), "velmora.app");
    EXPECT_EQ(opened->encoded_path(), "/api/v1/account/app/oauth");
    for (const auto& param : opened->params()) {
      if (param.key == "state") state = param.value;
      if (param.key == "redirect_uri") redirect = param.value;
    }
    // The redirect address is itself a URL inside a query parameter. Parsing it again gives the
    // port on which the listener can be reached.
    auto back = parse_url(redirect);
    ASSERT_TRUE(back.has_value()) << redirect;
    EXPECT_EQ(back->encoded_host(), "127.0.0.1");
    EXPECT_EQ(back->encoded_path(), "/auth");
    port = back->port_number();
    // Unpadded Base64 carries 6 bits a character, so 32 bytes (256 bits) need 43 characters.
    EXPECT_GE(state.size(), 43u) << "32 random bytes";
  }

  // A zero wait only polls the future, so this can be asked repeatedly without using up the
  // result.
  bool answered() { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  Result<Json> answer() {
    EXPECT_TRUE(backend->run_until([&] { return answered(); }));
    // get() empties the future, so answer() can be called once for each start().
    return pending.get();
  }

  ManualClock clock;
  std::future<Result<Json>> pending;
  std::string state;
  std::string redirect;
  std::uint16_t port = 0;
};

TEST_F(SignInTest, TheListenerTakesOnlyItsOwnStateOnTheCallbackPath) {
  start();
  struct Row {
    const char* label;
    std::string target;
    const char* status;
  };
  // The state must match as a whole, since one extra "x" gives 400. A wrong path gives 404 even
  // with the right state.
  const Row rows[] = {
      {"no state", "/auth?code=1", "HTTP/1.1 400"},
      {"another state", "/auth?code=1&state=" + state + "x", "HTTP/1.1 400"},
      {"another path", "/authx?state=" + state, "HTTP/1.1 404"},
      {"right state elsewhere", "/?state=" + state, "HTTP/1.1 404"},
  };
  for (const Row& row : rows) {
    EXPECT_TRUE(loopback_get(port, row.target).starts_with(row.status)) << row.label;
    // A refused request must leave the call pending, otherwise a stray request could end the
    // sign-in before the real callback comes.
    EXPECT_FALSE(answered()) << row.label;
  }
  // This target would be accepted as a plain GET, so the first two requests below fail only for
  // their method or their size.
  const std::string target = "/auth?code=abc&state=" + state;
  // Here the target field holds a complete request, sent unchanged. The 9000 padding bytes alone
  // exceed the 8192 allowed for the head.
  const Row raw[] = {
      {"right state by POST", "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.1 405"},
      {"head over 8 KiB", "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(9000, 'p') +
                              "\r\n\r\n",
       "HTTP/1.1 400"},
      {"not HTTP", "hello\r\n\r\n", "HTTP/1.1 400"},
  };
  for (const Row& row : raw) {
    EXPECT_TRUE(loopback_exchange(port, row.target).starts_with(row.status)) << row.label;
    EXPECT_FALSE(answered()) << row.label;
  }
  // The accepted request has to come after all refused ones, because it closes the listener. Its
  // success also shows that the refusals did not use up the state.
  EXPECT_TRUE(loopback_get(port, target).starts_with("HTTP/1.1 200")) << "the browser is told it worked";
  // The state is used once: the listener closed before it answered.
  EXPECT_TRUE(loopback_get(port, target).starts_with("connect:"));
  // The call returns the full callback address, with origin, path and query, and not just the
  // code.
  EXPECT_EQ(answer(), Json("http://127.0.0.1:" + std::to_string(port) + target));
}

TEST_F(SignInTest, TheDeepLinkCompletesTheWaitingCallWhenItsStateMatches) {
  start();
  complete_sign_in(*env->sign_in, "velmora://auth?code=1&state=forged");
  complete_sign_in(*env->sign_in, "velmora://other?state=" + state);
  // Neither a wrong state nor a wrong host may finish the call, so here the expected outcome is
  // that run_until gives up after 50 ms.
  EXPECT_FALSE(backend->run_until([&] { return answered(); }, std::chrono::milliseconds(50)));
  const std::string link = "velmora://auth?code=2&state=" + state;
  // This link can only succeed if the two mismatches above left the waiting call in place.
  complete_sign_in(*env->sign_in, link);
  EXPECT_EQ(answer(), Json(link));
  // With no sign-in waiting a link is dropped.
  complete_sign_in(*env->sign_in, link);
}

TEST_F(SignInTest, NoCallbackInTimeFails) {
  start();
  // One second past the limit wakes the sleeper that start() waited for, with no real delay.
  clock.advance(kSignInLimit + std::chrono::seconds(1));
  EXPECT_EQ(answer(), fail("sign_in_timeout"));
}

TEST(SignInWaiterTest, ASignInReplacedWhileOutOfTheSlotIsClosed) {
  boost::asio::io_context io;
  SignInWaiter waiter;
  auto older = std::make_shared<SignInChannel>(io, 1);
  auto newer = std::make_shared<SignInChannel>(io, 1);
  waiter.store(older);
  auto taken = waiter.take();  // a deep link with another state has it
  waiter.store(newer);
  // By now the slot holds the newer channel, so restoring the older one must not overwrite it. The
  // older one is closed instead.
  waiter.restore(taken);
  EXPECT_FALSE(older->is_open()) << "its call ends as cancelled";
  EXPECT_EQ(waiter.take(), newer);
  // The take() just above emptied the slot, so this restore finds no rival and the channel stays
  // open.
  waiter.restore(newer);
  EXPECT_TRUE(newer->is_open());
  EXPECT_EQ(waiter.take(), newer) << "put back into the empty slot";
}

TEST(SignInCallbackTest, StateAndShapeOfTheCallback) {
  struct Row {
    const char* label;
    const char* url;
    bool expected;
  };
  const Row rows[] = {
      {"loopback callback", "http://127.0.0.1:5000/auth?state=abc&code=1", true},
      {"deep link", "velmora://auth?state=abc", true},
      {"deep link with a path", "velmora://auth/x?state=abc", true},
      {"wrong state", "http://127.0.0.1:5000/auth?state=abd", false},
      {"longer state", "velmora://auth?state=abcd", false},
      {"another host", "http://localhost:5000/auth?state=abc", false},
      {"https", "https://127.0.0.1:5000/auth?state=abc", false},
      {"another deep link host", "velmora://saves?state=abc", false},
      {"not a URL", "auth?state=abc", false},
      {"deep link, empty query before a fragment", "velmora://auth?#state=abc", false},
      {"loopback, empty query before an empty fragment", "http://127.0.0.1:5000/auth?#", false},
  };
  for (const Row& row : rows) EXPECT_EQ(sign_in_callback_matches(row.url, "abc"), row.expected) << row.label;
}

}  // namespace
}  // namespace velmora::bridge::testing
