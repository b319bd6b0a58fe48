/*
 * Lets one process per user own the application and passes the arguments of later starts to it.
 * The plugin's setup finds the folder, then tries the lock: the winner gets a listening socket and
 * serves it on the runtime's executor, while a loser sends one JSON message and exits. A received
 * message goes from the accept loop to a coroutine for that peer, is decoded, and is posted to the
 * main thread for the callback. The lock must be held before the socket name is touched.
 */
#include "framework/src/services/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "framework/src/core/app.hpp"

namespace velmora::framework {
namespace {

using boost::asio::local::stream_protocol;

// Limit for one message, 1048576 bytes. A full buffer ends the read in serve_peer without end of
// stream, so a message must stay below this size to be accepted.
constexpr std::size_t kMaxHandOff = 1 << 20;

// Call this straight after the failing call. It saves errno first, because building the strings
// could change it. A bind on a name in use reads "bind: Address already in use (os error 98)".
Error errno_text(const char* what) {
  int code = errno;
  return std::string(what) + ": " + std::strerror(code) + " (os error " + std::to_string(code) + ")";
}

// Sole owner of a file descriptor, with -1 for none. Moving empties the source, so each descriptor
// is closed once, and an early return closes whatever is still held.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd = std::exchange(other.fd, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // Gives up ownership without closing; the caller must see to the descriptor from here on.
  int release() { return std::exchange(fd, -1); }
};

Result<sockaddr_un> socket_address(const std::filesystem::path& dir) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = (dir / "socket").string();
  // The >= leaves room for the terminating zero. Linux has 108 bytes here, so the longest path
  // that fits is 107 bytes.
  if (path.size() >= sizeof(address.sun_path)) return fail("single_instance_dir");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Asks the kernel who connected, so nothing the peer sends can affect the answer. A failed query
// counts as another user.
bool same_user(int fd) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == ::getuid();
}

}  // namespace

std::string encode_hand_off(const HandOff& hand_off) {
  std::string out;
  JsonWriter writer(out);
  writer.begin_object().key("args").begin_array();
  for (const auto& arg : hand_off.args) writer.string(arg);
  writer.end_array().member("cwd", hand_off.cwd).member("activation_token", hand_off.activation_token).end_object();
  return out;
}

// Only args is required, and one element that is not a string rejects the whole message. A missing
// or wrongly typed cwd or activation_token just stays empty.
Result<HandOff> decode_hand_off(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_object()) return fail("invalid hand-off");
  HandOff hand_off;
  const Json* args = parsed->find("args");
  if (args == nullptr || !args->is_array()) return fail("invalid hand-off");
  for (const Json& arg : args->as_array()) {
    if (!arg.is_string()) return fail("invalid hand-off");
    hand_off.args.push_back(arg.as_string());
  }
  if (const Json* cwd = parsed->find("cwd"); cwd != nullptr && cwd->is_string()) hand_off.cwd = cwd->as_string();
  if (const Json* token = parsed->find("activation_token"); token != nullptr && token->is_string()) {
    hand_off.activation_token = token->as_string();
  }
  return hand_off;
}

