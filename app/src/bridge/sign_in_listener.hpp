#pragma once
// The loopback listener of a browser sign-in: one HTTP/1.1 exchange per connection on
// 127.0.0.1, answering the callback path "/auth" when its state is right.
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "app/src/bridge/sign_in.hpp"
#include "base/runtime.hpp"

namespace velmora::bridge {

/// Accepts connections on `acceptor` until it is closed. The first GET of "/auth" whose
/// "state" is `state` sends "http://127.0.0.1:<port>/auth?..." through `sender`, closes the
/// acceptor and is answered 200; another path 404, a wrong or missing state (or the right one
/// a second time) 400, another method 405, a head that is not HTTP or larger than 8 KiB 400.
/// Each connection has 10 seconds to send its head. Runs on the acceptor's executor, which
/// must be a strand: the connections and whoever closes the acceptor meet there.
Task<void> serve_sign_in_callbacks(std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor, std::string state,
                                   std::shared_ptr<SignInChannel> sender);

}  // namespace velmora::bridge
