#pragma once
// One running instance per user. The first start takes an flock on a lock file in a
// private per-user folder and listens on a Unix socket beside it; a later start finds the
// lock taken, connects (40 tries, 25 ms apart), sends its hand-off and exits 0. The kernel
// drops the lock with its owner, so a leftover lock file or socket never locks the user out.
// The listener checks the peer's credentials (SO_PEERCRED): only the same user may hand
// over. The socket is a file in a 0700 folder, not an abstract socket, which any local user
// could reach.
//
// The folder: `$XDG_RUNTIME_DIR/<identifier>/`, else `/tmp/<identifier>-<uid>/`; created
// 0700 and refused when it is a symbolic link, owned by another user or open to others.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/runtime.hpp"
#include "framework/src/core/folders.hpp"

namespace velmora::framework {

class App;
struct Plugin;

/// What a later start hands to the first one.
struct HandOff {
  std::vector<std::string> args;  // program path first
  std::string cwd;
  /// Startup-notification id ($XDG_ACTIVATION_TOKEN or $DESKTOP_STARTUP_ID); may be empty.
  std::string activation_token;
};

/// Wire form: one JSON object {"args":[...],"cwd":"...","activation_token":"..."} followed
/// by end of stream; the first instance answers "ok" when it has taken it.
std::string encode_hand_off(const HandOff& hand_off);
Result<HandOff> decode_hand_off(std::string_view text);

/// The private per-user folder, created when missing. Errors: "single_instance_dir" (no
/// safe folder) or the display text of a failed system call.
Result<std::filesystem::path> single_instance_dir(std::string_view identifier, const EnvLookup& env);

/// The first instance's side: holds the lock and serves the socket until destroyed.
class SingleInstanceListener {
 public:
  using OnHandOff = std::function<void(HandOff)>;
  ~SingleInstanceListener();
  SingleInstanceListener(const SingleInstanceListener&) = delete;
  SingleInstanceListener& operator=(const SingleInstanceListener&) = delete;

  /// Starts accepting on `executor`'s context; `on_hand_off` is called there for every
  /// hand-off of a peer of this user (others are closed unread).
  void start(asio::any_io_executor executor, OnHandOff on_hand_off);

 private:
  friend struct SingleInstanceAccess;
  SingleInstanceListener() = default;
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

enum class InstanceRole { first, later };

struct InstanceClaim {
  InstanceRole role = InstanceRole::first;
  /// Set for the first instance.
  std::unique_ptr<SingleInstanceListener> listener;
};

/// Takes the lock in `dir` (first instance: binds the socket, replacing a stale one) or
/// finds it taken (later start). Errors: display texts of failed system calls.
Result<InstanceClaim> claim_instance(const std::filesystem::path& dir);

/// Later start: connects to the first instance (`tries` times, `pause` apart), sends the
/// hand-off and waits at most `reply_limit` for its answer. Blocking; errors
/// "single_instance_unreachable", "single_instance_timeout".
Result<void> send_hand_off(const std::filesystem::path& dir, const HandOff& hand_off, int tries = 40,
                           std::chrono::milliseconds pause = std::chrono::milliseconds(25),
                           std::chrono::milliseconds reply_limit = std::chrono::seconds(10));

/// Delivers hand-offs to the application on its main thread. Managed by the plugin; the
/// headless driver calls `deliver` directly.
class SingleInstanceState {
 public:
  using Callback = std::function<void(App&, std::vector<std::string> args, std::string cwd)>;
  explicit SingleInstanceState(Callback callback) : callback_(std::move(callback)) {}
  /// Main thread.
  void deliver(App& app, HandOff hand_off) const;

 private:
  Callback callback_;
};

/// The "single-instance" plugin. Its setup, with system integration on: claims the
/// instance; a later start hands off its arguments and ends the process with exit code 0
/// (also when the first instance could not be reached), so it never reaches the app's
/// setup. When no safe folder exists the program runs without the guard. The callback runs
/// on the main thread of the first instance, after the app's setup.
Plugin single_instance_plugin(SingleInstanceState::Callback on_second_instance);

}  // namespace velmora::framework
