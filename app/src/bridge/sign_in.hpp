#pragma once
// Sign-in to the product site through the system browser.
//
// How it works (our design):
// 1. "signIn" makes a one-time state value (32 bytes of the system's secure random source,
//    Base64url) and opens a loopback listener on 127.0.0.1 with a port of the system's
//    choosing. Nothing is bound on any other address, so no other host can reach it.
// 2. It opens the system browser at the site's "/api/v1/account/app/oauth" on the current
//    site origin with the query "redirect_uri" (the listener's "http://127.0.0.1:<port>/auth")
//    and "state".
// 3. The site sends the browser back either to that loopback address or to the deep link
//    "velmora://auth"; both carry the state value back. The listener answers only GET on the
//    path "/auth" whose "state" equals ours (compared in constant time); anything else gets
//    an error page and changes nothing. A deep link reaches the call through
//    `complete_sign_in`, and the waiting call checks the state of that link the same way, so
//    a link made up by another program cannot complete a sign-in it did not start.
// 4. The first callback with the right state completes the call with the callback URL; the
//    listener closes and the state is never accepted again. Without a callback in time the
//    call fails with "sign_in_timeout"; a newer "signIn" replaces an older waiting one, which
//    fails with "sign_in_cancelled".
// What the page does with the callback URL (its code) is the site's business; the bridge
// hands it over unchanged and keeps nothing of it.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>

namespace velmora::bridge {

inline constexpr std::string_view kSignInPath = "/api/v1/account/app/oauth";
inline constexpr std::string_view kSignInCallbackPath = "/auth";
/// How long a sign-in waits for the browser to come back.
inline constexpr std::chrono::minutes kSignInLimit{10};

/// The one-shot sender of a waiting sign-in: one callback URL at most.
using SignInChannel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)>;

/// The slot `sign_in_waiter`: the sender of the sign-in that waits now, if any. Any thread;
/// the lock only guards taking and replacing the pointer.
class SignInWaiter {
 public:
  /// Makes `sender` the waiting one; a sender that waited before is closed (its call fails
  /// with "sign_in_cancelled").
  void store(std::shared_ptr<SignInChannel> sender);
  /// Takes the waiting sender out, leaving none.
  std::shared_ptr<SignInChannel> take();
  /// Empties the slot when it still holds `sender` (a call that ended).
  void clear(const std::shared_ptr<SignInChannel>& sender);
  /// Puts `sender` back when the slot is empty (a link with the wrong state was taken out
  /// of it); when a newer sign-in holds the slot, that one stays and `sender` is closed, as
  /// `store` would have closed it.
  void restore(std::shared_ptr<SignInChannel> sender);

 private:
  std::mutex mutex_;
  std::shared_ptr<SignInChannel> sender_;
};

/// Hands `url` to the waiting sign-in and leaves the slot empty; with none waiting the URL
/// is dropped. A failed send is ignored. Never fails; any thread.
void complete_sign_in(SignInWaiter& waiter, std::string url);

/// A fresh one-time state value.
std::string make_sign_in_state();

/// True when `url` parses, has the path "/auth" (loopback form) or is "velmora://auth", and
/// its query holds "state" equal to `state`.
bool sign_in_callback_matches(std::string_view url, std::string_view state);

}  // namespace velmora::bridge