Result<std::filesystem::path> single_instance_dir(std::string_view identifier, const EnvLookup& env) {
  std::filesystem::path dir;
  auto runtime = env("XDG_RUNTIME_DIR");
  // An empty or relative value is treated like an unset one; a relative path would name a
  // different folder for each working directory, and two starts would miss each other.
  if (runtime && !runtime->empty() && std::filesystem::path(*runtime).is_absolute()) {
    dir = std::filesystem::path(*runtime) / std::string(identifier);
  } else {
    // The user id keeps the users of a shared /tmp apart: identifier "demo" and uid 1000 give
    // /tmp/demo-1000.
    dir = std::filesystem::path("/tmp") / (std::string(identifier) + "-" + std::to_string(::getuid()));
  }
  // An existing name is no error yet; the checks below decide whether it can be used. mkdir makes
  // one level only, so the parent must exist.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_text("mkdir"));
  // In a shared folder such as /tmp another user may have made the name first, or left a
  // symbolic link there: only a real folder of our own is used.
  struct stat info{};
  if (::lstat(dir.c_str(), &info) != 0) return fail(errno_text("lstat"));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return fail("single_instance_dir");
  // A folder of ours that is too open is tightened, not refused: 0755 & 077 leaves 055, so it is
  // set to 0700.
  if ((info.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return fail("single_instance_dir");
  return dir;
}

// The listening descriptor waits here between claim_instance and start, then passes to the
// acceptor. Members are destroyed in reverse order, so the lock is let go last, after the socket
// members.
struct SingleInstanceListener::Impl {
  Fd lock;
  Fd listening;
  std::shared_ptr<stream_protocol::acceptor> acceptor;
};

// The friend through which claim_instance reaches the listener's private constructor and impl_.
struct SingleInstanceAccess {
  static std::unique_ptr<SingleInstanceListener> make() {
    std::unique_ptr<SingleInstanceListener> listener(new SingleInstanceListener());
    listener->impl_ = std::make_shared<SingleInstanceListener::Impl>();
    return listener;
  }
  static SingleInstanceListener::Impl& impl(SingleInstanceListener& listener) { return *listener.impl_; }
};

// The accept loop shares the acceptor, so dropping our pointer would not end it. Closing aborts
// the pending accept, and the loop then returns.
SingleInstanceListener::~SingleInstanceListener() {
  if (impl_ && impl_->acceptor) {
    boost::system::error_code ignored;
    impl_->acceptor->close(ignored);
  }
}

namespace {

Task<void> serve_peer(stream_protocol::socket peer, SingleInstanceListener::OnHandOff on_hand_off) {
  if (!same_user(peer.native_handle())) co_return;  // another user: closed unread
  boost::asio::streambuf buffer(kMaxHandOff);
  boost::system::error_code error;
  co_await boost::asio::async_read(peer, buffer, boost::asio::redirect_error(asio::use_awaitable, error));
  // End of stream is the success case: the sender shuts down its writing side after the last byte.
  // No error at all means the buffer filled up first.
  if (error != boost::asio::error::eof) co_return;  // too long, or broken off
  std::string text(boost::asio::buffers_begin(buffer.data()), boost::asio::buffers_end(buffer.data()));
  auto hand_off = decode_hand_off(text);
  if (!hand_off) co_return;
  // The reply means decoded, not yet delivered. Its own failure is ignored, so a sender that has
  // gone away still has its hand-off passed on.
  co_await boost::asio::async_write(peer, boost::asio::buffer(std::string_view("ok")),
                                    boost::asio::redirect_error(asio::use_awaitable, error));
  on_hand_off(std::move(*hand_off));
}

Task<void> accept_loop(std::shared_ptr<stream_protocol::acceptor> acceptor, SingleInstanceListener::OnHandOff on_hand_off) {
  while (acceptor->is_open()) {
    boost::system::error_code error;
    auto peer = co_await acceptor->async_accept(boost::asio::redirect_error(asio::use_awaitable, error));
    if (error == boost::asio::error::operation_aborted || !acceptor->is_open()) co_return;
    if (error) continue;
    // Each peer gets its own coroutine and its own copy of the handler, so a slow sender does not
    // hold up the next accept.
    boost::asio::co_spawn(acceptor->get_executor(), serve_peer(std::move(peer), on_hand_off), boost::asio::detached);
  }
}

}  // namespace

// Call once, on a listener from claim_instance: the descriptor moves out of impl_ into the
// acceptor. Peers that connected before this call have been waiting in the socket's queue.
void SingleInstanceListener::start(asio::any_io_executor executor, OnHandOff on_hand_off) {
  auto acceptor = std::make_shared<stream_protocol::acceptor>(executor, stream_protocol(), impl_->listening.release());
  impl_->acceptor = acceptor;
  boost::asio::co_spawn(executor, accept_loop(acceptor, std::move(on_hand_off)), boost::asio::detached);
}

Result<InstanceClaim> claim_instance(const std::filesystem::path& dir) {
  // Close-on-exec matters for the lock: an flock belongs to the open file, so a helper program
  // that inherited the descriptor could keep the lock after we exit.
  Fd lock(::open((dir / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.fd < 0) return fail(errno_text("open lock"));
  // The kernel releases an flock with its owner, so a lock file left by a crash never
  // keeps a new start out.
  if (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
    // Another holder is a normal outcome, not an error. The claim then has no listener, so check
    // the role before using it.
    if (errno == EWOULDBLOCK) return InstanceClaim{InstanceRole::later, nullptr};
    return fail(errno_text("flock"));
  }
  auto address = socket_address(dir);
  if (!address) return fail(address.error());
  // Holding the lock makes us the only owner of the socket name: a leftover one is stale.
  ::unlink(address->sun_path);
  Fd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listening.fd < 0) return fail(errno_text("socket"));
  if (::bind(listening.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
    return fail(errno_text("bind"));
  }
  if (::listen(listening.fd, 16) != 0) return fail(errno_text("listen"));
  auto listener = SingleInstanceAccess::make();
  auto& impl = SingleInstanceAccess::impl(*listener);
  // Moving the lock into the listener keeps it held past this return. On the error paths above,
  // the local Fd closes it and so frees the lock for another start.
  impl.lock = std::move(lock);
  impl.listening = std::move(listening);
  return InstanceClaim{InstanceRole::first, std::move(listener)};
}

Result<void> send_hand_off(const std::filesystem::path& dir, const HandOff& hand_off, int tries,
                           std::chrono::milliseconds pause, std::chrono::milliseconds reply_limit) {
  auto address = socket_address(dir);
  if (!address) return fail(address.error());
  Fd peer;
  for (int attempt = 0; attempt < tries; ++attempt) {
    // Each try uses a fresh socket, and Fd closes the failed one. With the default arguments the
    // pauses add up to about one second.
    Fd candidate(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (candidate.fd < 0) return fail(errno_text("socket"));
    if (::connect(candidate.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0) {
      peer = std::move(candidate);
      break;
    }
    // The first instance may hold the lock but not listen yet.
    std::this_thread::sleep_for(pause);
  }
  if (peer.fd < 0) return fail("single_instance_unreachable");
  std::string text = encode_hand_off(hand_off);
  for (std::size_t sent = 0; sent < text.size();) {
    // send may take only part of the text, so the loop goes on from the count so far. MSG_NOSIGNAL
    // turns a closed peer into an error return; otherwise SIGPIPE could end the process.
    ssize_t n = ::send(peer.fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("single_instance_unreachable");
    }
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(peer.fd, SHUT_WR);
  auto deadline = std::chrono::steady_clock::now() + reply_limit;
  std::string reply;
  while (reply.size() < 2) {
    // The time left is worked out anew on each pass, so an interrupted poll or a reply in two
    // pieces cannot stretch the limit. Less than a millisecond left rounds to zero and counts as a
    // timeout.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail("single_instance_timeout");
    pollfd wait{peer.fd, POLLIN, 0};
    int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
    if (ready == 0) return fail("single_instance_timeout");
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail("single_instance_unreachable");
    }
    char chunk[16];
    ssize_t n = ::recv(peer.fd, chunk, sizeof(chunk), 0);
    // Zero bytes means the peer closed without answering, as serve_peer does with a message it
    // rejects.
    if (n <= 0) return fail("single_instance_unreachable");
    reply.append(chunk, static_cast<std::size_t>(n));
  }
  if (reply != "ok") return fail("single_instance_unreachable");
  return {};
}

void SingleInstanceState::deliver(App& app, HandOff hand_off) const {
  // The token is set first, so it is already in place when the callback runs.
  if (!hand_off.activation_token.empty()) app.set_activation_token(hand_off.activation_token);
  if (callback_) callback_(app, std::move(hand_off.args), std::move(hand_off.cwd));
}

namespace {

/// Keeps the first instance's lock and socket for the life of the application.
struct SingleInstanceGuard {
  std::shared_ptr<SingleInstanceListener> listener;
};

std::string activation_token(const EnvLookup& env) {
  // The first variable that is set and not empty wins, so DESKTOP_STARTUP_ID counts only without a
  // usable XDG_ACTIVATION_TOKEN.
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    if (auto value = env(name); value && !value->empty()) return *value;
  }
  return {};
}

}  // namespace

Plugin single_instance_plugin(SingleInstanceState::Callback on_second_instance) {
  return Plugin{"single-instance",
                [callback = std::move(on_second_instance)](App& app) -> Result<void> {
                  auto state = std::make_shared<SingleInstanceState>(callback);
                  // Registered before the early returns below, so the state is there even when the
                  // program runs without the guard.
                  app.manage(state);
                  const AppConfig& config = app.config();
                  if (!config.system_integration) return {};
                  // Without a safe folder or a lock the program runs unguarded rather than
                  // not at all.
                  auto dir = single_instance_dir(config.identifier, config.env);
                  if (!dir) return {};
                  auto claim = claim_instance(*dir);
                  if (!claim) return {};
                  if (claim->role == InstanceRole::later) {
                    HandOff hand_off{config.args, config.cwd.string(), activation_token(config.env)};
                    (void)send_hand_off(*dir, hand_off);
                    // A later start ends here, found or not, without running its own setup
                    // and without destructors racing the runtime's threads.
                    std::fflush(nullptr);
                    // _Exit runs no destructors or exit handlers and need not flush stdio, which
                    // is why the flush comes right before it.
                    std::_Exit(0);
                  }
                  std::shared_ptr<SingleInstanceListener> listener = std::move(claim->listener);
                  // The handler holds the state weakly, so a hand-off still queued does not keep
                  // it alive; once the state is gone, the hand-off is dropped.
                  std::weak_ptr<SingleInstanceState> weak_state = state;
                  App handle = app;
                  listener->start(runtime_executor(), [handle, weak_state](HandOff hand_off) {
                    // The listener calls this on the runtime's executor, so delivery has to be
                    // posted to reach the main thread.
                    handle.post_main([handle, weak_state, hand_off = std::move(hand_off)]() mutable {
                      if (auto state = weak_state.lock()) {
                        App app = handle;
                        state->deliver(app, std::move(hand_off));
                      }
                    });
                  });
                  // Without this owner the listener would be destroyed when setup returns, closing
                  // the socket and freeing the lock.
                  app.manage(SingleInstanceGuard{std::move(listener)});
                  return {};
                },
                {}};
}

}  // namespace velmora::framework
