#include "app/src/bridge/sign_in.hpp"

#include "base/crypto.hpp"
#include "base/url.hpp"

namespace velmora::bridge {

void SignInWaiter::store(std::shared_ptr<SignInChannel> sender) {
  std::shared_ptr<SignInChannel> previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(sender_, std::move(sender));
  }
  if (previous) previous->close();
}

std::shared_ptr<SignInChannel> SignInWaiter::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(sender_, nullptr);
}

void SignInWaiter::clear(const std::shared_ptr<SignInChannel>& sender) {
  std::lock_guard lock(mutex_);
  if (sender_ == sender) sender_.reset();
}

void SignInWaiter::restore(std::shared_ptr<SignInChannel> sender) {
  {
    std::lock_guard lock(mutex_);
    if (!sender_) {
      sender_ = std::move(sender);
      return;
    }
  }
  // A newer sign-in took the slot while this one was out of it: this one is replaced.
  sender->close();
}

void complete_sign_in(SignInWaiter& waiter, std::string url) {
  if (auto sender = waiter.take()) sender->try_send(boost::system::error_code{}, std::move(url));
}

std::string make_sign_in_state() { return base64_url_encode(random_bytes(32)); }

bool sign_in_callback_matches(std::string_view url, std::string_view state) {
  auto parsed = parse_url(url);
  if (!parsed) return false;
  const bool deep_link = parsed->scheme() == "velmora" && parsed->encoded_host() == "auth";
  const bool loopback = (parsed->scheme() == "http" && parsed->encoded_host() == "127.0.0.1" &&
                         parsed->encoded_path() == kSignInCallbackPath);
  if (!deep_link && !loopback) return false;
  // Boost.URL 1.81's parameter iterator runs past the end of an empty query that a fragment
  // follows ("?#"); an empty query holds no state anyway.
  if (parsed->encoded_query().empty()) return false;
  for (const auto& param : parsed->params()) {
    if (param.key == "state") return constant_time_equal(param.value, state);
  }
  return false;
}

}  // namespace velmora::bridge
